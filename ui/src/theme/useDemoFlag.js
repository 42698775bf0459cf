import { useEffect, useState } from 'react';
import { getBackend } from './backend.js';

/** Whether the page's backend is the demo backend; null until it is known. */
export function useDemoFlag() {
  const [demo, setDemo] = useState(null);
  useEffect(() => {
    let live = true;
    getBackend()
      .then((b) => live && setDemo(Boolean(b.demo)))
      .catch(() => live && setDemo(false));
    return () => {
      live = false;
    };
  }, []);
  return demo;
}
