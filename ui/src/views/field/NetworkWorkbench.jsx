// The sheet of the current network: overview with its instances and profile,
// members, services, security, routes and log of the primary instance.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../theme/api.js';
import { formatError } from '../../theme/errors.js';
import { formatLatency, formatRate } from '../../theme/format.js';
import { BrandMark, Icon } from './Icons.jsx';
import { InstanceRowActions } from './InstanceRowActions.jsx';
import { LocalRulesPanel } from './LocalRulesPanel.jsx';
import { MemberBookPanel } from './MemberBookPanel.jsx';
import { ErrorAlert, Modal, ModalHead, WorkspaceHead } from './Modal.jsx';
import { LogTailPanel, RoutesPanel } from './Panels.jsx';
import { ServiceBookmarksPanel } from './ServiceBookmarksPanel.jsx';
import { Tabs } from './InstanceWorkbench.jsx';
import { NETWORK_TABS, kindLabel } from './benchModel.js';
import { addressText } from '../../theme/instanceAddress.js';

const NOTE_MAX = 200;

function NetworkProfileDialog({ open, network, onClose, onSaved }) {
  const [note, setNote] = useState('');
  const [cidr, setCidr] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  const noteRef = useRef(null);
  useEffect(() => {
    if (!open) return;
    setNote(network?.note ?? '');
    setCidr(network?.cidr ?? '');
    setBusy(false);
    setError(null);
  }, [open, network]);
  const changed = Boolean(network) && (note !== (network.note ?? '') || cidr !== (network.cidr ?? ''));
  const save = async () => {
    if (!changed || busy) return;
    setBusy(true);
    setError(null);
    try {
      const c = cidr.trim();
      await api.upsertNetwork({ name: network.key, note: note.trim(), cidr: c === '' ? null : c });
      onSaved();
      onClose();
    } catch (err) {
      setError(formatError(err));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal open={open && Boolean(network)} onClose={onClose} closable={!busy} className="f3-modal f3-setup f3-profile" labelledBy="f3-profile-title" initialFocusRef={noteRef}>
      {network ? (
        <>
          <ModalHead
            eyebrow={<><BrandMark size={16} />网络档案</>}
            titleId="f3-profile-title"
            title={network.name}
            sub={`${network.total} 个实例共用这个名字。备注只存在本机，不进内核参数。`}
            closeLabel="关闭网络档案"
            closeDisabled={busy}
            onClose={onClose}
          />
          <form
            className="f3-modal-body"
            onSubmit={(e) => {
              e.preventDefault();
              save();
            }}
          >
            <label className="f3-field-row">
              <span className="f3-label">备注</span>
              <input ref={noteRef} className="f3-input" maxLength={NOTE_MAX} placeholder="例如：家里两台机器 + 公司跳板" value={note} onChange={(e) => setNote(e.target.value.slice(0, NOTE_MAX))} />
              <span className="f3-help">
                {note.length}/{NOTE_MAX}
              </span>
            </label>
            <label className="f3-field-row">
              <span className="f3-label">规划网段</span>
              <input className="f3-input f3-mono" placeholder="10.126.126.0/24" value={cidr} onChange={(e) => setCidr(e.target.value)} />
              <span className="f3-help">可留空。要写网络地址，主机位必须为 0；只用于记录，不会下发给内核。</span>
            </label>
            <ErrorAlert error={error} />
          </form>
          <footer className="f3-modal-foot">
            <button type="button" className="f3-btn" disabled={busy} onClick={onClose}>
              取消
            </button>
            <button type="button" className="f3-btn f3-btn-primary" disabled={busy || !changed} onClick={save}>
              {busy ? '保存中…' : '保存'}
            </button>
          </footer>
        </>
      ) : null}
    </Modal>
  );
}

export function NetworkWorkbench(props) {
  const { open, onClose, network, hub, currentInstances, allInstances, primary, busyInstanceId, notify } = props;
  const [tab, setTab] = useState('overview');
  const [profileOpen, setProfileOpen] = useState(false);
  const closeRef = useRef(null);
  useEffect(() => {
    if (!open) return;
    setTab('overview');
    setProfileOpen(false);
  }, [open]);

  const rows = currentInstances ?? [];
  const runningCount = rows.filter((r) => r.state === 'running').length;
  let body;
  if (tab === 'overview')
    body = (
      <>
        <div className="f3-stats">
          <div className="f3-stat">
            <strong>
              {runningCount}/{rows.length}
            </strong>
            <span>本机实例运行中</span>
          </div>
          <div className="f3-stat">
            <strong>{hub.onlineCount}</strong>
            <span>台设备在线</span>
          </div>
          <div className="f3-stat">
            <strong>
              {hub.down} <small>{hub.downUnit}</small>
            </strong>
            <span>
              下行 · {hub.up} {hub.upUnit} 上行
            </span>
          </div>
          <div className="f3-stat">
            <strong>{hub.latency}</strong>
            <span>平均延迟</span>
          </div>
        </div>
        <section className="f3-panel">
          <header className="f3-panel-head">
            <div>
              <h3>实例</h3>
              <p className="f3-note">当前网络的本机实例</p>
            </div>
          </header>
          {rows.length === 0 ? (
            <p className="f3-empty-line">这张网络还没有实例。可以先去旧版创建，再回到现场。</p>
          ) : (
            <ul className="f3-rows">
              {rows.map((r) => {
                const running = r.state === 'running';
                return (
                  <li key={r.id} data-id={r.id}>
                    <div className="f3-row-main">
                      <div className="f3-row-title">
                        <strong>{r.name}</strong>
                        <span className={`f3-pill${r.fault ? ' is-danger' : running ? ' is-teal' : ''}`}>{r.state_label}</span>
                        <span className="f3-pill">{kindLabel(r.kind)}</span>
                      </div>
                      <span className="f3-note">
                        <span className="f3-mono">{addressText(r.ipv4, props.kernelAddresses?.[r.id], r.kind, r.state)}</span> · {formatRate(r.rate?.rx_bps)} 下行 · {formatRate(r.rate?.tx_bps)} 上行 · {r.online ?? 0} 对端 ·{' '}
                        {formatLatency(r.avg_latency_ms)}
                      </span>
                    </div>
                    <span className="f3-row-side f3-note">{r.kind === 'proxy' ? `SOCKS5${r.socks5_port ? ` :${r.socks5_port}` : ''}` : 'TUN 入网'}</span>
                    <InstanceRowActions row={r} busy={busyInstanceId === r.id} onOpen={props.onOpenInstance} onStart={props.onStart} onStop={props.onStop} />
                  </li>
                );
              })}
            </ul>
          )}
        </section>
        <section className="f3-panel">
          <header className="f3-panel-head">
            <div>
              <h3>网络档案</h3>
              <p className="f3-note">备注与规划网段</p>
            </div>
          </header>
          <p>
            <strong>{network?.note || '还没有备注'}</strong>
          </p>
          <p className="f3-note">
            规划网段：{network?.cidr ? <span className="f3-mono">{network.cidr}</span> : '跟随实例'}
          </p>
          <div className="f3-actions">
            <button type="button" className="f3-btn f3-btn-primary" disabled={!network} onClick={() => setProfileOpen(true)}>
              编辑档案
            </button>
            <button type="button" className="f3-btn" disabled={!primary} onClick={props.onShare}>
              分享 / 邀请设备
            </button>
            <button type="button" className="f3-btn" onClick={props.onLegacy}>
              打开旧版网络管理
            </button>
          </div>
        </section>
      </>
    );
  else if (tab === 'members') body = <MemberBookPanel allInstances={allInstances} currentInstances={rows} notify={notify} />;
  else if (tab === 'services') body = <ServiceBookmarksPanel currentInstances={rows} notify={notify} />;
  else if (tab === 'security') body = <LocalRulesPanel notify={notify} />;
  else if (tab === 'routes') body = <RoutesPanel instance={primary} notify={notify} />;
  else body = <LogTailPanel instance={primary} notify={notify} />;

  return (
    <>
      <Modal open={open} onClose={onClose} layer="sheet" className="f3-workspace f3-bench f3-nbench" labelledBy="f3-nbench-title" initialFocusRef={closeRef}>
        <WorkspaceHead
          eyebrow={<><BrandMark size={16} />网络工作台</>}
          titleId="f3-nbench-title"
          title={network ? network.name : '还没有网络'}
          sub={network ? `${network.total} 个实例 · ${network.running} 个运行 · ${hub.proto}` : '创建一张网络后，这里会出现实例、成员与服务。'}
          closeLabel="关闭网络工作台"
          closeRef={closeRef}
          onClose={onClose}
        >
          <button type="button" className="f3-btn" title="分享 / 邀请设备" disabled={!primary} onClick={props.onShare}>
            <Icon name="share" size={16} />
            分享
          </button>
        </WorkspaceHead>
        <Tabs tabs={NETWORK_TABS} value={tab} onChange={setTab} label="网络工作台分区" />
        <div className="f3-ws-body">
          <div className="f3-ws-content">{body}</div>
        </div>
      </Modal>
      <NetworkProfileDialog
        open={open && profileOpen}
        network={network}
        onClose={() => setProfileOpen(false)}
        onSaved={() => {
          props.onSaved();
          notify('网络档案已保存', 'success');
        }}
      />
    </>
  );
}
