// Stand-in for the default interface until it is built: shows what the backend
// reports, so the page, the bridge and the theme can be exercised end to end.
import '@fontsource-variable/manrope';
import './FieldApp.css';
import { formatError, formatRate, useDashboard, useDemoFlag, useTheme } from '../theme/index.js';
import { useHotkeys } from '../focus/index.js';

export default function FieldApp() {
  const { resolved } = useTheme();
  const demo = useDemoFlag();
  const { view, error, refresh } = useDashboard(true);
  useHotkeys([{ key: 'r', handler: () => refresh() }]);
  const rows = view?.instances ?? [];
  return (
    <div className="ui-v3 f3-placeholder" data-route="field" data-resolved-theme={resolved}>
      <header className="f3-head">
        <h1>Quorbel</h1>
        {demo ? <span className="f3-demo-mark">演示模式</span> : null}
      </header>
      <p className="f3-note">新版界面正在建设中。下面是后端报告的实例（按 R 刷新）。</p>
      {error ? <p className="f3-error">{formatError(error)}</p> : null}
      <ul className="f3-rows">
        {rows.map((row) => (
          <li key={row.id} className="f3-row">
            <span className="f3-name">{row.name}</span>
            <span className="f3-state">{row.state_label}</span>
            <span className="f3-rate">
              ↑ {formatRate(row.rate?.tx_bps)} ↓ {formatRate(row.rate?.rx_bps)}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
