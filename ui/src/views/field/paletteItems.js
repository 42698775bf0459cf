// The command palette's items: the model's devices, then the fixed actions.

/**
 * ctx: devices, primary, themeResolved, notify, refreshAll, openList and the shell's
 * ops (selectDevice, openSetup, openInvite, openNetworkBench, openInstanceBench,
 * openKernelCenter, openSettings, toggleTheme, goLegacy, askQuit).
 */
export function buildPaletteItems(ctx) {
  const { devices, primary, themeResolved, ops, notify } = ctx;
  const deviceItems = devices.map((d) => ({
    id: `device:${d.id}`,
    label: d.name,
    group: '设备',
    hint: `${d.statusLabel} · ${d.path}`,
    keywords: [d.ip ?? '', d.name, d.path, d.statusLabel].join(' '),
    icon: d.type,
    run: () => ops.selectDevice(d),
  }));
  const dark = themeResolved === 'dark';
  const actions = [
    { id: 'action-create-network', label: '新建网络', group: '网络', hint: '创建一张新网', keywords: '创建 新网 网络', icon: 'plus', run: () => ops.openSetup('create') },
    { id: 'action-join-network', label: '加入网络', group: '网络', hint: '粘贴 qrb:// 邀请链接', keywords: '加入 邀请 qrb 链接', icon: 'network', run: () => ops.openSetup('join') },
    { id: 'action-share', label: '分享 / 邀请设备', group: '操作', hint: '邀请链接', icon: 'share', run: () => ops.openInvite() },
    { id: 'action-list', label: '设备列表', group: '操作', hint: '查看全部', icon: 'list', run: () => ctx.openList() },
    { id: 'action-workspace', label: '网络工作台', group: '操作', hint: '成员 · 服务 · 安全 · 路由 · 日志', keywords: '成员 服务 安全 路由 日志 管理', icon: 'manage', run: () => ops.openNetworkBench() },
    {
      id: 'action-instance-workspace',
      label: '实例工作台',
      group: '操作',
      hint: primary ? `${primary.name} · 流量 / 路由 / 日志 / 配置` : '先启动一个实例',
      keywords: '实例 流量 路由 日志 配置',
      icon: 'workbench',
      run: () => {
        if (!primary) notify('当前网络没有主实例，先启动一个实例。', 'warning');
        else ops.openInstanceBench(primary.id, 'traffic');
      },
    },
    { id: 'action-kernels', label: '内核中心', group: '操作', hint: '版本 · 下载 · 默认', keywords: '内核 版本 下载 导入 默认 卸载', icon: 'kernel', run: () => ops.openKernelCenter() },
    { id: 'action-settings', label: '网络设置', group: '操作', hint: '本机设置', icon: 'settings', run: () => ops.openSettings() },
    {
      id: 'action-refresh',
      label: '刷新数据',
      group: '操作',
      hint: '立即拉取',
      icon: 'refresh',
      run: () => {
        ctx.refreshAll();
        notify('正在刷新网络现场', 'info');
      },
    },
    { id: 'action-theme', label: dark ? '切换到日间主题' : '切换到深夜主题', group: '操作', hint: '外观', icon: dark ? 'sun' : 'moon', run: () => ops.toggleTheme() },
    { id: 'action-legacy', label: '返回旧界面', group: '操作', hint: '完整管理', icon: 'back', run: () => ops.goLegacy() },
    { id: 'action-quit', label: '退出 Quorbel', group: '操作', hint: '停止实例并退出', keywords: '退出 关闭 quit exit', icon: 'exit', run: () => ops.askQuit() },
  ];
  return [...deviceItems, ...actions];
}
