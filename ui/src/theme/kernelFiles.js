// The kernel's two programs as this platform names them, and where a user might keep
// them, for the labels and examples of the import forms and first-run hints.
export const CORE_PROGRAM = 'easytier-core';
export const CLI_PROGRAM = 'easytier-cli';
export const CORE_EXAMPLE_PATH = `/opt/easytier/${CORE_PROGRAM}`;
export const CLI_EXAMPLE_PATH = `/opt/easytier/${CLI_PROGRAM}`;

/** How a first kernel is had in this build: nothing comes with the program. */
export const NO_KERNEL_HINT = `还没有内核。可以在下方在线下载一个版本，或从本机导入 ${CORE_PROGRAM} 与 ${CLI_PROGRAM} 两个文件。`;
