// The demo's new-instance form: validation, a short busy spell, and a discard question.
import { useEffect, useRef } from 'react';
import { ConfirmDialog, Dialog } from './Dialog.jsx';
import { MODE_OPTIONS } from './data.js';
import { Button, Field, Segmented, Switch } from './primitives.jsx';

export const EMPTY_FORM = { name: '', secret: '', start: true, error: '' };
export const isDirty = (form) => form.name.trim() !== '' || form.secret.trim() !== '';

export function NewInstanceDialog({ lab }) {
  const { newOpen, form, setForm, busy, setBusy, discardOpen, setDiscardOpen, mode, setMode, closeNew, toast } = lab;
  const nameRef = useRef(null);
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);

  const dirty = newOpen && isDirty(form);
  useEffect(() => {
    if (!dirty) return undefined;
    const onLeave = (e) => {
      e.preventDefault();
      e.returnValue = '当前页面有未保存的修改。';
      return '当前页面有未保存的修改。';
    };
    window.addEventListener('beforeunload', onLeave);
    return () => window.removeEventListener('beforeunload', onLeave);
  }, [dirty]);

  const askClose = () => {
    if (busy) return;
    if (isDirty(form)) setDiscardOpen(true);
    else closeNew();
  };
  const create = () => {
    const name = form.name.trim();
    if (!name) {
      setForm((f) => ({ ...f, error: '请填写实例名称' }));
      nameRef.current?.focus();
      return;
    }
    setBusy(true);
    timer.current = setTimeout(() => {
      setBusy(false);
      closeNew();
      toast.push({ tone: 'success', title: '已创建（Demo）', description: `实例「${name}」已写入演示数据。` });
    }, 650);
  };

  return (
    <>
      <Dialog
        open={newOpen}
        onClose={askClose}
        dismissible={!busy}
        title="新建实例"
        description="演示表单：不会写入任何真实配置。"
        initialFocusRef={nameRef}
        footer={
          <>
            <Button onClick={askClose} disabled={busy}>
              取消
            </Button>
            <Button variant="primary" loading={busy} onClick={create}>
              创建
            </Button>
          </>
        }
      >
        <div className="v2-form">
          <Field label="实例名称" required hint="例如 home-lan" error={form.error}>
            {(p) => (
              <input
                {...p}
                ref={nameRef}
                className="v2-input"
                placeholder="home-lan"
                value={form.name}
                onChange={(e) => setForm((f) => ({ ...f, name: e.target.value, error: '' }))}
              />
            )}
          </Field>
          <Field label="网络密钥">
            {(p) => (
              <input
                {...p}
                type="password"
                autoComplete="new-password"
                className="v2-input"
                value={form.secret}
                onChange={(e) => setForm((f) => ({ ...f, secret: e.target.value }))}
              />
            )}
          </Field>
          <Segmented block label="组网模式" options={MODE_OPTIONS} value={mode} onChange={setMode} />
          <Switch label="创建后立即启动" checked={form.start} onChange={(v) => setForm((f) => ({ ...f, start: v }))} />
        </div>
      </Dialog>
      <ConfirmDialog
        open={discardOpen}
        title="放弃未保存的修改？"
        description="当前表单有未保存内容，关闭后会丢失。"
        confirmLabel="放弃修改"
        onCancel={() => setDiscardOpen(false)}
        onConfirm={() => {
          setDiscardOpen(false);
          closeNew();
        }}
      />
    </>
  );
}
