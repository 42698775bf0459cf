// Recent events: a one-line ticker that opens into the full list.
import { useState } from 'react';
import { api, formatClock, formatError } from '../../theme/index.js';
import { eventSourceName, faultCount } from '../../theme/events.js';

function EventLine({ entry, ops }) {
  const clickable = Boolean(entry.instance_id);
  const body = (
    <>
      <span className="ev-time mono">{formatClock(entry.at_ms)}</span>
      <span className={`ev-bar lv-${entry.level}`} aria-hidden="true" />
      <span className="ev-name">{eventSourceName(entry)}</span>
      <span className="ev-text">{entry.text}</span>
    </>
  );
  return clickable ? (
    <button type="button" className="ev-line is-link" title="点击查看该实例详情" onClick={() => ops.openDetail(entry.instance_id)}>
      {body}
    </button>
  ) : (
    <div className="ev-line">{body}</div>
  );
}

export function EventPanel({ summary, ops, refresh }) {
  // The list holds the newest entries; the stale count is over the whole record, which the purge clears.
  const [open, setOpen] = useState(false);
  const [purging, setPurging] = useState(false);
  const [purgeError, setPurgeError] = useState('');
  const recent = summary.recent ?? [];
  const orphans = summary.orphan_events ?? 0;
  const errors = faultCount(recent, new Set((summary.instances ?? []).map((r) => r.id)));

  const purge = async () => {
    setPurging(true);
    setPurgeError('');
    try {
      await api.purgeEvents();
      refresh();
    } catch (err) {
      setPurgeError(formatError(err));
    } finally {
      setPurging(false);
    }
  };

  if (!open) {
    const first = recent[0];
    return (
      <div className="events is-closed">
        <button type="button" className="ev-ticker" title="展开完整事件列表" onClick={() => setOpen(true)}>
          <span className="ev-head">事件</span>
          {first ? (
            <>
              <span className="ev-time mono">{formatClock(first.at_ms)}</span>
              <span className={`ev-bar lv-${first.level}`} aria-hidden="true" />
              <span className="ev-name">{eventSourceName(first)}</span>
              <span className="ev-text">{first.text}</span>
            </>
          ) : (
            <span className="dim">还没有事件</span>
          )}
        </button>
        {errors > 0 ? (
          <span className="ev-errors" title={`${errors} 条故障事件，点击展开查看`}>
            ⚠ {errors} 故障
          </span>
        ) : null}
        {orphans > 0 ? <span className="dim">记录中 {orphans} 条失效</span> : null}
        <button type="button" className="btn btn-sm" onClick={() => setOpen(true)}>
          最近 {recent.length} 条
        </button>
      </div>
    );
  }
  return (
    <div className="events panel is-open">
      <div className="events-head">
        <span className="ev-head">事件</span>
        {recent.length > 0 ? <span className="badge">{recent.length}</span> : null}
        <span className="dim">启停、故障与恢复，只记要点 · 细节看详情页日志</span>
        {purgeError ? <span className="err-text">{purgeError}</span> : null}
        <span className="grow" />
        {orphans > 0 ? (
          <button type="button" className="btn btn-sm" title="只删指向已删除实例的事件；活实例的历史保留" disabled={purging} onClick={purge}>
            {purging ? '清理中…' : `清理 ${orphans} 条失效`}
          </button>
        ) : null}
        <button type="button" className="btn btn-sm btn-ghost" onClick={() => setOpen(false)}>
          收起
        </button>
      </div>
      <div className="events-body">
        {recent.length === 0 ? (
          <div className="dim">还没有事件。新建或启动一个实例后，这里会记录它每一次启停与故障。</div>
        ) : (
          recent.map((entry, i) => <EventLine key={`${entry.at_ms}-${i}`} entry={entry} ops={ops} />)
        )}
      </div>
    </div>
  );
}
