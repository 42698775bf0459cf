#pragma once
// One copy per user: a later launch hands its arguments to the running copy and ends before it
// opens a window.
#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <functional>

namespace qrb::shell {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QObject* parent = nullptr);

  // True when another copy runs and took the arguments; false when this copy now holds the
  // guard (or could not take it, in which case it runs unguarded).
  bool hand_over(const QStringList& args, const QString& working_dir);

  // Called in the running copy with a later launch's arguments and working folder.
  void on_second_launch(std::function<void(QStringList, QString)> callback) {
    callback_ = std::move(callback);
  }

  static QString server_name();

 private:
  QLocalServer server_;
  std::function<void(QStringList, QString)> callback_;
};

}  // namespace qrb::shell
