// The small throughput trace of the figure strip and the instance cards.
import { tracePolylines } from './dashboardModel.js';

export function Trace({ points, height = 34, emptyText = '' }) {
  if (points.length < 2) {
    return (
      <div className={emptyText ? 'spark spark-empty' : 'spark'} style={{ height }}>
        {emptyText}
      </div>
    );
  }
  const lines = tracePolylines(points);
  return (
    <svg className="spark" style={{ height }} viewBox="0 0 100 100" preserveAspectRatio="none" role="img" aria-label="吞吐趋势">
      <polyline className="spark-tx" points={lines.tx} vectorEffect="non-scaling-stroke" />
      <polyline className="spark-rx" points={lines.rx} vectorEffect="non-scaling-stroke" />
    </svg>
  );
}
