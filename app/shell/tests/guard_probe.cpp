// The shell's single-instance guard on its own, for guard_test.sh:
//   guard_probe hold <ready file>   takes the guard, writes the ready file, and exits 0 at the
//                                    first later launch (3 when another copy held it already)
//   guard_probe launch              exits 0 when a running copy took the launch, else 3
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstring>
#include <optional>

#include "qrb/config/config_store.hpp"
#include "single_instance.hpp"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  auto home = qrb::config::resolve_home_dir();
  qrb::shell::SingleInstance guard(qrb::appcore::served_user(home ? std::optional(*home) : std::nullopt));
  if (guard.hand_over(QCoreApplication::arguments(), QDir::currentPath())) return 0;
  if (std::strcmp(argv[1], "hold") != 0 || argc < 3) return 3;
  guard.on_second_launch([](QStringList, QString) { QCoreApplication::exit(0); });
  QFile ready(QString::fromLocal8Bit(argv[2]));
  if (!ready.open(QIODevice::WriteOnly)) return 2;
  ready.write(guard.server_name().toUtf8());
  ready.close();
  QTimer::singleShot(20000, [] { QCoreApplication::exit(4); });
  return QCoreApplication::exec();
}
