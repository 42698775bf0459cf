/*
 * Defines what the instance commands answer with: a row that joins stored settings with live
 * status, and smaller results for preflight, sharing, logs and topology. InstanceDetail groups
 * metrics, topology and node data for one instance, reusing the metrics records and the
 * control-plane records. Field tables after the namespace set the JSON keys and the treatment of
 * empty values, which differs between members and is part of the contract with the interface.
 */
#pragma once
// The instance row most instance commands answer with, and the detail, log, preflight,
// share and topology results around it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/advanced_flags.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/config/instance_sections.hpp"
#include "qrb/ipc/api_metrics.hpp"
#include "qrb/ipc/api_status.hpp"
#include "qrb/rpc/records.hpp"

namespace qrb::ipc {

// Members up to advanced mirror the configuration; from status on they describe the current state
// or are computed for display. Editing goes through UpdateInstanceInput, whose keys are spelled
// differently.
struct InstanceView {
  std::string id;
  std::string name;
  config::InstanceKind kind = config::InstanceKind::Tun;
  std::string kernel_version;
  std::string network_name;
  std::optional<std::string> ipv4;
  bool dhcp = false;
  std::string hostname;
  config::ListenersSection listeners;
  // Structured entries, whereas the create and update inputs take peers as plain strings;
  // proxy_networks differs in the same way.
  std::vector<config::PeerEntry> peers;
  std::vector<config::ProxyNetwork> proxy_networks;
  std::optional<std::uint16_t> socks5_port;
  config::AdvancedFlags advanced;
  InstanceStatus status;
  std::optional<std::uint64_t> last_event_at_ms;
  std::string state_label;
  Health health = Health::Down;
  std::string health_label;
  // Tells only that a secret is there. The secret itself lives in the secret store and has no
  // member in this row.
  bool has_secret = false;
  std::optional<ProcessInfo> running;  // while a kernel process runs
  std::string dir;
  std::vector<std::string> subnet_conflicts_with;
};

// A preflight finding: the first three members of an error record.
struct PreflightIssue {
  std::string code;
  std::string message;
  std::string hint;
};

// ok starts false, so a result that was never filled in does not read as a pass.
struct PreflightResult {
  std::string id;
  bool ok = false;
  std::vector<PreflightIssue> issues;
};

// includes_secret travels with the link so that the interface can tell the user what passing it on
// would reveal.
struct ShareResult {
  std::string link;
  bool includes_secret = false;
};

// truncated lets the reader tell a partial list of lines from a complete one, which the lines
// alone cannot show.
struct LogTail {
  std::string path;
  std::vector<std::string> lines;
  bool truncated = false;
};

// Carries both the change (diff) and the peer list, so a reader can show the present state without
// having kept an earlier one.
struct TopologyView {
  std::string id;
  rpc::TopologyDiff diff;
  std::vector<rpc::TopologyPeer> peers;
};

// Metrics and topology are always present, if need be with empty lists; only node may be missing.
// Both parts repeat the instance id, and the detail has none of its own.
struct InstanceDetail {
  MetricsView metrics;
  TopologyView topology;
  std::optional<rpc::NodeInfo> node;  // null when the node could not be read
};

}  // namespace qrb::ipc

// kOmitEmpty on subnet_conflicts_with leaves the key out when the list is empty, so a reader must
// take a missing key as "no conflicts".
QRB_FIELDS(qrb::ipc::InstanceView, field("id", &qrb::ipc::InstanceView::id),
           field("name", &qrb::ipc::InstanceView::name), field("kind", &qrb::ipc::InstanceView::kind),
           field("kernel_version", &qrb::ipc::InstanceView::kernel_version),
           field("network_name", &qrb::ipc::InstanceView::network_name),
           field("ipv4", &qrb::ipc::InstanceView::ipv4), field("dhcp", &qrb::ipc::InstanceView::dhcp),
           field("hostname", &qrb::ipc::InstanceView::hostname),
           field("listeners", &qrb::ipc::InstanceView::listeners),
           field("peers", &qrb::ipc::InstanceView::peers),
           field("proxy_networks", &qrb::ipc::InstanceView::proxy_networks),
           field("socks5_port", &qrb::ipc::InstanceView::socks5_port),
           field("advanced", &qrb::ipc::InstanceView::advanced),
           field("status", &qrb::ipc::InstanceView::status),
           field("last_event_at_ms", &qrb::ipc::InstanceView::last_event_at_ms),
           field("state_label", &qrb::ipc::InstanceView::state_label),
           field("health", &qrb::ipc::InstanceView::health),
           field("health_label", &qrb::ipc::InstanceView::health_label),
           field("has_secret", &qrb::ipc::InstanceView::has_secret),
           field("running", &qrb::ipc::InstanceView::running), field("dir", &qrb::ipc::InstanceView::dir),
           field("subnet_conflicts_with", &qrb::ipc::InstanceView::subnet_conflicts_with, kOmitEmpty));

QRB_FIELDS(qrb::ipc::PreflightIssue, field("code", &qrb::ipc::PreflightIssue::code),
           field("message", &qrb::ipc::PreflightIssue::message),
           field("hint", &qrb::ipc::PreflightIssue::hint));

QRB_FIELDS(qrb::ipc::PreflightResult, field("id", &qrb::ipc::PreflightResult::id),
           field("ok", &qrb::ipc::PreflightResult::ok), field("issues", &qrb::ipc::PreflightResult::issues));

QRB_FIELDS(qrb::ipc::ShareResult, field("link", &qrb::ipc::ShareResult::link),
           field("includes_secret", &qrb::ipc::ShareResult::includes_secret));

QRB_FIELDS(qrb::ipc::LogTail, field("path", &qrb::ipc::LogTail::path),
           field("lines", &qrb::ipc::LogTail::lines), field("truncated", &qrb::ipc::LogTail::truncated));

QRB_FIELDS(qrb::ipc::TopologyView, field("id", &qrb::ipc::TopologyView::id),
           field("diff", &qrb::ipc::TopologyView::diff), field("peers", &qrb::ipc::TopologyView::peers));

// kJsonNull keeps the "node" key in the answer with the value null, so a reader can test the value
// without checking for the key.
QRB_FIELDS(qrb::ipc::InstanceDetail, field("metrics", &qrb::ipc::InstanceDetail::metrics),
           field("topology", &qrb::ipc::InstanceDetail::topology),
           field("node", &qrb::ipc::InstanceDetail::node, kJsonNull));
