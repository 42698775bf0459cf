#pragma once
// One copy per user: a later launch hands its arguments to the running copy and ends before it
// opens a window. An elevated copy counts as a copy of the user whose home folder it works on.
#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <functional>

#include "qrb/appcore/instance_guard.hpp"

namespace qrb::shell {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(appcore::ServedUser user, QObject* parent = nullptr);

  // True when another copy runs and took the arguments; false when this copy now holds the
  // guard (or could not take it, in which case it runs unguarded).
  bool hand_over(const QStringList& args, const QString& working_dir);

  // Called in the running copy with a later launch's arguments and working folder.
  void on_second_launch(std::function<void(QStringList, QString)> callback) {
    callback_ = std::move(callback);
  }

  // Stops answering later launches: a copy on its way out hands none over.
  void close() { server_.close(); }

  QString server_name() const;

 private:
  appcore::ServedUser user_;
  QLocalServer server_;
  std::function<void(QStringList, QString)> callback_;
};

}  // namespace qrb::shell
