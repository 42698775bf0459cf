// What "hide the window" does on this desktop: to the tray when the shell shows a tray
// icon, else to the task bar (a hidden window without a tray icon could not be found again).
import { useEffect, useState } from 'react';
import { isInHost } from './backend.js';

export const HIDE_TO_TRAY = {
  tray: true,
  label: '最小化到托盘',
  hint: '托盘图标常驻，实例继续运行，左键点托盘图标可重新打开窗口。',
  background: '实例在窗口关闭后仍会在后台运行，托盘图标保持常驻。',
  quitNote: '也可选择只最小化到托盘：点窗口右上角 X 即可。',
  closeNote: '只关窗口则最小化到托盘，实例继续运行。',
};

export const HIDE_TO_TASKBAR = {
  tray: false,
  label: '最小化窗口',
  hint: '系统没有可用的托盘区，窗口会缩到任务栏；实例继续运行，从任务栏点回窗口即可。',
  background: '实例在窗口关闭后仍会在后台运行；这个桌面没有托盘区，窗口会缩到任务栏。',
  quitNote: '也可选择只最小化窗口：点窗口右上角 X 即可（这个桌面没有托盘区，窗口缩到任务栏）。',
  closeNote: '只关窗口则缩到任务栏，实例继续运行。',
};

let asked = null;

/** Whether the shell shows a tray icon; outside the window (demo) there is one to pretend. */
export function trayShown() {
  if (!asked) {
    asked = !isInHost()
      ? Promise.resolve(true)
      : import('./host/tray.js').then(
          (tray) => tray.getById('main').then((icon) => icon !== null && icon !== undefined),
          () => true,
        ).catch(() => true);
  }
  return asked;
}

/** The hide choice's words for this desktop; the tray ones until the shell has answered. */
export function useHideChoice() {
  const [choice, setChoice] = useState(HIDE_TO_TRAY);
  useEffect(() => {
    let live = true;
    trayShown().then((shown) => live && setChoice(shown ? HIDE_TO_TRAY : HIDE_TO_TASKBAR));
    return () => {
      live = false;
    };
  }, []);
  return choice;
}
