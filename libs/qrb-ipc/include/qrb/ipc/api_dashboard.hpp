/*
 * Shapes the dashboard answer as one tree: a summary holds the instance rows, the totals, the
 * sampling counts and the recent events, and the field tables after the namespace give each part
 * its JSON keys. The records only hold data. Nothing here derives totals from rows or labels from
 * states, so the code that fills a summary has to keep them in step. Rate is nested inside a row
 * but spread into two plain members in the totals.
 */
#pragma once
// The dashboard summary: one row per instance, totals, how the figures were gathered, and
// the newest events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/api_error.hpp"
#include "qrb/config/fields.hpp"
#include "qrb/config/instance_config.hpp"
#include "qrb/ipc/api_metrics.hpp"
#include "qrb/ipc/api_status.hpp"
#include "qrb/ipc/event_stream.hpp"

namespace qrb::ipc {

// A fresh row describes an instance without figures: state Created, health Down, no traffic source
// and has_data false. A row can therefore be written before any sample exists.
struct DashboardRow {
  std::string id;
  std::string name;
  config::InstanceKind kind = config::InstanceKind::Tun;
  InstanceState state = InstanceState::Created;
  // Text kept beside the enum value; nothing links the two, so whoever changes state must set this
  // as well. The same holds for health and health_label.
  std::string state_label;
  Health health = Health::Down;
  std::string health_label;
  std::string network_name;
  std::optional<std::string> ipv4;
  // Absent means no port to show, which stays distinct from the number 0.
  std::optional<std::uint16_t> socks5_port;
  std::uint64_t online = 0;
  std::uint64_t p2p = 0;
  std::uint64_t relay = 0;
  std::uint64_t unknown = 0;
  // Both directions start at 0, so a zero rate alone does not tell a quiet instance from one
  // without figures; traffic_source None marks the latter.
  Rate rate;
  // Optional because an average over no readings has no value; 0.0 would read as a measured
  // latency.
  std::optional<double> avg_latency_ms;
  TrafficSource traffic_source = TrafficSource::None;
  std::string since;
  // Absent when there is no event time to give, where a 0 would look like a real time stamp.
  std::optional<std::uint64_t> last_event_at_ms;
  std::uint32_t restart_count = 0;
  // Holds a kind from the shared error enum and no message text; empty when there is no fault to
  // report.
  std::optional<config::ErrorKind> fault;
  std::uint64_t conflict_count = 0;
  // An age in milliseconds, unlike last_event_at_ms, which is a point in time.
  std::uint64_t stale_ms = 0;
  bool has_data = false;
};

// All counters start at 0, so a summary with no instances is already complete without special
// handling.
struct DashboardTotals {
  std::uint64_t instances = 0;
  std::uint64_t running = 0;
  std::uint64_t idle = 0;
  std::uint64_t faulted = 0;
  std::uint64_t degraded = 0;
  std::uint64_t online = 0;
  std::uint64_t p2p = 0;
  std::uint64_t relay = 0;
  std::uint64_t unknown = 0;
  // Held flat and not as a Rate, so the interface reads totals.tx_bps here but rate.tx_bps in a
  // row.
  std::uint64_t tx_bps = 0;
  std::uint64_t rx_bps = 0;
  std::optional<double> avg_latency_ms;
  std::uint64_t estimated = 0;
  std::uint64_t conflicts = 0;
};

// Row counts by how each row's figures were obtained; `fast` is the command's argument.
struct DashboardSampling {
  std::uint64_t sampled = 0;
  std::uint64_t cached = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;
  bool fast = false;
};

// The parts are held by value, so one summary owns its whole answer and can be written out without
// reaching back into the runtime.
struct DashboardSummary {
  std::uint64_t generated_at_ms = 0;
  std::vector<DashboardRow> instances;
  DashboardTotals totals;
  DashboardSampling sampling;
  std::vector<TimelineEntry> recent;
  std::uint64_t orphan_events = 0;
};

}  // namespace qrb::ipc

// Wire keys equal the member names here. A member added to the struct also needs an entry in this
// table, since the table is what the codec works from.
QRB_FIELDS(qrb::ipc::DashboardRow, field("id", &qrb::ipc::DashboardRow::id),
           field("name", &qrb::ipc::DashboardRow::name), field("kind", &qrb::ipc::DashboardRow::kind),
           field("state", &qrb::ipc::DashboardRow::state),
           field("state_label", &qrb::ipc::DashboardRow::state_label),
           field("health", &qrb::ipc::DashboardRow::health),
           field("health_label", &qrb::ipc::DashboardRow::health_label),
           field("network_name", &qrb::ipc::DashboardRow::network_name),
           field("ipv4", &qrb::ipc::DashboardRow::ipv4),
           field("socks5_port", &qrb::ipc::DashboardRow::socks5_port),
           field("online", &qrb::ipc::DashboardRow::online), field("p2p", &qrb::ipc::DashboardRow::p2p),
           field("relay", &qrb::ipc::DashboardRow::relay), field("unknown", &qrb::ipc::DashboardRow::unknown),
           field("rate", &qrb::ipc::DashboardRow::rate),
           field("avg_latency_ms", &qrb::ipc::DashboardRow::avg_latency_ms),
           field("traffic_source", &qrb::ipc::DashboardRow::traffic_source),
           field("since", &qrb::ipc::DashboardRow::since),
           field("last_event_at_ms", &qrb::ipc::DashboardRow::last_event_at_ms),
           field("restart_count", &qrb::ipc::DashboardRow::restart_count),
           field("fault", &qrb::ipc::DashboardRow::fault),
           field("conflict_count", &qrb::ipc::DashboardRow::conflict_count),
           field("stale_ms", &qrb::ipc::DashboardRow::stale_ms),
           field("has_data", &qrb::ipc::DashboardRow::has_data));

QRB_FIELDS(qrb::ipc::DashboardTotals, field("instances", &qrb::ipc::DashboardTotals::instances),
           field("running", &qrb::ipc::DashboardTotals::running),
           field("idle", &qrb::ipc::DashboardTotals::idle),
           field("faulted", &qrb::ipc::DashboardTotals::faulted),
           field("degraded", &qrb::ipc::DashboardTotals::degraded),
           field("online", &qrb::ipc::DashboardTotals::online), field("p2p", &qrb::ipc::DashboardTotals::p2p),
           field("relay", &qrb::ipc::DashboardTotals::relay),
           field("unknown", &qrb::ipc::DashboardTotals::unknown),
           field("tx_bps", &qrb::ipc::DashboardTotals::tx_bps),
           field("rx_bps", &qrb::ipc::DashboardTotals::rx_bps),
           field("avg_latency_ms", &qrb::ipc::DashboardTotals::avg_latency_ms),
           field("estimated", &qrb::ipc::DashboardTotals::estimated),
           field("conflicts", &qrb::ipc::DashboardTotals::conflicts));

QRB_FIELDS(qrb::ipc::DashboardSampling, field("sampled", &qrb::ipc::DashboardSampling::sampled),
           field("cached", &qrb::ipc::DashboardSampling::cached),
           field("failed", &qrb::ipc::DashboardSampling::failed),
           field("skipped", &qrb::ipc::DashboardSampling::skipped),
           field("fast", &qrb::ipc::DashboardSampling::fast));

// The nested records are written through their own field tables, so a change to DashboardRow or
// DashboardTotals changes this answer too.
QRB_FIELDS(qrb::ipc::DashboardSummary, field("generated_at_ms", &qrb::ipc::DashboardSummary::generated_at_ms),
           field("instances", &qrb::ipc::DashboardSummary::instances),
           field("totals", &qrb::ipc::DashboardSummary::totals),
           field("sampling", &qrb::ipc::DashboardSummary::sampling),
           field("recent", &qrb::ipc::DashboardSummary::recent),
           field("orphan_events", &qrb::ipc::DashboardSummary::orphan_events));
