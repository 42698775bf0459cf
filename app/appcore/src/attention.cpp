/*
 * Turns a batch of backend events into desktop notifications. notify_faults has attention_in pick
 * out the faults, then for each one asks about the window, then the throttle, and only then builds
 * the text and shows it. The throttle's map is the only state kept between batches.
 */
#include "qrb/appcore/attention.hpp"

#include <cstdio>

namespace qrb::appcore {

bool NotifyThrottle::admit(const std::string& key, std::int64_t now) {
  std::lock_guard lk(mu_);
  // A key recorded at 1000 is refused up to 300999 and admitted again at 301000. A refusal keeps
  // the old time, so a fault that keeps recurring still notifies again.
  if (auto it = last_.find(key); it != last_.end() && now - it->second < kNotifyAgainAfterMs) return false;
  last_[key] = now;
  std::erase_if(last_, [now](const auto& kv) { return now - kv.second >= kNotifyAgainAfterMs; });
  return true;
}

std::size_t NotifyThrottle::size() const {
  std::lock_guard lk(mu_);
  return last_.size();
}

std::optional<config::ErrorKind> kind_of_code(std::string_view code) {
  // The row index is cast to the kind, so the rows must stay in the order of ErrorKind's values.
  const auto& rows = config::error_catalogue();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].code == code) return static_cast<config::ErrorKind>(i);
  return std::nullopt;
}

std::vector<Attention> attention_in(const std::vector<ipc::BackendEvent>& batch) {
  std::vector<Attention> out;
  for (const auto& e : batch) {
    if (const auto* inst = std::get_if<ipc::InstanceEvent>(&e.body)) {
      if (inst->view.status.fault) out.push_back({inst->view.id, inst->view.name, *inst->view.status.fault});
    } else if (const auto* f = std::get_if<ipc::FaultEvent>(&e.body)) {
      if (auto k = kind_of_code(f->error.code)) out.push_back({f->id, std::nullopt, *k});
    }
  }
  return out;
}

NotificationText notification_text(const std::optional<std::string>& name, config::ErrorKind kind) {
  std::string trimmed = name.value_or("");
  const char* ws = " \t\r\n\f\v";
  trimmed.erase(
      0, trimmed.find_first_not_of(ws) == std::string::npos ? trimmed.size() : trimmed.find_first_not_of(ws));
  // On a name emptied above, npos + 1 wraps to 0 and nothing is erased.
  trimmed.erase(trimmed.find_last_not_of(ws) + 1);
  NotificationText t;
  t.title = trimmed.empty() ? "Quorbel 有实例需要处理" : "「" + trimmed + "」需要处理";
  t.body = std::string(config::error_kind_message(kind)) + "。" + std::string(config::error_kind_hint(kind)) +
           "。点开 Quorbel 可查看详情。";
  return t;
}

void notify_faults(NotifyThrottle& throttle, const std::vector<ipc::BackendEvent>& batch,
                   const AttentionDeps& deps) {
  for (const auto& a : attention_in(batch)) {
    // Nothing while the user is looking at the window, and nothing recorded either.
    if (deps.window_in_front && deps.window_in_front()) continue;
    const auto key = a.instance_id + ":" + std::string(config::error_kind_code(a.kind));
    // Recorded before the showing, so a notification that fails to show still holds its key back
    // for 300 s.
    if (!throttle.admit(key, deps.clock->monotonic_ms())) continue;
    if (auto err = deps.show(notification_text(a.name, a.kind)))
      std::fprintf(stderr, "系统通知发送失败：%s\n", err->c_str());
  }
}

}  // namespace qrb::appcore
