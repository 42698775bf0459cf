/*
 * Defines the answers of the system commands: facts about the application, current settings, the
 * outcome of applying firewall rules and one probe result. They are plain values filled elsewhere,
 * and the field tables give them snake_case keys equal to the member names.
 */
#pragma once
// System information, the settings view, the firewall apply result and a probe answer.
#include <cstdint>
#include <optional>
#include <string>

#include "qrb/config/fields.hpp"

namespace qrb::ipc {

struct SystemInfo {
  std::string app_version;
  std::string platform;
  std::string base_dir;
  bool elevated = false;
  std::string secret_strength;  // "os_protected" or "weak_file"
  std::string default_kernel_version;
  // Optional, unlike default_kernel_version, because there may be no version to recommend.
  std::optional<std::string> recommended_kernel_version;
  bool kernel_download_enabled = false;
  std::uint64_t instance_count = 0;
  std::uint64_t running_count = 0;
};

// Plain values, since a view shows every setting; UpdateSettingsInput wraps the first three in
// optionals so that a patch can leave some alone. The remaining members have no counterpart in
// that patch.
struct SettingsView {
  bool auto_start = false;
  bool resume_on_launch = false;
  std::uint32_t log_retain_days = 0;
  std::string base_dir;
  std::string app_version;
  std::string platform;
  std::string default_kernel_version;
};

// Returning the script with the count lets the caller show exactly what was executed.
struct AclApplyResult {
  std::uint64_t applied = 0;  // firewall rules created
  std::string script;         // the script that was run
};

// Only the command table writes it (compact).
struct ProbeResult {
  // The tag from ProbeTarget, handed back so that answers can be matched to targets whatever order
  // they arrive in.
  std::string id;
  bool ok = false;
  // Starts at 0, so read it only together with ok: 0 in a failed result is no measurement.
  std::uint32_t latency_ms = 0;
};

}  // namespace qrb::ipc

QRB_FIELDS(qrb::ipc::SystemInfo, field("app_version", &qrb::ipc::SystemInfo::app_version),
           field("platform", &qrb::ipc::SystemInfo::platform),
           field("base_dir", &qrb::ipc::SystemInfo::base_dir),
           field("elevated", &qrb::ipc::SystemInfo::elevated),
           field("secret_strength", &qrb::ipc::SystemInfo::secret_strength),
           field("default_kernel_version", &qrb::ipc::SystemInfo::default_kernel_version),
           field("recommended_kernel_version", &qrb::ipc::SystemInfo::recommended_kernel_version),
           field("kernel_download_enabled", &qrb::ipc::SystemInfo::kernel_download_enabled),
           field("instance_count", &qrb::ipc::SystemInfo::instance_count),
           field("running_count", &qrb::ipc::SystemInfo::running_count));

// The patch spells these keys autoStart, resumeOnLaunch and logRetainDays, so a view cannot be
// returned as a patch without renaming.
QRB_FIELDS(qrb::ipc::SettingsView, field("auto_start", &qrb::ipc::SettingsView::auto_start),
           field("resume_on_launch", &qrb::ipc::SettingsView::resume_on_launch),
           field("log_retain_days", &qrb::ipc::SettingsView::log_retain_days),
           field("base_dir", &qrb::ipc::SettingsView::base_dir),
           field("app_version", &qrb::ipc::SettingsView::app_version),
           field("platform", &qrb::ipc::SettingsView::platform),
           field("default_kernel_version", &qrb::ipc::SettingsView::default_kernel_version));

QRB_FIELDS(qrb::ipc::AclApplyResult, field("applied", &qrb::ipc::AclApplyResult::applied),
           field("script", &qrb::ipc::AclApplyResult::script));

QRB_FIELDS(qrb::ipc::ProbeResult, field("id", &qrb::ipc::ProbeResult::id),
           field("ok", &qrb::ipc::ProbeResult::ok), field("latency_ms", &qrb::ipc::ProbeResult::latency_ms));
