// The eight pages of the design lab, filled with fixed demo data.
import { useState } from 'react';
import { CORE_EXAMPLE_PATH, CORE_PROGRAM } from '../../theme/kernelFiles.js';
import { ConfirmDialog } from './Dialog.jsx';
import { DataTable } from './DataTable.jsx';
import { INSTANCES, MODE_OPTIONS, NETWORKS, STATES, STATUS_FILTERS, SWATCHES, THEME_OPTIONS, WORKBENCH_TABS, digitsOnly, instancePasses, latencyText } from './data.js';
import { Badge, Button, Card, Checkbox, Dot, EmptyState, Field, KeyValues, Kpi, Loading, NetCard, Segmented, Switch, Tabs } from './primitives.jsx';

function instanceColumns(lab) {
  return [
    {
      key: 'name',
      header: '实例',
      sortValue: (r) => r.name,
      cell: (r) => (
        <div className="v2-inst-name">
          <strong>{r.name}</strong>
          <small>{r.network}</small>
        </div>
      ),
    },
    {
      key: 'state',
      header: '状态',
      cell: (r) => (
        <Badge tone={STATES[r.state].tone} dot>
          {STATES[r.state].label}
        </Badge>
      ),
    },
    { key: 'ip', header: '虚拟 IP', cell: (r) => <span className="v2-mono">{r.ip}</span> },
    { key: 'latency', header: '延迟', align: 'right', sortValue: (r) => (typeof r.latency === 'number' ? r.latency : 9999), cell: (r) => <span className="v2-num">{latencyText(r.latency)}</span> },
    { key: 'throughput', header: '吞吐', align: 'right', cell: (r) => <span className="v2-mono">{r.throughput}</span> },
    {
      key: 'actions',
      header: '操作',
      align: 'right',
      cell: (r) => (
        <div className="v2-row-actions">
          <Button size="sm" variant="ghost" onClick={() => lab.setSelected(r)}>
            详情
          </Button>
          <Button size="sm" variant="ghost-danger" onClick={() => lab.setDeleting(r)}>
            删除
          </Button>
        </div>
      ),
    },
  ];
}

function InstanceTable({ lab, rows, filtered }) {
  return (
    <DataTable
      label="实例"
      columns={instanceColumns(lab)}
      rows={rows}
      rowKey={(r) => r.id}
      rowLabel={(r) => r.name}
      onRowAction={(r) => lab.setSelected(r)}
      empty={filtered ? <EmptyState title="没有匹配的实例" description="调整筛选或搜索词后再试。" /> : undefined}
    />
  );
}

function FilteredInstances({ lab }) {
  const rows = INSTANCES.filter((i) => instancePasses(i, lab.status, lab.search));
  return (
    <>
      <div className="v2-toolbar">
        <Segmented label="状态筛选" options={STATUS_FILTERS} value={lab.status} onChange={lab.setStatus} />
        <input className="v2-input v2-search" type="search" aria-label="搜索名称 / 网络 / IP" placeholder="搜索名称 / 网络 / IP" value={lab.search} onChange={(e) => lab.setSearch(e.target.value)} />
      </div>
      <InstanceTable lab={lab} rows={rows} filtered />
    </>
  );
}

const share = (lab, name, desc = true) =>
  lab.toast.push({ tone: 'info', title: `分享「${name}」`, description: desc ? '分享流程将在 Phase 1 接入。' : undefined });

function Overview({ lab }) {
  return (
    <>
      <div className="v2-kpis">
        <Kpi label="网络" value="3" suffix="张" foot="2 健康 · 1 异常" tone="success" />
        <Kpi label="实例" value="5" suffix="个" foot="3 运行 · 1 故障" tone="accent" onClick={() => lab.go('instances')} />
        <Kpi label="在线节点" value="13" suffix="台" foot="较昨日 +2" />
        <Kpi label="总吞吐" value="53.8" suffix="kB/s" foot="↑ 11.2 · ↓ 42.6" tone="accent" />
      </div>
      <Card
        title="网络"
        description="网络是第一层入口：先看健康，再进入工作台。"
        actions={
          <Button size="sm" variant="ghost" trailingIcon="chevronRight" onClick={() => lab.go('networks')}>
            查看全部
          </Button>
        }
      >
        <div className="v2-net-grid">
          {NETWORKS.map((n) => (
            <NetCard key={n.id} net={n} onEnter={() => lab.go('networks')} onShare={() => share(lab, n.name)} />
          ))}
        </div>
      </Card>
      <Card title="所有实例" description="一张表看全部实例：筛选、搜索、排序，点行看详情。">
        <FilteredInstances lab={lab} />
      </Card>
    </>
  );
}

function Networks({ lab }) {
  const tab = WORKBENCH_TABS.find((t) => t.id === lab.tab);
  const home = NETWORKS[0];
  let panel;
  if (lab.tab === 'overview')
    panel = (
      <KeyValues
        items={[
          ['网络', home.name],
          ['状态', <Badge tone="success" dot>健康</Badge>],
          ['运行', '3/3 实例 · 9 在线节点'],
          ['备注', home.note],
        ]}
      />
    );
  else if (lab.tab === 'instances') panel = <InstanceTable lab={lab} rows={INSTANCES} />;
  else panel = <EmptyState icon="components" title={`「${tab.label}」将在 Phase 2 迁入`} />;
  return (
    <>
      <Card title="网络工作台" description="一张网络的所有内容收在一组标签页里。">
        <Tabs label="网络工作台" idPrefix="v2-wb" tabs={WORKBENCH_TABS} value={lab.tab} onChange={lab.setTab} />
        <div className="v2-tab-panel" role="tabpanel" id={`v2-wb-panel-${lab.tab}`} aria-labelledby={`v2-wb-tab-${lab.tab}`}>
          {panel}
        </div>
      </Card>
      <Card title="全部网络" description="卡片只给状态和入口，细节留给工作台。">
        <div className="v2-net-grid">
          {NETWORKS.map((n) => (
            <NetCard key={n.id} net={n} onEnter={() => lab.setTab('overview')} onShare={() => share(lab, n.name, false)} />
          ))}
        </div>
      </Card>
    </>
  );
}

function Instances({ lab }) {
  return (
    <>
      <Card title="实例" description="Phase 1 会把实例工作台接入这张表。">
        <FilteredInstances lab={lab} />
      </Card>
      <Card title="空态" description="空的列表说明原因，并给出下一步。">
        <EmptyState
          title="还没有服务"
          description="把本机服务发布到网络后，会显示在这里。"
          action={
            <Button variant="primary" icon="plus" onClick={() => lab.toast.push({ tone: 'info', title: '新建服务将在 Phase 2 接入' })}>
              新建第一个服务
            </Button>
          }
        />
      </Card>
    </>
  );
}

function Kernels({ lab }) {
  const [version, setVersion] = useState('2.6.4');
  const [path, setPath] = useState('');
  return (
    <Card title="内核中心" description="Phase 3 会接入下载、校验与切换版本。">
      <div className="v2-form v2-form--narrow">
        <Field label="版本号" required>
          {(p) => <input {...p} className="v2-input" value={version} onChange={(e) => setVersion(e.target.value)} />}
        </Field>
        <Field label={`${CORE_PROGRAM} 路径`}>
          {(p) => <input {...p} className="v2-input" placeholder={CORE_EXAMPLE_PATH} value={path} onChange={(e) => setPath(e.target.value)} />}
        </Field>
        <div className="v2-form-actions">
          <Button variant="primary" icon="download" onClick={() => lab.toast.push({ tone: 'info', title: '下载流程将在 Phase 3 接入' })}>
            安装内核
          </Button>
          <Button icon="shield" onClick={() => lab.toast.push({ tone: 'success', title: '已校验（Demo）' })}>
            校验
          </Button>
        </div>
      </div>
    </Card>
  );
}

function Servers({ lab }) {
  const [address, setAddress] = useState('');
  const add = () => {
    const name = lab.serverName.trim();
    if (!name) {
      lab.toast.push({ tone: 'warning', title: '请先填写名称' });
      return;
    }
    lab.toast.push({ tone: 'success', title: '已添加（Demo）', description: `「${name}」已加入演示地址簿。` });
    lab.setServerName('');
  };
  return (
    <Card title="地址簿" description="常用的对端地址，新建实例时直接选用。">
      <div className="v2-form v2-form--narrow">
        <Field label="名称" required>
          {(p) => <input {...p} className="v2-input" placeholder="例如：家里 NAS" value={lab.serverName} onChange={(e) => lab.setServerName(e.target.value)} />}
        </Field>
        <Field label="地址">
          {(p) => <input {...p} className="v2-input v2-mono" placeholder="tcp://192.168.1.10:11010" value={address} onChange={(e) => setAddress(e.target.value)} />}
        </Field>
        <div className="v2-form-actions">
          <Button variant="primary" icon="plus" onClick={add}>
            添加服务器
          </Button>
        </div>
      </div>
    </Card>
  );
}

function Settings({ lab }) {
  const s = lab.settings;
  const set = (k) => (v) => lab.setSettings((x) => ({ ...x, [k]: v }));
  return (
    <Card title="应用设置" description="开关成组排列，每一项都说明它的后果。">
      <div className="v2-form v2-form--narrow">
        <Switch label="开机时自动启动 Quorbel" description="登录系统后在托盘中安静运行。" checked={s.autostart} onChange={set('autostart')} />
        <Switch label="启动时恢复上次运行的实例" description="上次退出时在运行的实例会重新启动。" checked={s.resume} onChange={set('resume')} />
        <Switch label="减弱动效" description="关闭界面中的过渡与动画。" checked={s.reducedMotion} onChange={set('reducedMotion')} />
        <div className="v2-field">
          <span className="v2-field-label">明暗主题</span>
          <Segmented label="明暗主题" options={THEME_OPTIONS} value={lab.theme} onChange={lab.setTheme} />
        </div>
        <Field label="日志保留天数">
          {(p) => <input {...p} className="v2-input v2-input--short" inputMode="numeric" value={s.retention} onChange={(e) => set('retention')(digitsOnly(e.target.value))} />}
        </Field>
        <div className="v2-form-actions">
          <Button variant="primary" onClick={lab.saveSettings}>
            保存设置
          </Button>
        </div>
      </div>
    </Card>
  );
}

function Diagnostics({ lab }) {
  return (
    <Card title="诊断" description="诊断工具迁移前，这里先放空态。">
      <EmptyState
        icon="diagnostics"
        title="诊断中心尚未迁移"
        description="Phase 3 会把连通性检查与日志导出搬到这里。"
        action={
          <Button icon="download" onClick={() => lab.toast.push({ tone: 'info', title: '导出流程将在 Phase 3 接入' })}>
            模拟导出
          </Button>
        }
      />
    </Card>
  );
}

function Components({ lab }) {
  const { compConfirm: confirmOpen, setCompConfirm: setConfirmOpen } = lab;
  const f = lab.compForm;
  const setF = lab.setCompForm;
  const submit = () => {
    if (!f.name.trim()) {
      setF((x) => ({ ...x, error: '请填写实例名称' }));
      return;
    }
    setF((x) => ({ ...x, error: '' }));
    lab.toast.push({ tone: 'success', title: '校验通过（Demo）' });
  };
  return (
    <div className="v2-comp-grid">
      <Card title="按钮" description="五种变体，两种尺寸；加载时锁定。">
        <div className="v2-row-wrap">
          <Button variant="primary" icon="plus">
            主要操作
          </Button>
          <Button>次要操作</Button>
          <Button variant="ghost">幽灵按钮</Button>
          <Button variant="ghost-danger" icon="trash">
            移除
          </Button>
          <Button variant="danger" icon="trash">
            删除
          </Button>
          <Button variant="primary" loading>
            保存中
          </Button>
          <Button disabled>不可用</Button>
          <Button size="sm" icon="copy" onClick={() => lab.copy('10.126.126.10', '地址')}>
            10.126.126.10
          </Button>
        </div>
      </Card>
      <Card title="状态" description="颜色之外总有文字，状态不只靠颜色分辨。">
        <div className="v2-row-wrap">
          <Badge tone="success" dot>
            运行中
          </Badge>
          <Badge tone="warning" dot>
            中转
          </Badge>
          <Badge tone="danger" dot>
            故障
          </Badge>
          <Badge tone="accent">选中</Badge>
          <Badge>未知</Badge>
          <Dot tone="success" label="健康" />
        </div>
      </Card>
      <Card title="表单" description="标签在上，错误就地说明，并通知读屏。">
        <div className="v2-form">
          <Field label="实例名称" required error={f.error}>
            {(p) => <input {...p} className="v2-input" placeholder="home-lan" value={f.name} onChange={(e) => setF((x) => ({ ...x, name: e.target.value }))} />}
          </Field>
          <Field label="组网模式">
            {(p) => (
              <select {...p} className="v2-select" value={lab.mode} onChange={(e) => lab.setMode(e.target.value)}>
                {MODE_OPTIONS.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            )}
          </Field>
          <Field label="服务器地址">
            {(p) => <textarea {...p} className="v2-textarea" rows={2} placeholder="tcp://192.168.1.10:11010" />}
          </Field>
          <Segmented label="组网模式" options={MODE_OPTIONS} value={lab.mode} onChange={lab.setMode} />
          <Switch label="创建后立即启动" checked={f.start} onChange={(v) => setF((x) => ({ ...x, start: v }))} />
          <Checkbox label="记住这个选择" checked={f.remember} onChange={(v) => setF((x) => ({ ...x, remember: v }))} />
          <div className="v2-form-actions">
            <Button variant="primary" onClick={submit}>
              提交
            </Button>
            <Button onClick={() => setF((x) => ({ ...x, name: '', error: '' }))}>重置</Button>
          </div>
        </div>
      </Card>
      <Card title="浮层与反馈" description="对话框、抽屉、确认与通知共用一套浮层。">
        <div className="v2-row-wrap">
          <Button onClick={lab.openNew}>新建实例对话框</Button>
          <Button variant="ghost-danger" onClick={() => setConfirmOpen(true)}>
            确认对话框
          </Button>
          <Button onClick={() => lab.setSelected(INSTANCES[0])}>详情侧栏</Button>
          <Button onClick={() => lab.setActivityOpen(true)}>活动抽屉</Button>
          <Button onClick={() => lab.toast.push({ tone: 'success', title: '操作成功' })}>成功通知</Button>
          <Button
            onClick={() =>
              lab.toast.push({
                tone: 'error',
                title: '检查更新失败',
                description: '网络不可达，请稍后再试。',
                action: { label: '重试', onClick: () => lab.toast.push({ tone: 'info', title: '正在重试…' }) },
              })
            }
          >
            错误通知
          </Button>
        </div>
        <ConfirmDialog
          open={confirmOpen}
          title="删除示例实例？"
          description="这只是演示，不会删除任何数据。"
          confirmLabel="删除"
          onCancel={() => setConfirmOpen(false)}
          onConfirm={() => {
            setConfirmOpen(false);
            lab.toast.push({ tone: 'success', title: '已确认（Demo）' });
          }}
        />
      </Card>
      <Card title="空态与加载" description="没有内容时说明原因；等待时说明在做什么。">
        <EmptyState
          title="没有匹配的实例"
          description="调整筛选或搜索词后再试。"
          action={
            <Button variant="primary" icon="plus" onClick={lab.openNew}>
              新建实例
            </Button>
          }
        />
        <Loading text="正在读取实例总览…" />
      </Card>
      <Card title="颜色 token" description="两套主题共用一组语义 token。">
        <div className="v2-swatches">
          {SWATCHES.map((s) => (
            <div className="v2-swatch" key={s.token}>
              <span className="v2-swatch-chip" style={{ background: `var(${s.token})` }} />
              <span className="v2-swatch-label">{s.label}</span>
              <code className="v2-mono">{s.token}</code>
            </div>
          ))}
        </div>
      </Card>
    </div>
  );
}

const VIEWS = { overview: Overview, networks: Networks, instances: Instances, kernels: Kernels, servers: Servers, settings: Settings, diagnostics: Diagnostics, components: Components };

export function PageContent({ page, lab }) {
  const View = VIEWS[page];
  return (
    <>
      <View lab={lab} />
      <ConfirmDialog
        open={Boolean(lab.deleting)}
        title={lab.deleting ? `删除实例「${lab.deleting.name}」？` : ''}
        description="演示数据不会真的改变。"
        confirmLabel="删除"
        onCancel={() => lab.setDeleting(null)}
        onConfirm={() => {
          const name = lab.deleting.name;
          lab.setDeleting(null);
          lab.toast.push({ tone: 'info', title: '已删除（Demo）', description: `「${name}」不会真的从仓库数据中移除。` });
        }}
      />
    </>
  );
}
