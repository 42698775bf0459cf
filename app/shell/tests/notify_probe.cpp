// Sends one attention notification through the shell's notifier and exits 0 when it was
// accepted, 1 with the error otherwise. Run on a private session bus by notify_test.sh.
#include <QCoreApplication>
#include <cstdio>

#include "desktop_notifier.hpp"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto text = qrb::appcore::notification_text(argc > 1 ? std::optional<std::string>(argv[1]) : std::nullopt,
                                              qrb::config::ErrorKind::CrashLoop);
  if (auto err = qrb::shell::show_desktop_notification(text)) {
    std::fprintf(stderr, "系统通知发送失败：%s\n", err->c_str());
    return 1;
  }
  return 0;
}
