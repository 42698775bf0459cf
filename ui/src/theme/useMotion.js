import { useEffect, useState } from 'react';
import { pageMotionGate } from './motion.js';

/**
 * Whether the page's endless decorations move now (see motion.js). A new `changeKey` (what the
 * decorations show) wakes them; spread `wakeProps` on the surface whose pointer moves wake them.
 */
export function useMotion(changeKey) {
  const gate = pageMotionGate();
  const [live, setLive] = useState(() => gate.isLive());
  useEffect(() => {
    const stop = gate.subscribe(setLive);
    setLive(gate.isLive());
    return stop;
  }, [gate]);
  useEffect(() => {
    gate.wake();
  }, [gate, changeKey]);
  return { live, wakeProps: { onPointerMove: gate.wake } };
}
