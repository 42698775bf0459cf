// The share dialog: the link of one instance, with or without its network secret,
// as text to copy and as a QR code drawn in the page.
import { useEffect, useRef, useState } from 'react';
import { QRCode, api, formatError } from '../../theme/index.js';
import { copyText } from '../../focus/index.js';
import { Modal, ModalHead } from './Modal.jsx';

const KIND_TEXT = { tun: 'TUN 组网', relay: '仅中转', proxy: '无 TUN 代理' };

function addressText(row) {
  if (row.ipv4) return row.ipv4;
  return row.dhcp ? '自动分配' : '仅中转';
}

function QrCanvas({ link }) {
  const canvas = useRef(null);
  useEffect(() => {
    if (!canvas.current) return;
    QRCode.toCanvas(canvas.current, link, { width: 168, margin: 1, color: { dark: '#000000', light: '#ffffff' } }).catch(() => {});
  }, [link]);
  return <canvas ref={canvas} width={168} height={168} className="share-qr" aria-label="分享二维码" />;
}

export function ShareDialog({ row, onClose }) {
  // The secret stays out of the link until the user asks for it.
  const [includeSecret, setIncludeSecret] = useState(false);
  const [state, setState] = useState({ waiting: true, link: '', error: '' });
  const [copied, setCopied] = useState(false);
  const field = useRef(null);

  useEffect(() => {
    let current = true;
    setState({ waiting: true, link: '', error: '' });
    api
      .shareInstance(row.id, includeSecret)
      .then((res) => current && setState({ waiting: false, link: res?.link ?? '', error: '' }))
      .catch((err) => current && setState({ waiting: false, link: '', error: formatError(err) }));
    return () => {
      current = false;
    };
  }, [row.id, includeSecret]);

  useEffect(() => {
    if (!copied) return undefined;
    const t = window.setTimeout(() => setCopied(false), 1800);
    return () => window.clearTimeout(t);
  }, [copied]);

  const copy = async () => {
    if (await copyText(state.link)) setCopied(true);
    else if (field.current) {
      field.current.focus();
      field.current.select();
    }
  };

  const peers = row.peers?.length ?? 0;
  return (
    <Modal onClose={onClose} labelledBy="share-title" className="share-dialog">
      <ModalHead id="share-title" title={`分享「${row.name}」`} onClose={onClose} />
      <div className="modal-body">
        <dl className="kv">
          <dt>网络名</dt>
          <dd>{row.network_name}</dd>
          <dt>组网模式</dt>
          <dd>{KIND_TEXT[row.kind] ?? row.kind}</dd>
          <dt>服务器节点</dt>
          <dd>{peers > 0 ? `${peers} 个` : '未配置'}</dd>
          <dt>虚拟地址</dt>
          <dd className="mono">{addressText(row)}</dd>
        </dl>
        <label className="check-row">
          <input type="checkbox" checked={includeSecret} onChange={(e) => setIncludeSecret(e.target.checked)} />
          <span>同时包含网络密钥</span>
          <span className="dim">打开后对方导入链接即可直接入网，无需再问你要密钥</span>
        </label>
        {includeSecret ? (
          <div className="banner banner-warn">链接里含有密钥，拿到的人都能加入这张网络。只发给信任的人，不要贴到公开群组。</div>
        ) : (
          <div className="note">链接不含密钥。对方导入后仍需你单独告知密钥，才能连上同一张网。</div>
        )}
        {state.error ? <div className="banner banner-error">{state.error}</div> : null}
        <div className="link-box">
          <div className="link-head">
            <span>分享链接</span>
            <button type="button" className="btn btn-sm" disabled={state.waiting || !state.link} onClick={copy}>
              {copied ? '已复制 ✓' : '复制'}
            </button>
          </div>
          <textarea
            ref={field}
            className="link-field mono"
            rows={4}
            readOnly
            value={state.waiting ? '正在生成…' : state.link}
            placeholder={state.error}
            onFocus={(e) => e.target.select()}
            aria-label="分享链接"
          />
        </div>
        {state.link && !state.waiting ? (
          <div className="qr-row">
            <QrCanvas link={state.link} />
            <div>
              <div className="qr-title">手机扫码加入</div>
              <div className="dim">用手机相机对着二维码扫，会直接用 Quorbel 打开并导入；也可以把上面的链接发过去。</div>
            </div>
          </div>
        ) : null}
        <div className="howto">
          <div className="fault-label">对方怎么用</div>
          <div>打开 Quorbel → 新建实例 → 选择「加入已有网络」→ 粘贴这条链接， 其余字段会自动填好。</div>
        </div>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn btn-primary" onClick={onClose}>
          完成
        </button>
      </div>
    </Modal>
  );
}
