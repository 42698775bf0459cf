// Stand-in for the design lab until it is built.
import './UiLab.css';
import { useHotkeys } from '../focus/index.js';

export default function UiLab() {
  useHotkeys([]);
  return (
    <div className="ui-v2 v2-placeholder" data-route="lab">
      <h1>Quorbel 设计实验室</h1>
      <p className="v2-note">设计实验室正在建设中。</p>
    </div>
  );
}
