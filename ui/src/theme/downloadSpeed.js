// The kernel download's smoothed speed, the same in both interfaces.

export const DOWNLOADING_STAGE = '下载中…';

/**
 * The speed in bytes per second after one progress event seen at `now`, given the
 * speed so far and the previous sample {at, downloaded} (or null). Only the download
 * stage measures, and only when time went on and the count did not go down; the
 * first measure is taken as it is, later ones blended 0.6 old / 0.4 new. Any other
 * stage is 0.
 */
export function smoothedSpeed(speed, prev, event, now) {
  if (event.stage !== DOWNLOADING_STAGE) return 0;
  if (!prev || now <= prev.at || event.downloaded < prev.downloaded) return speed;
  const instant = ((event.downloaded - prev.downloaded) / (now - prev.at)) * 1000;
  return speed === 0 ? instant : 0.6 * speed + 0.4 * instant;
}
