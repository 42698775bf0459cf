#include "desktop_notifier.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace qrb::shell {

std::optional<std::string> show_desktop_notification(const appcore::NotificationText& text) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return bus.lastError().message().toStdString() + " (no session bus)";
  auto call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QStringLiteral("Quorbel") << 0u << QString() << QString::fromStdString(text.title)
       << QString::fromStdString(text.body) << QStringList() << QVariantMap() << -1;
  auto reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() == QDBusMessage::ErrorMessage) return reply.errorMessage().toStdString();
  return std::nullopt;
}

}  // namespace qrb::shell
