// Stand-in for the legacy interface until it is built: the dashboard's instances as
// a React Flow graph and the total throughput history as a uPlot chart.
import { useEffect, useMemo, useRef } from 'react';
import { ReactFlow } from '@xyflow/react';
import uPlot from 'uplot';
import '@xyflow/react/dist/style.css';
import 'uplot/dist/uPlot.min.css';
import { formatError, formatRate, useDashboard, useDemoFlag, useTheme } from '../theme/index.js';

function ThroughputChart({ history }) {
  const box = useRef(null);
  const plot = useRef(null);
  useEffect(() => {
    plot.current = new uPlot(
      {
        width: 640,
        height: 180,
        series: [{}, { label: '发送', stroke: '#2f6fed' }, { label: '接收', stroke: '#2e9d63' }],
        axes: [{}, { values: (_u, ticks) => ticks.map((t) => formatRate(t)) }],
      },
      [[], [], []],
      box.current,
    );
    return () => plot.current.destroy();
  }, []);
  useEffect(() => {
    plot.current?.setData([history.map((p) => p.at / 1000), history.map((p) => p.tx), history.map((p) => p.rx)]);
  }, [history]);
  return <div className="chart" ref={box} />;
}

export default function App() {
  useTheme();
  const demo = useDemoFlag();
  const { view, history, error } = useDashboard(true);
  const rows = view?.instances ?? [];
  const nodes = useMemo(
    () => rows.map((row, i) => ({ id: row.id, position: { x: i * 170, y: 0 }, data: { label: row.name } })),
    [rows],
  );
  return (
    <div className="legacy-placeholder" data-route="legacy">
      <h1>Quorbel 旧版界面</h1>
      {demo ? <span className="demo-mark">演示模式</span> : null}
      <p className="muted">旧版界面正在重建；这里先显示实例与总流量。</p>
      {error ? <p className="error-line">{formatError(error)}</p> : null}
      <div className="flow-box">
        <ReactFlow nodes={nodes} edges={[]} fitView proOptions={{ hideAttribution: true }} />
      </div>
      <ThroughputChart history={history} />
    </div>
  );
}
