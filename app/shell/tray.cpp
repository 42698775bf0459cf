#include "tray.hpp"

#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cstdio>

#include "qrb/appcore/tray_action.hpp"
#include "qrb/ipc/instance_ops.hpp"
#include "qrb/platform/background.hpp"

namespace qrb::shell {

void TrayWake::ask() {
  {
    std::lock_guard lk(mu_);
    due_ = true;
  }
  cv_.notify_all();
}

bool TrayWake::wait(std::int64_t ms) {
  std::unique_lock lk(mu_);
  cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stopping_ || due_; });
  due_ = false;
  return !stopping_;
}

void TrayWake::stop() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
}

Tray::Tray(std::shared_ptr<ipc::SharedBackend> backend, TrayHooks hooks, std::shared_ptr<TrayWake> wake,
           QObject* parent)
    : QObject(parent), backend_(std::move(backend)), hooks_(std::move(hooks)), wake_(std::move(wake)) {}

Tray::~Tray() {
  wake_->stop();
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
  menu_ = std::make_unique<QMenu>();
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) hooks_.show_main_window();
  });
  icon_->show();
  refresh();
  // Asleep until a refresh is asked for, or now and then in case a change came another way.
  loop_ = std::thread([this] {
    while (wake_->wait(appcore::kTrayQuietRefreshMs)) platform::run_caught("托盘刷新", [this] { refresh(); });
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

void Tray::apply(const appcore::TrayMenu& model) {
  if (!icon_) return;
  const bool hidden = !(hooks_.window_visible && hooks_.window_visible());
  icon_->setToolTip(QString::fromStdString(appcore::tray_tooltip(model.attention, model.running, hidden)));
  sync_items(model);
}

namespace {

// What an item stands for across refreshes: an instance's row stays that instance's row when
// its verb changes, a separator is known by its place among the separators.
QString item_key(const appcore::TrayItem& item, int separators_before) {
  if (item.separator()) return QStringLiteral("separator:%1").arg(separators_before);
  if (auto action = appcore::parse_tray_menu_id(item.id))
    return QStringLiteral("instance:") + QString::fromStdString(action->instance_id);
  return QString::fromStdString(item.id);
}

constexpr const char* kKeyProperty = "trayKey";

}  // namespace

// The items are changed where they stand, never the menu replaced: a panel showing the menu
// keeps it open with the new texts, and an item that stays keeps its place under the pointer.
void Tray::sync_items(const appcore::TrayMenu& model) {
  std::vector<QString> keys;
  int separators = 0;
  for (const auto& item : model.items) {
    keys.push_back(item_key(item, separators));
    if (item.separator()) ++separators;
  }
  for (QAction* a : menu_->actions()) {
    if (std::find(keys.begin(), keys.end(), a->property(kKeyProperty).toString()) != keys.end()) continue;
    menu_->removeAction(a);
    a->deleteLater();
  }
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    const auto& item = model.items[i];
    const auto actions = menu_->actions();
    QAction* here =
        i < static_cast<std::size_t>(actions.size()) ? actions[static_cast<qsizetype>(i)] : nullptr;
    QAction* action = nullptr;
    for (QAction* a : actions)
      if (a->property(kKeyProperty).toString() == keys[i]) action = a;
    if (!action) {
      action = new QAction(menu_.get());
      action->setProperty(kKeyProperty, keys[i]);
      action->setSeparator(item.separator());
      connect(action, &QAction::triggered, this, [this, action] { on_item(action->objectName()); });
      menu_->insertAction(here, action);
    } else if (action != here) {
      // Only a renamed instance moves.
      menu_->removeAction(action);
      menu_->insertAction(here, action);
    }
    if (item.separator()) continue;
    action->setObjectName(QString::fromStdString(item.id));
    action->setText(QString::fromStdString(item.text));
    action->setEnabled(item.enabled);
  }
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
  auto r = appcore::run_tray_action(*backend_, a);
  if (!r)
    std::fprintf(stderr, "托盘%s实例失败：%s\n", start ? "启动" : "停止", r.error().to_string().c_str());
  refresh();
  if (start && !r) hooks_.show_main_window();
}

}  // namespace qrb::shell
