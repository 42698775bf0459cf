#pragma once
// Serves the embedded interface under qrbapp://localhost/, each file expanded per request, HTML
// pages with the content-security policy as the first element of their head.
#include <QWebEngineUrlSchemeHandler>

#include "qrb/context/app_context.hpp"

namespace qrb::shell {

class AssetScheme : public QWebEngineUrlSchemeHandler {
 public:
  AssetScheme(const context::AppContext& ctx, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), ctx_(ctx) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Registers the scheme with the web engine; must run before the application object exists.
  static void register_scheme();

 private:
  const context::AppContext& ctx_;
};

// The page with the policy's meta element inserted right after <head>.
std::string with_policy_meta(std::string html, const std::string& policy);

}  // namespace qrb::shell
