// The selected instance and its peers as a React Flow graph: the own node in the
// middle, peers on a ring around it sized to the canvas. Dragged nodes keep their places.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Background, BackgroundVariant, BaseEdge, Controls, ReactFlow, getBezierPath, useEdgesState, useInternalNode, useNodesState, useReactFlow, useViewportStore } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { formatLatency } from '../../theme/index.js';
import { NODE_H, PEER_W, SELF_W, displayRole, facingSides, fitViewport, keepPositions, linkKind, ringPositions } from './liveModel.js';

const EDGE_TEXT = { relay: '中转', p2p: 'P2P' };

function NodeBox({ title, line, tag, tagClass }) {
  return (
    <div className="topo-node" title={`${title}\n${line}`}>
      <div className="topo-title">{title}</div>
      <div className="topo-line mono">{line}</div>
      <span className={`topo-tag ${tagClass}`}>{tag}</span>
    </div>
  );
}

const boxOf = (n) => ({ x: n.internals.positionAbsolute.x, y: n.internals.positionAbsolute.y, width: n.measured?.width ?? n.width, height: n.measured?.height ?? n.height });

// Each edge leaves and enters its nodes on the sides that face each other, worked
// out from where the nodes are now, so a dragged node's edges follow it round.
function FacingEdge({ id, source, target, style, label, labelStyle, labelBgStyle }) {
  const s = useInternalNode(source);
  const t = useInternalNode(target);
  if (!s || !t) return null;
  const ends = facingSides(boxOf(s), boxOf(t));
  const [path, labelX, labelY] = getBezierPath({
    sourceX: ends.source.x,
    sourceY: ends.source.y,
    sourcePosition: ends.source.side,
    targetX: ends.target.x,
    targetY: ends.target.y,
    targetPosition: ends.target.side,
  });
  return (
    <BaseEdge
      id={id}
      path={path}
      style={style}
      label={label}
      labelX={labelX}
      labelY={labelY}
      labelStyle={labelStyle}
      labelShowBg
      labelBgStyle={labelBgStyle}
      labelBgPadding={[4, 2]}
      labelBgBorderRadius={3}
    />
  );
}

const EDGE_TYPES = { facing: FacingEdge };

const boxOfNode = (n) => ({ x: n.position.x, y: n.position.y, width: n.style.width, height: n.style.height });

function layout(self, peers, canvas) {
  const at = (c, w) => ({ x: c.x - w / 2, y: c.y - NODE_H / 2 });
  const nodes = [
    {
      id: '__self__',
      position: at({ x: 0, y: 0 }, SELF_W),
      className: 'topo-self',
      style: { width: SELF_W, height: NODE_H },
      data: { label: <NodeBox title={self.title} line={self.line} tag="自己" tagClass="is-self" /> },
    },
  ];
  const edges = [];
  ringPositions(peers.length, canvas).forEach((c, i) => {
    const p = peers[i];
    const role = displayRole(p);
    nodes.push({
      id: p.key,
      position: at(c, PEER_W),
      className: 'topo-peer',
      style: { width: PEER_W, height: NODE_H },
      data: {
        label: (
          <NodeBox
            title={p.hostname || p.key}
            line={`${p.ipv4 || '—'} · ${formatLatency(p.latency_ms)}`}
            tag={role === 'server' ? '服务器' : '其他用户'}
            tagClass={role === 'server' ? 'server' : 'user'}
          />
        ),
      },
    });
    const kind = linkKind(p.cost);
    const stroke = kind === 'relay' ? 'var(--relay)' : kind === 'p2p' ? 'var(--p2p)' : 'var(--text-dim)';
    edges.push({
      id: `e-${p.key}`,
      type: 'facing',
      source: '__self__',
      target: p.key,
      label: `${EDGE_TEXT[kind] ?? '—'}${p.tunnel_proto ? ` ${p.tunnel_proto}` : ''}`,
      animated: kind === 'p2p',
      style: { stroke, strokeWidth: 1.6, ...(kind === 'relay' ? { strokeDasharray: '6 4' } : {}) },
      labelStyle: { fill: 'var(--text-dim)', fontSize: 11 },
      labelBgStyle: { fill: 'var(--panel)', fillOpacity: 0.9 },
    });
  });
  return { nodes, edges };
}

const canvasSize = (s) => `${s.width}x${s.height}`;

// Fits the graph when it first shows, when peers come or go and when the canvas
// changes size: the own node in the centre, zoomed to fit but not below the floor.
function useFit(count) {
  const flow = useReactFlow();
  const size = useViewportStore(canvasSize);
  const fit = useCallback(() => {
    const [width, height] = size.split('x').map(Number);
    if (!width || !height) return;
    flow.setViewport(fitViewport(flow.getNodes().map(boxOfNode), { width, height }));
  }, [flow, size]);
  useEffect(() => {
    const frame = requestAnimationFrame(fit);
    return () => cancelAnimationFrame(frame);
  }, [fit, count]);
  return fit;
}

function Graph({ self, peers, canvas, colorMode }) {
  // Positions are worked out for the canvas the graph first met; later sizes only refit.
  const computed = useMemo(() => layout(self, peers, canvas), [self.title, self.line, peers]);
  const [nodes, setNodes, onNodesChange] = useNodesState(computed.nodes);
  const [edges, setEdges, onEdgesChange] = useEdgesState(computed.edges);
  useEffect(() => {
    setNodes((prev) => keepPositions(prev, computed.nodes));
    setEdges(computed.edges);
  }, [computed, setNodes, setEdges]);
  // The first frame already shows the fitted graph; the fit after it only settles it.
  const [start] = useState(() => fitViewport(computed.nodes.map(boxOfNode), canvas));
  return (
    <ReactFlow
      nodes={nodes}
      edges={edges}
      defaultViewport={start}
      edgeTypes={EDGE_TYPES}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      minZoom={0.2}
      proOptions={{ hideAttribution: true }}
      nodesConnectable={false}
      edgesFocusable={false}
      colorMode={colorMode}
    >
      <Background variant={BackgroundVariant.Dots} gap={18} size={1} color="var(--grid)" />
      <FitControls count={peers.length} />
    </ReactFlow>
  );
}

function FitControls({ count }) {
  const fit = useFit(count);
  return <Controls showInteractive={false} orientation="horizontal" onFitView={fit} />;
}

export function TopologyGraph(props) {
  const box = useRef(null);
  const [canvas, setCanvas] = useState(null);
  useEffect(() => {
    const el = box.current;
    const measure = () => setCanvas((c) => c ?? (el.clientWidth > 0 && el.clientHeight > 0 ? { width: el.clientWidth, height: el.clientHeight } : null));
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, []);
  return (
    <div ref={box} className="topo-flow">
      {canvas ? <Graph {...props} canvas={canvas} /> : null}
    </div>
  );
}
