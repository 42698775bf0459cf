#pragma once
// The one object the page reaches over the web channel. JSON travels as text both ways, so
// 64-bit integers, null versus absent and key order arrive as the backend wrote them.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "qrb/context/permissions.hpp"

namespace qrb::shell {

struct BridgeReply {
  bool ok = false;
  std::string json;
};

using Settle = std::function<void(BridgeReply)>;

class HostBridge : public QObject {
  Q_OBJECT

 public:
  // Runs a program command and settles it once; false when the name is unknown.
  using ProgramInvoke = std::function<bool(std::string_view name, std::string_view args_json, Settle)>;
  using PluginHandler = std::function<void(std::string_view args_json, Settle)>;

  HostBridge(const context::PermissionTable& permissions, std::function<bool()> page_is_local,
             QObject* parent);
  ~HostBridge() override;

  void set_program_invoke(ProgramInvoke invoke) { program_ = std::move(invoke); }
  // `blocking` handlers run on the worker pool, the others on the GUI thread.
  void add_plugin(const std::string& name, PluginHandler handler, bool blocking);

  // Callable from any thread; events reach the page in the order they were emitted.
  void emit_event(const std::string& name, const std::string& payload_json);

 public Q_SLOTS:
  void call(const QString& kind, const QString& name, const QString& argsJson, int requestId);

 Q_SIGNALS:
  void settled(int requestId, bool ok, const QString& json);
  void event(const QString& name, const QString& payloadJson);

 private:
  Settle settler(int request_id);

  const context::PermissionTable& permissions_;
  std::function<bool()> page_is_local_;
  ProgramInvoke program_;
  std::map<std::string, std::pair<PluginHandler, bool>> plugins_;
  QThreadPool pool_;
};

}  // namespace qrb::shell
