// The selected instance and its peers as a React Flow graph: the own node in the
// middle, peers on a circle around it. Dragged nodes keep their places.
import { useEffect, useMemo, useRef } from 'react';
import { Background, BackgroundVariant, Controls, Position, ReactFlow, useEdgesState, useNodesState, useReactFlow } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { formatLatency } from '../../theme/index.js';
import { NODE_H, NODE_W, circlePositions, displayRole, keepPositions, linkKind } from './liveModel.js';

const EDGE_TEXT = { relay: '中转', p2p: 'P2P' };

function NodeBox({ title, line, tag, tagClass }) {
  return (
    <div className="topo-node">
      <div className="topo-title">{title}</div>
      <div className="topo-line mono">{line}</div>
      <span className={`topo-tag ${tagClass}`}>{tag}</span>
    </div>
  );
}

function layout(self, peers) {
  const box = { width: NODE_W, height: NODE_H };
  const at = (c) => ({ x: c.x - NODE_W / 2, y: c.y - NODE_H / 2 });
  const nodes = [
    {
      id: '__self__',
      position: at({ x: 0, y: 0 }),
      sourcePosition: Position.Right,
      targetPosition: Position.Left,
      className: 'topo-self',
      style: box,
      data: { label: <NodeBox title={self.title} line={self.line} tag="自己" tagClass="is-self" /> },
    },
  ];
  const edges = [];
  circlePositions(peers.length).forEach((c, i) => {
    const p = peers[i];
    const role = displayRole(p);
    nodes.push({
      id: p.key,
      position: at(c),
      className: 'topo-peer',
      style: box,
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

// React Flow reads a bare number as pixels; a tenth of the box on each side leaves
// the quarter of room around the graph that the fraction 0.25 used to mean.
const FIT = { padding: '10%' };

// When peers come or go the graph is fitted again, so a new node never lands outside.
function RefitOnCount({ count }) {
  const flow = useReactFlow();
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return undefined;
    }
    const frame = requestAnimationFrame(() => flow.fitView(FIT));
    return () => cancelAnimationFrame(frame);
  }, [count, flow]);
  return null;
}

export function TopologyGraph({ self, peers, colorMode }) {
  const computed = useMemo(() => layout(self, peers), [self.title, self.line, peers]);
  const [nodes, setNodes, onNodesChange] = useNodesState(computed.nodes);
  const [edges, setEdges, onEdgesChange] = useEdgesState(computed.edges);
  useEffect(() => {
    setNodes((prev) => keepPositions(prev, computed.nodes));
    setEdges(computed.edges);
  }, [computed, setNodes, setEdges]);
  return (
    <ReactFlow
      nodes={nodes}
      edges={edges}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      fitView
      fitViewOptions={FIT}
      proOptions={{ hideAttribution: true }}
      nodesConnectable={false}
      edgesFocusable={false}
      colorMode={colorMode}
    >
      <Background variant={BackgroundVariant.Dots} gap={18} size={1} color="var(--grid)" />
      <Controls showInteractive={false} />
      <RefitOnCount count={peers.length} />
    </ReactFlow>
  );
}
