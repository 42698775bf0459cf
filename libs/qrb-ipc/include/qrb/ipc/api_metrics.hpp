#pragma once
// Traffic samples of an instance, the rate over them, and the metrics view and event.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qrb/config/fields.hpp"
#include "qrb/instance/instance_supervision.hpp"

namespace qrb::ipc {

// Where the traffic figures came from: the kernel's statistics, the sum over its peers, or
// nowhere (the runtime's poll decides it).
using instance::TrafficSource;

struct MetricSample {
  std::uint64_t at_ms = 0;
  std::uint64_t tx_bytes = 0;  // counters as the control plane reports them
  std::uint64_t rx_bytes = 0;
  std::optional<double> latency_ms;
  friend bool operator==(const MetricSample&, const MetricSample&) = default;
};

struct Rate {
  std::uint64_t tx_bps = 0;
  std::uint64_t rx_bps = 0;
  friend bool operator==(const Rate&, const Rate&) = default;
};

struct MetricsView {
  std::string id;
  std::uint64_t capacity = 0;
  std::vector<MetricSample> samples;  // oldest first
  Rate rate;
  std::optional<double> avg_latency_ms;
  TrafficSource traffic_source = TrafficSource::None;
};

// The payload of the metrics event; only ever written compact.
struct MetricsTick {
  std::string id;
  MetricSample tick;
  Rate rate;
  std::optional<double> avg_latency_ms;
  TrafficSource traffic_source = TrafficSource::None;
};

}  // namespace qrb::ipc

QRB_FIELDS(qrb::ipc::MetricSample, field("at_ms", &qrb::ipc::MetricSample::at_ms),
           field("tx_bytes", &qrb::ipc::MetricSample::tx_bytes),
           field("rx_bytes", &qrb::ipc::MetricSample::rx_bytes),
           field("latency_ms", &qrb::ipc::MetricSample::latency_ms));

QRB_FIELDS(qrb::ipc::Rate, field("tx_bps", &qrb::ipc::Rate::tx_bps),
           field("rx_bps", &qrb::ipc::Rate::rx_bps));

QRB_FIELDS(qrb::ipc::MetricsView, field("id", &qrb::ipc::MetricsView::id),
           field("capacity", &qrb::ipc::MetricsView::capacity),
           field("samples", &qrb::ipc::MetricsView::samples), field("rate", &qrb::ipc::MetricsView::rate),
           field("avg_latency_ms", &qrb::ipc::MetricsView::avg_latency_ms),
           field("traffic_source", &qrb::ipc::MetricsView::traffic_source));

QRB_FIELDS(qrb::ipc::MetricsTick, field("id", &qrb::ipc::MetricsTick::id),
           field("tick", &qrb::ipc::MetricsTick::tick), field("rate", &qrb::ipc::MetricsTick::rate),
           field("avg_latency_ms", &qrb::ipc::MetricsTick::avg_latency_ms),
           field("traffic_source", &qrb::ipc::MetricsTick::traffic_source));
