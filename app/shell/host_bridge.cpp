#include "host_bridge.hpp"

#include <QMetaObject>
#include <QPointer>
#include <memory>

#include "qrb/appcore/call_routing.hpp"
#include "qrb/commands/command_table.hpp"
#include "qrb/config/json_text.hpp"
#include "qrb/platform/background.hpp"

namespace qrb::shell {

HostBridge::HostBridge(const context::PermissionTable& permissions, std::function<bool()> page_is_local,
                       QObject* parent)
    : QObject(parent), permissions_(permissions), page_is_local_(std::move(page_is_local)) {
  pool_.setMaxThreadCount(4);
  pool_.setExpiryTimeout(30'000);
}

HostBridge::~HostBridge() { pool_.waitForDone(); }

void HostBridge::add_plugin(const std::string& name, PluginHandler handler, bool blocking) {
  plugins_[name] = {std::move(handler), blocking};
}

Settle HostBridge::settler(int request_id) {
  QPointer<HostBridge> self(this);
  auto once = std::make_shared<std::atomic<bool>>(false);
  return [self, request_id, once](BridgeReply r) {
    if (once->exchange(true) || !self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, request_id, r = std::move(r)] {
          if (self) Q_EMIT self->settled(request_id, r.ok, QString::fromStdString(r.json));
        },
        Qt::QueuedConnection);
  };
}

void HostBridge::emit_event(const std::string& name, const std::string& payload_json) {
  QPointer<HostBridge> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, n = QString::fromStdString(name), p = QString::fromStdString(payload_json)] {
        if (self) Q_EMIT self->event(n, p);
      },
      Qt::QueuedConnection);
}

void HostBridge::call(const QString& kind, const QString& name, const QString& argsJson, int requestId) {
  auto settle = settler(requestId);
  const std::string k = kind.toStdString(), n = name.toStdString(), args = argsJson.toStdString();
  auto route = appcore::route_call(permissions_, k, n, args, page_is_local_ && page_is_local_());
  switch (route.kind) {
    case appcore::CallRoute::Kind::Refused:
      settle({false, route.refusal_json});
      return;
    case appcore::CallRoute::Kind::Program:
      // Commands run off the GUI thread so a slow one never freezes the window.
      pool_.start([this, n, args, settle] {
        std::string reason;
        const bool ran = platform::run_caught(
            "命令 " + n + " ",
            [&] {
              if (!program_ || !program_(n, args.empty() ? std::string("{}") : args, settle))
                settle({false, config::json_string(commands::command_not_found_text(n))});
            },
            &reason);
        if (!ran) settle({false, config::json_string(n + ": " + reason)});
      });
      return;
    case appcore::CallRoute::Kind::Plugin: {
      auto it = plugins_.find(n);
      if (it == plugins_.end()) {
        settle({false, config::json_string(n + " is not available in this window")});
        return;
      }
      auto handler = it->second.first;
      if (it->second.second)
        pool_.start([handler, n, args, settle] {
          // A settled request stays settled: this answers only one the handler left open.
          std::string reason;
          if (!platform::run_caught(
                  n + " ", [&] { handler(args, settle); }, &reason))
            settle({false, config::json_string(n + ": " + reason)});
        });
      else
        handler(args, settle);
      return;
    }
  }
}

}  // namespace qrb::shell
