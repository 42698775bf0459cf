// The send and receive rates of the selected instance, drawn with uPlot. The chart is
// built once per showing; afterwards only its data and size change.
import { useEffect, useRef } from 'react';
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { formatBytes, formatClock } from '../../theme/index.js';
import { chartRates, rateRange } from './liveModel.js';

const FONT = '11px ui-monospace, SFMono-Regular, Menlo, monospace';
// Room around each time label, so neighbours never touch.
const LABEL_GAP = 24;

// The width the x-axis's widest label takes in the chart's font.
function clockLabelWidth() {
  const ctx = document.createElement('canvas').getContext('2d');
  if (!ctx) return 60;
  ctx.font = FONT;
  return Math.ceil(ctx.measureText(formatClock(Date.UTC(2000, 0, 1, 20, 48, 48))).width);
}

function token(el, name, fallback) {
  const v = getComputedStyle(el).getPropertyValue(name).trim();
  return v || fallback;
}

export function ThroughputChart({ samples }) {
  const box = useRef(null);
  const plot = useRef(null);
  const data = useRef(chartRates(samples));
  data.current = chartRates(samples);

  useEffect(() => {
    const el = box.current;
    const dim = token(el, '--text-dim', '#8b98a8');
    const grid = token(el, '--grid', '#1b2531');
    const axis = { stroke: dim, font: FONT, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid, width: 1 } };
    // Ticks at least a label and a gap apart; the right padding holds half a label, so the
    // last one, centred on the plot's edge, is never cut.
    const labelW = clockLabelWidth();
    plot.current = new uPlot(
      {
        width: el.clientWidth || 640,
        height: 190,
        padding: [12, Math.max(12, Math.ceil(labelW / 2) + 4), 8, 8],
        legend: { show: false },
        cursor: { drag: { x: false, y: false, setScale: false } },
        scales: { x: { time: true }, y: { range: (u) => rateRange(u.data[1] ?? [], u.data[2] ?? []) } },
        axes: [
          { ...axis, size: 34, space: labelW + LABEL_GAP, values: (_u, ticks) => ticks.map((t) => formatClock(t * 1000)) },
          { ...axis, size: 64, values: (_u, ticks) => ticks.map((t) => formatBytes(t)) },
        ],
        series: [
          {},
          { label: '发送', stroke: token(el, '--accent-tx', '#4ba3ff'), fill: token(el, '--accent-tx-fill', 'rgba(75,163,255,0.13)'), width: 1.6 },
          { label: '接收', stroke: token(el, '--accent-rx', '#3ddc97'), fill: token(el, '--accent-rx-fill', 'rgba(61,220,151,0.13)'), width: 1.6 },
        ],
      },
      data.current,
      el,
    );
    const ro = new ResizeObserver(() => {
      if (plot.current && el.clientWidth > 0) plot.current.setSize({ width: el.clientWidth, height: 190 });
    });
    ro.observe(el);
    return () => {
      ro.disconnect();
      plot.current.destroy();
      plot.current = null;
    };
  }, []);

  useEffect(() => {
    plot.current?.setData(data.current);
  }, [samples]);

  return <div className="chart-box" ref={box} />;
}
