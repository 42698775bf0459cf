// The floor of the window benchmark: a bare web view of the program's window size showing the
// embedded interface from the same asset table, with nothing of the program around it (no
// backend, web channel, collector or tray).
//   QRB_BENCH_HOST_SCRIPT=<file>  a script run at document creation, before any page script; the
//                                 benchmark's one answers the page's calls from a recording of
//                                 the program's run, so the page shows the same state.
//   QRB_BENCH_PAGE=<file>         shows this file as qrbapp://localhost/bench-page.html instead
//                                 of the interface (the benchmark's static copy of a page).
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineView>

#include "asset_scheme.hpp"
#include "qrb/context/embedded_assets.hpp"

namespace {

QByteArray read_named_file(const char* variable) {
  const QByteArray name = qgetenv(variable);
  if (name.isEmpty()) return {};
  QFile f(QString::fromLocal8Bit(name));
  if (!f.open(QIODevice::ReadOnly)) qFatal("%s: cannot read %s", variable, name.constData());
  return f.readAll();
}

const QString kPagePath = QStringLiteral("/bench-page.html");

// The asset table, plus the static page when one is given.
class BenchScheme : public qrb::shell::AssetScheme {
 public:
  BenchScheme(const qrb::context::AppContext& ctx, QByteArray page)
      : AssetScheme(ctx, nullptr), page_(std::move(page)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (page_.isEmpty() || job->requestUrl().path() != kPagePath) return AssetScheme::requestStarted(job);
    auto* buffer = new QBuffer(job);
    buffer->setData(page_);
    job->reply("text/html", buffer);
  }

 private:
  QByteArray page_;
};

}  // namespace

int main(int argc, char** argv) {
  qrb::shell::AssetScheme::register_scheme();
  QApplication app(argc, argv);
  auto ctx = qrb::context::build_context(qrb::context::embedded_assets());
  const QByteArray page_html = read_named_file("QRB_BENCH_PAGE");
  const QByteArray host_script = read_named_file("QRB_BENCH_HOST_SCRIPT");
  QWebEngineProfile profile;
  BenchScheme scheme(ctx, page_html);
  profile.installUrlSchemeHandler("qrbapp", &scheme);
  QWebEngineView view;
  auto* page = new QWebEnginePage(&profile, &view);
  if (!host_script.isEmpty()) {
    QWebEngineScript script;
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QString::fromUtf8(host_script));
    page->scripts().insert(script);
  }
  view.setPage(page);
  const auto& window = ctx.main_window();
  view.resize(window.width, window.height);
  view.setUrl(QUrl(QStringLiteral("qrbapp://localhost") +
                   (page_html.isEmpty() ? QStringLiteral("/index.html") : kPagePath)));
  view.show();
  return QApplication::exec();
}
