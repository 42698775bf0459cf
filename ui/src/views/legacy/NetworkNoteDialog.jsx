// The note and planned range of one network, kept only on this machine.
import { useRef, useState } from 'react';
import { api, formatError } from '../../theme/index.js';
import { Modal } from './Modal.jsx';
import { Field } from './BookParts.jsx';

export function NetworkNoteDialog({ network, onClose, onSaved }) {
  const [note, setNote] = useState(network.note ?? '');
  const [cidr, setCidr] = useState(network.cidr ?? '');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const noteRef = useRef(null);
  const changed = note !== (network.note ?? '') || cidr !== (network.cidr ?? '');

  const save = async () => {
    setSaving(true);
    setError('');
    try {
      const range = cidr.trim();
      const list = await api.upsertNetwork({ name: network.key, note: note.trim(), cidr: range === '' ? null : range });
      onSaved(Array.isArray(list) ? list : []);
    } catch (err) {
      setError(formatError(err));
      setSaving(false);
    }
  };

  return (
    <Modal onClose={onClose} labelledBy="net-note-title" initialFocusRef={noteRef}>
      <div className="modal-head">
        <h2 id="net-note-title">网络 · {network.name}</h2>
        <span className="dim">
          {network.running}/{network.total} 运行
        </span>
      </div>
      <div className="modal-body">
        <p className="dim">{network.total} 个实例共用这个名字。备注只存在本机，不进内核参数。</p>
        <Field label="备注">
          <textarea ref={noteRef} rows={2} maxLength={200} placeholder="例如：家里两台机器 + 公司跳板" value={note} onChange={(e) => setNote(e.target.value)} />
          <span className="field-help">{note.length}/200</span>
        </Field>
        <Field label="规划网段">
          <input className="mono" placeholder="10.126.126.0/24" value={cidr} onChange={(e) => setCidr(e.target.value)} />
          <span className="field-help">可留空。要写网络地址，主机位必须为 0 —— 这个名字只用于记录，不会下发给内核。</span>
        </Field>
        {error ? <div className="banner banner-error">{error}</div> : null}
      </div>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={onClose}>
          取消
        </button>
        <button type="button" className="btn btn-primary" disabled={!changed || saving} onClick={save}>
          {saving ? '保存中…' : '保存'}
        </button>
      </div>
    </Modal>
  );
}
