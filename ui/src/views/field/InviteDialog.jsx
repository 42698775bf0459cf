// Hands the network to another device: the share link of one instance, as text and QR code.
import { useEffect, useRef, useState } from 'react';
import QRCode from 'qrcode';
import { api } from '../../theme/api.js';
import { formatError } from '../../theme/errors.js';
import { parseShareLink } from '../../theme/shareLink.js';
import { copyText } from '../../focus/index.js';
import { ErrorAlert, Modal, ModalHead } from './Modal.jsx';

const NO_INSTANCE = '当前网络没有可分享的实例。先在旧版创建或启动一个实例。';

export function InviteDialog({ open, instanceId, networkName, onClose, onNotify }) {
  const [withSecret, setWithSecret] = useState(false);
  const [link, setLink] = useState(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState(null);
  const [copied, setCopied] = useState(false);
  const canvasRef = useRef(null);
  const closeRef = useRef(null);
  const copiedTimer = useRef(null);

  useEffect(() => {
    if (!open) {
      setWithSecret(false);
      setLink(null);
      setError(null);
      setLoading(false);
      setCopied(false);
      return undefined;
    }
    let live = true;
    setCopied(false);
    if (!instanceId) {
      setLink(null);
      setError(NO_INSTANCE);
      setLoading(false);
      return undefined;
    }
    setLoading(true);
    setError(null);
    setLink(null);
    api.shareInstance(instanceId, withSecret).then(
      (res) => {
        if (!live) return;
        setLink(res?.link ?? null);
        setLoading(false);
      },
      (err) => {
        if (!live) return;
        setLink(null);
        setError(formatError(err));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [open, instanceId, withSecret]);

  useEffect(() => {
    if (!link || !canvasRef.current) return;
    QRCode.toCanvas(canvasRef.current, link, { width: 168, margin: 1, color: { dark: '#15211f', light: '#ffffff' } }).catch(() => {});
  }, [link]);

  useEffect(() => () => window.clearTimeout(copiedTimer.current), []);

  const copy = async () => {
    if (!link) return;
    const ok = await copyText(link);
    setCopied(ok);
    onNotify(ok ? '邀请链接已复制' : '复制失败，请手动选择链接', ok ? 'success' : 'error');
    window.clearTimeout(copiedTimer.current);
    if (ok) copiedTimer.current = window.setTimeout(() => setCopied(false), 1800);
  };

  const disabled = !link || loading;
  // What the other device still needs besides the link: the secret and a server to meet at.
  const linkPeers = (() => {
    try {
      return link ? (parseShareLink(link).peers ?? []) : null;
    } catch {
      return null;
    }
  })();
  return (
    <Modal open={open} onClose={onClose} className="f3-modal f3-invite" labelledBy="f3-invite-title" initialFocusRef={closeRef}>
      <ModalHead titleId="f3-invite-title" title="把设备接进来" sub={`把邀请链接或二维码发给对方：对方在「加入已有网络」里粘贴解析，补上链接没带的内容后，就能加入「${networkName}」。`} closeRef={closeRef} onClose={onClose} />
      <div className="f3-modal-body">
        <div className="f3-link-row">
          <input
            className="f3-input f3-mono"
            readOnly
            aria-label="邀请链接"
            value={loading ? '正在生成…' : (link ?? '')}
            placeholder={error ?? '邀请链接'}
            onFocus={(e) => e.target.select()}
          />
          <button type="button" className="f3-btn" disabled={disabled} onClick={copy}>
            {copied ? '已复制' : '复制'}
          </button>
        </div>
        <label className="f3-check">
          <input type="checkbox" checked={withSecret} onChange={(e) => setWithSecret(e.target.checked)} />
          <span>同时包含网络密钥（拿到链接的人可以直接入网）</span>
        </label>
        {withSecret ? (
          <p className="f3-callout is-warning">链接里含有密钥，拿到的人都能加入这张网络。只发给信任的人，不要贴到公开群组。</p>
        ) : (
          <p className="f3-note">链接不含密钥。对方导入后仍需你单独告知密钥，才能连上同一张网。</p>
        )}
        {linkPeers && linkPeers.length === 0 ? (
          <p className="f3-note" data-testid="invite-no-peers">
            这个实例没有配置服务器地址，链接里也就没有。对方还要填一个双方都能连上的服务器地址（或本机的公网监听地址），两台设备才能找到彼此。
          </p>
        ) : null}
        {link ? (
          <div className="f3-qr">
            <canvas ref={canvasRef} width="168" height="168" aria-label="邀请二维码" />
            <div>
              <strong>扫码加入</strong>
              <p className="f3-note">二维码由本地 qrcode 生成，不经过网络。也可以直接发送上面的链接。</p>
            </div>
          </div>
        ) : null}
        <ErrorAlert error={error} />
      </div>
      <footer className="f3-modal-foot">
        <button type="button" className="f3-btn" onClick={onClose}>
          完成
        </button>
        <button type="button" className="f3-btn f3-btn-primary" disabled={disabled} onClick={copy}>
          {copied ? '已复制' : '复制邀请链接'}
        </button>
      </footer>
    </Modal>
  );
}
