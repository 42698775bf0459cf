#include "asset_scheme.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "qrb/context/mime.hpp"

namespace qrb::shell {

std::string with_policy_meta(std::string html, const std::string& policy) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">";
  auto head = html.find("<head");
  auto end = head == std::string::npos ? std::string::npos : html.find('>', head);
  if (end == std::string::npos) return meta + html;
  html.insert(end + 1, meta);
  return html;
}

void AssetScheme::register_scheme() {
  QWebEngineUrlScheme scheme(QByteArray(context::kAssetScheme.data(), context::kAssetScheme.size()));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void AssetScheme::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(context::kAssetHost.data(), context::kAssetHost.size())) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  std::string path = url.path(QUrl::FullyDecoded).toStdString();
  if (path.empty() || path == "/") path = "/index.html";
  auto bytes = ctx_.assets.get(path);
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const auto mime = context::mime_type_for(path);
  if (mime == "text/html") *bytes = with_policy_meta(std::move(*bytes), context::served_policy(ctx_, path));
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
  job->reply(QByteArray(mime.data(), static_cast<qsizetype>(mime.size())), buffer);
}

}  // namespace qrb::shell
