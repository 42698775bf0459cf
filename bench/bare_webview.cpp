// The baseline of the window benchmark: a bare web view showing the embedded interface page
// from the same asset table, with nothing of the program around it (no backend, bridge,
// collector or tray). The page then runs on its demo backend.
#include <QApplication>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "asset_scheme.hpp"
#include "qrb/context/embedded_assets.hpp"

int main(int argc, char** argv) {
  qrb::shell::AssetScheme::register_scheme();
  QApplication app(argc, argv);
  auto ctx = qrb::context::build_context(qrb::context::embedded_assets());
  QWebEngineProfile profile;
  qrb::shell::AssetScheme scheme(ctx, nullptr);
  profile.installUrlSchemeHandler("qrbapp", &scheme);
  QWebEngineView view;
  auto* page = new QWebEnginePage(&profile, &view);
  view.setPage(page);
  view.resize(1360, 880);
  view.setUrl(QUrl(QStringLiteral("qrbapp://localhost/index.html")));
  view.show();
  return QApplication::exec();
}
