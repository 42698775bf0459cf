#include "single_instance.hpp"

#include <unistd.h>

#include <QDataStream>
#include <QLocalSocket>

#include "qrb/platform/private_temp.hpp"

namespace qrb::shell {

QString SingleInstance::server_name() {
  // Inside the per-user private folder, so no other user can take or answer the name.
  if (auto dir = platform::private_temp_dir())
    return QString::fromStdString((*dir / "instance.sock").string());
  return QStringLiteral("quorbel-instance-%1").arg(::geteuid());
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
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
  // Nobody answers: a socket left by a copy that crashed is removed.
  QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(name);
  return false;
}

}  // namespace qrb::shell
