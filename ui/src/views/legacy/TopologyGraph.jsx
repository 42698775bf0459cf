// The selected instance and its peers as a React Flow graph: the own node in the
// middle, peers on a ring around it sized to the canvas. Dragged nodes keep their places.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Background, BackgroundVariant, BaseEdge, Controls, ReactFlow, getBezierPath, useEdgesState, useInternalNode, useNodesState, useReactFlow, useViewportStore } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { LABEL_PX, NODE_H, PEER_W, SELF_W, displayRole, facingSides, fitViewport, graphSignature, keepPositions, labelWidth, labelsThatFit, linkKind, ringPositions } from './liveModel.js';

const EDGE_TEXT = { relay: '中转', p2p: 'P2P' };
const ROLE_TEXT = { self: '本机', server: '服务器', user: '其他用户' };
const DIRECTION = { up: '上', down: '下', left: '左', right: '右' };

// What screen readers hear in the graph, in the interface's language. Nodes move but are
// never deleted from the keyboard.
const ARIA_LABELS = {
  'node.a11yDescription.default': '按回车键或空格键选中节点，再用方向键移动它，按 Esc 取消选中。',
  'node.a11yDescription.keyboardDisabled': '按回车键或空格键选中节点，按 Esc 取消选中。',
  'node.a11yDescription.ariaLiveMessage': ({ direction, x, y }) => `已将选中的节点向${DIRECTION[direction] ?? direction}移动，新位置 x ${x}，y ${y}`,
  'edge.a11yDescription.default': '按回车键或空格键选中连线，按 Esc 取消选中。',
  'controls.ariaLabel': '拓扑视图控制',
  'controls.zoomIn.ariaLabel': '放大',
  'controls.zoomOut.ariaLabel': '缩小',
  'controls.fitView.ariaLabel': '适应画布',
  'controls.interactive.ariaLabel': '切换可交互',
  'minimap.ariaLabel': '缩略图',
  'handle.ariaLabel': '连接点',
};

// A node shows its name and address at a size that stays legible at the smallest zoom; its
// role is the colour of its edge stripe and, with its link, in its tooltip; its latency is in
// the peer list beside the graph.
function NodeBox({ title, line, details }) {
  return (
    <div className="topo-node" title={[title, ...details].join('\n')}>
      <div className="topo-title">{title}</div>
      <div className="topo-line mono">{line}</div>
    </div>
  );
}

const boxOf = (n) => ({ x: n.internals.positionAbsolute.x, y: n.internals.positionAbsolute.y, width: n.measured?.width ?? n.width, height: n.measured?.height ?? n.height });

// The curve between the facing sides of two boxes, with its midpoint: drawn by FacingEdge and
// used to place labels before drawing.
function facingPath(sourceBox, targetBox) {
  const ends = facingSides(sourceBox, targetBox);
  return getBezierPath({
    sourceX: ends.source.x,
    sourceY: ends.source.y,
    sourcePosition: ends.source.side,
    targetX: ends.target.x,
    targetY: ends.target.y,
    targetPosition: ends.target.side,
  });
}

// Each edge leaves and enters its nodes on the sides that face each other, worked
// out from where the nodes are now, so a dragged node's edges follow it round.
function FacingEdge({ id, source, target, style, label, labelStyle, labelBgStyle }) {
  const s = useInternalNode(source);
  const t = useInternalNode(target);
  if (!s || !t) return null;
  const [path, labelX, labelY] = facingPath(boxOf(s), boxOf(t));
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

// The label padding of FacingEdge, both sides.
const LABEL_PAD = [8, 4];

// Edges whose labels would lie on a node or on another label lose the label, for where the
// nodes stand now.
function edgesWithRoom(nodes, edges) {
  const byId = new Map(nodes.map((n) => [n.id, boxOfNode(n)]));
  const labels = [];
  for (const e of edges) {
    const s = byId.get(e.source);
    const t = byId.get(e.target);
    if (!s || !t || !e.label) continue;
    const [, x, y] = facingPath(s, t);
    labels.push({ id: e.id, x, y, width: labelWidth(e.label, LABEL_PX) + LABEL_PAD[0], height: LABEL_PX * 1.25 + LABEL_PAD[1] });
  }
  const fit = labelsThatFit(labels, [...byId.values()]);
  return edges.map((e) => (!e.label || fit.has(e.id) ? e : { ...e, label: undefined }));
}

const edgeText = (kind, proto) => `${EDGE_TEXT[kind] ?? '未知'}${proto ? ` ${proto}` : ''}`;

function layout(self, peers, canvas) {
  const at = (c, w) => ({ x: c.x - w / 2, y: c.y - NODE_H / 2 });
  const nodes = [
    {
      id: '__self__',
      position: at({ x: 0, y: 0 }, SELF_W),
      className: 'topo-self',
      style: { width: SELF_W, height: NODE_H },
      ariaLabel: `${ROLE_TEXT.self} ${self.title} ${self.full}`,
      data: { label: <NodeBox title={self.title} line={self.line} details={[self.full, ROLE_TEXT.self]} /> },
    },
  ];
  const edges = [];
  ringPositions(peers.length, canvas).forEach((c, i) => {
    const p = peers[i];
    const role = displayRole(p) === 'server' ? 'server' : 'user';
    const kind = linkKind(p.cost);
    const title = p.hostname || p.key;
    const address = p.ipv4 || '无虚拟地址';
    const link = edgeText(kind, p.tunnel_proto);
    nodes.push({
      id: p.key,
      position: at(c, PEER_W),
      className: `topo-peer is-${role}`,
      style: { width: PEER_W, height: NODE_H },
      ariaLabel: `${ROLE_TEXT[role]} ${title} ${address} ${link}`,
      data: { label: <NodeBox title={title} line={address} details={[address, `${ROLE_TEXT[role]} · ${link}`]} /> },
    });
    const stroke = kind === 'relay' ? 'var(--relay)' : kind === 'p2p' ? 'var(--p2p)' : 'var(--text-dim)';
    edges.push({
      id: `e-${p.key}`,
      type: 'facing',
      source: '__self__',
      target: p.key,
      label: link,
      ariaLabel: `${link} 连线：本机到${title}`,
      animated: kind === 'p2p',
      style: { stroke, strokeWidth: 1.6, ...(kind === 'relay' ? { strokeDasharray: '6 4' } : {}) },
      labelStyle: { fill: 'var(--text-dim)', fontSize: LABEL_PX },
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
  const computed = useMemo(() => layout(self, peers, canvas), [self.title, self.line, self.full, peers]);
  const [nodes, setNodes, onNodesChange] = useNodesState(computed.nodes);
  const [edges, setEdges, onEdgesChange] = useEdgesState(computed.edges);
  useEffect(() => {
    setNodes((prev) => keepPositions(prev, computed.nodes));
    setEdges(computed.edges);
  }, [computed, setNodes, setEdges]);
  // The first frame already shows the fitted graph; the fit after it only settles it.
  const [start] = useState(() => fitViewport(computed.nodes.map(boxOfNode), canvas));
  const shownEdges = useMemo(() => edgesWithRoom(nodes, edges), [nodes, edges]);
  return (
    <ReactFlow
      nodes={nodes}
      edges={shownEdges}
      defaultViewport={start}
      edgeTypes={EDGE_TYPES}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      minZoom={0.2}
      proOptions={{ hideAttribution: true }}
      nodesConnectable={false}
      edgesFocusable={false}
      deleteKeyCode={null}
      ariaLabelConfig={ARIA_LABELS}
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

// Polls bring new peer objects (and latencies) every time; the graph draws again only when
// what it shows changed.
const sameGraph = (a, b) =>
  a.colorMode === b.colorMode && a.self.title === b.self.title && a.self.line === b.self.line && a.self.full === b.self.full && graphSignature(a.peers) === graphSignature(b.peers);

export const TopologyGraph = memo(function TopologyGraph(props) {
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
}, sameGraph);
