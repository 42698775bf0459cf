#include "tray.hpp"

#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <cstdio>

#include "qrb/ipc/instance_ops.hpp"

namespace qrb::shell {

Tray::Tray(std::shared_ptr<ipc::SharedBackend> backend, TrayHooks hooks, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), hooks_(std::move(hooks)) {}

Tray::~Tray() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (loop_.joinable()) loop_.join();
  // A start or stop still running uses this tray and its hooks: it finishes first.
  actions_.join_all();
}

bool Tray::start(const QIcon& icon, std::string& error) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    error = "系统没有可用的托盘区";
    return false;
  }
  icon_ = std::make_unique<QSystemTrayIcon>();
  icon_->setObjectName(QStringLiteral("main"));
  if (icon.isNull())
    std::fprintf(stderr, "托盘：没有可用的窗口图标，托盘位置会显示为空白\n");
  else
    icon_->setIcon(icon);
  icon_->setToolTip(
      QString::fromUtf8(appcore::kTrayDefaultTooltip.data(), appcore::kTrayDefaultTooltip.size()));
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) hooks_.show_main_window();
  });
  icon_->show();
  refresh();
  loop_ = std::thread([this] {
    std::unique_lock lk(mu_);
    while (!cv_.wait_for(lk, std::chrono::seconds(2), [this] { return stopping_; })) {
      lk.unlock();
      refresh();
      lk.lock();
    }
  });
  return true;
}

void Tray::refresh() {
  std::vector<appcore::TrayEntry> entries;
  if (backend_) {
    auto list = ipc::list_instances(*backend_);
    if (list)
      for (const auto& v : *list)
        entries.push_back({v.id, v.name, v.running.has_value(), v.status.fault.has_value()});
  }
  auto menu = appcore::build_tray_menu(entries);
  QPointer<Tray> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, menu = std::move(menu)] {
        if (self) self->apply(menu);
      },
      Qt::QueuedConnection);
}

bool Tray::menu_open() const {
  if (!menu_) return false;
  if (menu_->isVisible()) return true;
  // A panel that draws the menu itself only says when it opens and closes it; one that never
  // says "closed" must not hold the menu back for good.
  return opened_at_ && std::chrono::steady_clock::now() - *opened_at_ < kMenuOpenAtMost;
}

void Tray::apply(const appcore::TrayMenu& model) {
  if (!icon_) return;
  const bool hidden = !(hooks_.window_visible && hooks_.window_visible());
  icon_->setToolTip(QString::fromStdString(appcore::tray_tooltip(model.attention, model.running, hidden)));
  // Replacing the menu under the user's pointer would close it (or leave the panel showing
  // items that no longer exist): an open menu stays, and the newest refresh follows its closing.
  if (menu_open()) {
    pending_ = model;
    return;
  }
  pending_.reset();
  auto menu = std::make_unique<QMenu>();
  connect(menu.get(), &QMenu::aboutToShow, this, [this] { opened_at_ = std::chrono::steady_clock::now(); });
  connect(menu.get(), &QMenu::aboutToHide, this, [this] {
    opened_at_.reset();
    // Not from inside the closing menu's own signal: it is deleted by the rebuild.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!pending_) return;
          auto latest = std::move(*pending_);
          pending_.reset();
          apply(latest);
        },
        Qt::QueuedConnection);
  });
  for (const auto& item : model.items) {
    if (item.separator()) {
      menu->addSeparator();
      continue;
    }
    auto* action = menu->addAction(QString::fromStdString(item.text));
    action->setObjectName(QString::fromStdString(item.id));
    action->setEnabled(item.enabled);
    const auto id = QString::fromStdString(item.id);
    connect(action, &QAction::triggered, this, [this, id] { on_item(id); });
  }
  icon_->setContextMenu(menu.get());
  menu_ = std::move(menu);
  opened_at_.reset();
}

void Tray::on_item(const QString& id) {
  if (id == QLatin1String("show")) return hooks_.show_main_window();
  if (id == QLatin1String("quit")) return hooks_.request_quit();
  auto action = appcore::parse_tray_menu_id(id.toStdString());
  if (!action || !backend_) return;
  // A kernel may take its time to start or stop; the tray stays responsive meanwhile.
  try {
    actions_.start([this, a = *action] { run_action(a); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "托盘操作未能开始：%s\n", e.what());
  }
}

void Tray::run_action(const appcore::TrayAction& a) {
  const bool start = a.verb == "start";
  auto r =
      start ? ipc::start_instance(*backend_, a.instance_id) : ipc::stop_instance(*backend_, a.instance_id);
  if (!r)
    std::fprintf(stderr, "托盘%s实例失败：%s\n", start ? "启动" : "停止", r.error().to_string().c_str());
  refresh();
  if (start && !r) hooks_.show_main_window();
}

}  // namespace qrb::shell
