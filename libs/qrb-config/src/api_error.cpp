#include "qrb/config/api_error.hpp"

#include "qrb/config/json_text.hpp"

namespace qrb::config {

const std::array<ErrorCatalogueRow, 16>& error_catalogue() {
  static constexpr std::array<ErrorCatalogueRow, 16> kRows{{
      {"E1001", "所选内核版本未安装", "在内核管理中导入该版本，或改用已安装版本"},
      {"E1002", "内核文件损坏，无法执行", "重新导入内核，或杀掉杀软隔离后重试"},
      {"E1003", "无法识别该内核版本的支持能力", "手动执行 `core --help` 确认二进制完整"},
      {"E1004", "内核校验失败，已阻止启动", "删除该内核目录后重新导入"},
      {"E1005", "该内核版本不受支持", "升级 Quorbel 或改用 2.6.4"},
      {"E1006", "内核下载失败", "检查网络（或系统代理）后重试；也可手动导入"},
      {"E2001", "进程启动失败", "查看实例日志末尾 20 行"},
      {"E2002", "端口已被占用", "在实例设置里更换监听端口"},
      {"E2003", "连续崩溃，已停止自动重启", "查看日志定位崩溃原因后手动重启"},
      {"E2004", "虚拟 IP 与其它实例重复", "把其中一个实例的虚拟 IP 改成同网段的其它地址"},
      {"E3001", "配置字段不合法", "打开实例配置修正高亮字段"},
      {"E3002", "网络密钥无法解密，请重新输入", "重新输入网络密钥"},
      {"E4001", "控制面无响应，正在重试", "等待自动重连，或重启实例"},
      {"E5001", "需要管理员权限", "以管理员身份重新启动 Quorbel"},
      {"E5002", "网络组件未安装", "重新安装 Quorbel 以修复虚拟网卡组件"},
      {"E5003", "虚拟网卡被占用，需清理残留", "删除残留的虚拟网卡后重试"},
  }};
  return kRows;
}

std::string_view error_kind_code(ErrorKind k) { return error_catalogue()[static_cast<size_t>(k)].code; }
std::string_view error_kind_message(ErrorKind k) { return error_catalogue()[static_cast<size_t>(k)].message; }
std::string_view error_kind_hint(ErrorKind k) { return error_catalogue()[static_cast<size_t>(k)].hint; }

ApiError ApiError::make(std::string_view code, std::string_view message, std::string_view hint) {
  return ApiError{std::string(code), std::string(message), std::string(hint), std::nullopt};
}

ApiError ApiError::from_kind(ErrorKind k) {
  const auto& row = error_catalogue()[static_cast<size_t>(k)];
  return make(row.code, row.message, row.hint);
}

ApiError ApiError::internal() { return make("B1900", "内部错误", "重试一次；若持续出现请导出日志"); }

ApiError ApiError::internal_with_detail(std::string_view detail) {
  return internal().with_detail(std::string(detail));
}

ApiError ApiError::with_detail(std::string d) && {
  if (!is_blank(d)) detail = std::move(d);
  return std::move(*this);
}

ApiError ApiError::with_detail(std::string d) const& {
  ApiError copy = *this;
  return std::move(copy).with_detail(std::move(d));
}

std::string ApiError::to_string() const { return code + " " + message + " \u2014 " + hint; }

std::string ApiError::to_json() const {
  std::string out = "{\"code\":";
  append_json_string(out, code);
  out += ",\"message\":";
  append_json_string(out, message);
  out += ",\"hint\":";
  append_json_string(out, hint);
  if (detail) {
    out += ",\"detail\":";
    append_json_string(out, *detail);
  }
  out += '}';
  return out;
}

ApiError backend_internal_error(std::string detail) { return ApiError::internal_with_detail(detail); }

std::ostream& operator<<(std::ostream& os, const ApiError& e) { return os << e.to_string(); }

}  // namespace qrb::config
