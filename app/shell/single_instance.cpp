#include "single_instance.hpp"

#include <unistd.h>

#include <QDataStream>
#include <QFile>
#include <QLocalSocket>

namespace qrb::shell {

QString SingleInstance::server_name() const {
  // Inside the served user's private folder, so no other user can take or answer the name.
  if (auto socket = appcore::guard_socket(user_)) return QString::fromStdString(socket->string());
  return QStringLiteral("quorbel-instance-%1").arg(user_.uid);
}

SingleInstance::SingleInstance(appcore::ServedUser user, QObject* parent) : QObject(parent), user_(user) {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (auto* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        QDataStream in(socket);
        in.startTransaction();
        QStringList args;
        QString dir;
        in >> args >> dir;
        if (!in.commitTransaction()) return;
        socket->write("ok");
        socket->flush();
        if (callback_) callback_(args, dir);
      });
    }
  });
}

bool SingleInstance::hand_over(const QStringList& args, const QString& working_dir) {
  const auto name = server_name();
  {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(1500)) {
      QByteArray data;
      QDataStream out(&data, QIODevice::WriteOnly);
      out << args << working_dir;
      socket.write(data);
      socket.waitForBytesWritten(1500);
      // The running copy answers once it has the arguments.
      socket.waitForReadyRead(3000);
      return true;
    }
  }
  // Nobody answers: the guard takes the name, in the served user's private folder held open.
  if (auto listener = appcore::listen_guard(user_)) {
    if (server_.listen(static_cast<qintptr>(listener->get()))) (void)listener->release();
    return false;
  }
  // Without a private folder the name lies in the shared temporary folder, as Qt places it.
  QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (server_.listen(name) && user_.uid != ::geteuid())
    (void)::lchown(QFile::encodeName(server_.fullServerName()).constData(), user_.uid, user_.gid);
  return false;
}

}  // namespace qrb::shell
