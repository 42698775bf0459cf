#include "shell.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "asset_scheme.hpp"
#include "bridge_sink.hpp"
#include "host_bridge.hpp"
#include "main_window.hpp"
#include "qrb/appcore/call_routing.hpp"
#include "qrb/appcore/home_owner.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/config/json_text.hpp"
#include "qrb/ipc/backend_lifecycle.hpp"
#include "qrb/platform/background.hpp"
#include "qrb/platform/own_program.hpp"
#include "shell_hooks.hpp"
#include "single_instance.hpp"
#include "tray.hpp"

namespace qrb::shell {

namespace {

constexpr const char* kCloseAskEvent = "quorbel://close-ask";
constexpr const char* kCloseAskHook = "window.__quorbelOnCloseAsk && window.__quorbelOnCloseAsk();";

QString read_resource(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// A member of a request's arguments, when they are an object that has it.
const config::JsonValue* member(const Result<config::JsonValue, std::string>& args, const char* key) {
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

}  // namespace

Shell::Shell(const context::AppContext& ctx, std::shared_ptr<ipc::SharedBackend> backend,
             appcore::AppLog& log, SingleInstance& guard)
    : ctx_(ctx),
      backend_(std::move(backend)),
      home_(backend_->lock()->home()),
      log_(log),
      guard_(guard),
      exit_(backend_, [this](int code) { exit_app(code); }) {
  // The page's storage (its theme) survives restarts in a named profile of its own.
  profile_ = new QWebEngineProfile(QStringLiteral("quorbel"), this);
  scheme_ = new AssetScheme(ctx_, this);
  profile_->installUrlSchemeHandler(QByteArray(context::kAssetScheme.data(), context::kAssetScheme.size()),
                                    scheme_);

  window_ = new MainWindow(ctx_.main_window(), profile_);
  auto* page = window_->page();
  bridge_ = new HostBridge(
      ctx_.permissions, [page] { return page->is_local(); }, this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("quorbelHost"), bridge_);
  page->setWebChannel(channel_, QWebEngineScript::MainWorld);

  QWebEngineScript boot;
  boot.setName(QStringLiteral("quorbel-host"));
  boot.setInjectionPoint(QWebEngineScript::DocumentCreation);
  boot.setWorldId(QWebEngineScript::MainWorld);
  boot.setRunsOnSubFrames(false);
  boot.setSourceCode(read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
                     read_resource(QStringLiteral(":/quorbel/bootstrap.js")));
  page->scripts().insert(boot);

  std::error_code no_program;
  // An update fetch under way must not hold the exit: it is cancelled when the program goes.
  updater_ = std::make_unique<appcore::Updater>(
      ctx_.updater, ctx_.version, platform::own_program(no_program),
      [this](const std::string& url) { return appcore::curl_https_fetch_until(url, exit_.leaving()); });
  install_plugins();

  hooks_ = std::make_unique<QtShellHooks>(*this);
  commands_ = std::make_unique<commands::CommandTable>(*hooks_);
  commands_->manage(backend_);
  bridge_->set_program_invoke([this](std::string_view name, std::string_view args, Settle settle) {
    const bool changes_tray = appcore::command_changes_tray(name);
    return commands_->invoke(commands::Request{name, args}, [this, settle, changes_tray](commands::Reply r) {
      settle({r.ok, std::move(r.json)});
      if (changes_tray) refresh_tray_soon();
    });
  });
}

Shell::~Shell() {
  // An exit under way finishes before anything it uses goes; then the resume ends. The collector
  // and the tray read the backend and write to the window: they stop first.
  exit_.finish();
  // However the event loop ended, what ran is recorded before the instances end with us (a
  // no-op after an exit path wrote it).
  platform::run_caught("退出前保存运行快照", [&] { ipc::take_exit_snapshot(*backend_); });
  collector_.reset();
  tray_.reset();
  // The bridge's workers may still hold a command; they finish (an update fetch cancelled)
  // before the table goes.
  exit_.set_leaving();
  delete bridge_;
  bridge_ = nullptr;
  commands_.reset();
  // The page goes before its profile (a child of this object, deleted after this body).
  delete window_;
  window_ = nullptr;
}

void Shell::install_plugins() {
  bridge_->add_plugin(
      "event|emit",
      [this](std::string_view args, Settle settle) {
        const auto j = config::parse_json(args);
        const auto* event = member(j, "event");
        if (!event || !event->is_string() || event->get_ref<const std::string&>().empty())
          return settle({false, config::json_string("invalid args for command event|emit: event")});
        const auto* payload = member(j, "payload");
        bridge_->emit_event(event->get<std::string>(), payload ? config::dump_json(*payload) : "null");
        settle({true, "null"});
      },
      false);
  // The window follows the system's theme; the page's own styles carry the choice.
  bridge_->add_plugin(
      "window|set_theme",
      [](std::string_view, Settle settle) {
        settle({true, "null"});
      },
      false);
  // The page asks for the tray icon by its id before it offers hiding to the tray.
  bridge_->add_plugin(
      "tray|get_by_id",
      [this](std::string_view args, Settle settle) {
        const auto j = config::parse_json(args);
        const auto* id = member(j, "id");
        if (!id || !id->is_string())
          return settle({false, config::json_string("invalid args for command tray|get_by_id: id")});
        const bool shown = has_tray_.load() && id->get_ref<const std::string&>() == "main";
        settle({true, shown ? config::json_string("main") : "null"});
      },
      false);
  bridge_->add_plugin(
      "updater|check",
      [this](std::string_view, Settle settle) {
        auto r = updater_->check();
        if (!r) return settle({false, config::json_string(r.error())});
        if (!*r) return settle({true, "null"});
        settle({true, appcore::update_offer_json(**r)});
      },
      true);
  bridge_->add_plugin(
      "updater|download_and_install",
      [this](std::string_view args, Settle settle) {
        const auto j = config::parse_json(args);
        const auto* version = member(j, "version");
        if (!version || !version->is_string())
          return settle(
              {false, config::json_string("invalid args for command updater|download_and_install: version")});
        auto r = updater_->download_and_install(version->get<std::string>());
        if (!r) return settle({false, config::json_string(r.error())});
        settle({true, "null"});
      },
      true);
}

void Shell::setup() {
  exit_.clear_exit_flag();
  auto started = ipc::start_collector(
      *backend_, ipc::kCollectorIntervalMs, ipc::kCollectorWindowMs,
      std::make_shared<BridgeSink>(
          *bridge_, throttle_, [w = window_] { return w->in_front(); }, [this] { refresh_tray_soon(); }));
  if (started) {
    collector_.emplace(std::move(*started));
  } else {
    const auto text = "采集线程启动失败：" + started.error();
    log_.line("ERROR", text);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  tray_ = std::make_unique<Tray>(backend_,
                                 TrayHooks{[this] { show_main_window(); }, [this] { request_quit(); },
                                           [this] { return window_->isVisible(); }},
                                 tray_wake_, nullptr);
  std::string tray_error;
  if (!tray_->start(QApplication::windowIcon(), tray_error)) {
    std::fprintf(stderr, "托盘初始化失败：%s\n", tray_error.c_str());
    tray_.reset();
  }
  has_tray_ = tray_ != nullptr;
  window_->set_close_handler([this] { return on_close_request(); });
  guard_.on_second_launch([this](QStringList, QString) { show_main_window(); });
  window_->view()->setUrl(QUrl(QString::fromStdString(ctx_.main_window().start_url)));
  window_->show();
  // The instances of the last run start behind the window; each shows up as it starts.
  auto resume = ipc::start_resume(backend_);
  if (resume) {
    exit_.set_resume(std::move(*resume));
  } else {
    const auto text = "恢复线程启动失败：" + resume.error();
    log_.line("ERROR", text);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

bool Shell::on_close_request() {
  if (exit_.exit_flag()) return false;
  bridge_->emit_event(kCloseAskEvent, "null");
  window_->page()->runJavaScript(QString::fromLatin1(kCloseAskHook));
  return true;
}

void Shell::on_gui(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void Shell::refresh_tray() {
  if (tray_) tray_->refresh();
}

void Shell::refresh_tray_soon() {
  // From the collector's and the commands' threads, whether the tray is there yet or still.
  tray_wake_->ask();
}

void Shell::show_main_window() {
  on_gui([this] {
    window_->show_forward();
    refresh_tray();
  });
}

void Shell::hide_main_window() {
  on_gui([this] {
    // Without a tray icon a hidden window could not be found again: it goes to the task bar.
    if (!tray_) return window_->showMinimized();
    window_->hide();
    refresh_tray();
  });
}

void Shell::exit_app(int code) {
  // An elevated copy leaves the user's home folder writable for the next unelevated run.
  appcore::give_home_to_owner(home_);
  if (!QMetaObject::invokeMethod(
          qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection))
    std::_Exit(code);
}

void Shell::request_quit() {
  if (auto started = exit_.quit(); !started) {
    const auto text = "退出线程启动失败：" + started.error();
    log_.line("ERROR", text);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void Shell::delayed_exit() {
  if (auto started = exit_.exit_leaving_kernels(std::chrono::milliseconds(300)); !started) {
    const auto text = "退出线程启动失败：" + started.error();
    log_.line("ERROR", text);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

}  // namespace qrb::shell
