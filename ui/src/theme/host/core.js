// Page-side core module: sends a program command through the shell's bridge.
import { hostBridge } from './bridge.js';

/** Invokes a program command; resolves with its result, rejects with the refusal unchanged. */
export function invoke(command, args) {
  return hostBridge().call('cmd', command, args === undefined ? {} : args);
}

/** Invokes a command of one of the shell's own modules, named "<module>|<command>". */
export function invokePlugin(name, args) {
  return hostBridge().call('plugin', name, args === undefined ? {} : args);
}
