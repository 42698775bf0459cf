// Plain-language explanations of error codes and fault kinds, shown by the fault card
// so that no bare code ever reaches the user alone.
import { FAULT_KIND_CODES } from '../../theme/flags.js';

const row = (title, what, next) => ({ title, what, next });

export const errorExplanations = {
  E1001: row('找不到要用的内核', '这个实例指定的内核版本在本机没有安装，所以还没能启动。', '到「内核」页安装该版本，或编辑实例改用已安装的版本。'),
  E1002: row('内核文件打不开', '内核文件缺失或已损坏，系统拒绝执行它。常见于杀毒软件隔离。', '重新导入内核；若文件还在，先把 Quorbel 目录加入杀软白名单再试。'),
  E1003: row('认不出这个内核', '内核能启动，但无法确认它支持哪些能力，为避免出错已停止。', '换一个官方渠道的内核版本；仍不行就到内核页重新校验文件。'),
  E1004: row('内核校验没通过', '文件内容与预期指纹不一致，可能下载不完整或被篡改，已阻止启动。', '删除该内核后重新下载或导入。'),
  E1005: row('这个内核版本不受支持', '当前 Quorbel 还不能驱动这个版本的内核。', '改用推荐的稳定版本，或升级 Quorbel 后再试。'),
  E1006: row('内核下载失败', '网络中断、代理拦截或发布源暂时不可用，文件没有下载完整。', '检查网络或系统代理后重试；也可以手动下载再导入。'),
  E2001: row('内核没能启动', '系统拒绝创建进程，通常是路径、权限或被安全软件拦截。', '展开技术细节看日志末尾；确认内核文件存在且有执行权限。'),
  E2002: row('端口被占用了', '实例要监听的端口已被其它程序占用，两个程序不能同时用同一个端口。', '在实例设置里把 TCP / UDP 监听端口改成其它值（例如 11011）。'),
  E2003: row('内核反复崩溃，已停止重试', '自动重启连续失败多次，继续重试只会刷日志，所以先停了下来。', '查看日志定位原因，修好后手动启动；常见原因是端口冲突或配置错误。'),
  E2004: row('虚拟 IP 和别的实例撞了', '同一台机器上两个实例用了相同的虚拟地址，数据会走错地方。', '把其中一个实例改成自动分配，或换一个同网段内的其它地址。'),
  E3001: row('实例配置有不合法的字段', '保存的配置没有通过校验，实例无法按这份配置启动。', '打开实例设置，按提示修正高亮字段后保存。'),
  E3002: row('读不出网络密钥', '密钥在系统凭据里无法解密，可能换了系统账户或凭据被清理。', '编辑实例并重新输入网络密钥。'),
  E4001: row('内核暂时联系不上', '控制面没有响应，实例可能还在启动，也可能已经卡住。', '等几秒看是否自动恢复；持续无响应就重启实例。'),
  E5001: row('需要管理员权限', '创建虚拟网卡要系统级权限，当前是以普通用户身份运行。', '点下方按钮以管理员身份重新启动 Quorbel，再启动实例。'),
  E5002: row('缺少虚拟网卡组件', '系统里没有可用的 TUN 驱动，TUN 组网无法建立。', '重新安装 Quorbel 以修复虚拟网卡组件；或先改用无 TUN 代理模式。'),
  E5003: row('虚拟网卡名被占用了', '上一次异常退出留下了同名网卡，新实例无法创建自己的网卡。', '在系统网络适配器里删除残留网卡，或给实例换一个设备名后重试。'),
  B1001: row('实例正在运行', '这个操作要求实例先停下来，当前状态不允许直接修改。', '先停止实例，再执行刚才的操作。'),
  B1002: row('实例没有在运行', '这个操作只对运行中的实例有效。', '先启动实例，再试一次。'),
  B1003: row('实例已经在运行了', '重复启动没有意义，当前实例已经在正常工作。', '直接使用即可；需要重来请先停止再启动。'),
  B1004: row('找不到这个实例', '实例可能已被删除，或列表还是旧的。', '刷新列表后重新选择实例。'),
  B1005: row('填写的内容不符合要求', '提交的参数没有通过前置检查，操作没有执行。', '按表单里的提示修正后重试。'),
  B1007: row('开机自启没能保存', '自启动目录写入被拒绝，通常是权限限制。', '换用有权限的账户，或手动在「启动」设置里添加 Quorbel。'),
  B1900: row('内部出了点问题', '这一步没有按预期完成，但实例状态没有被破坏。', '重试一次；若持续出现，展开技术细节并导出日志。'),
};

export const faultKindCodes = FAULT_KIND_CODES;

export const fallbackExplanation = row(
  '这个实例遇到了问题',
  '操作没有完成，实例可能已经停止或处于异常状态。',
  '重试一次；仍不行就展开技术细节，把错误码和日志发给维护者。',
);

/** The explanation for a code, else for a fault kind, else the fallback; the code wins. */
export function explain(code, faultKind) {
  if (code && Object.hasOwn(errorExplanations, code)) return errorExplanations[code];
  if (faultKind && Object.hasOwn(faultKindCodes, faultKind)) return errorExplanations[faultKindCodes[faultKind]];
  return fallbackExplanation;
}

/** The lines of the technical section, empty ones left out; an empty list hides it. */
export function technicalLines(error, faultKind) {
  const lines = [];
  if (faultKind && !error?.code) lines.push({ text: `故障标识：${faultKind}`, dim: false });
  if (error?.message) lines.push({ text: error.message, dim: false });
  if (error?.hint) lines.push({ text: error.hint, dim: true });
  if (error?.detail) lines.push({ text: error.detail, dim: true });
  return lines;
}
