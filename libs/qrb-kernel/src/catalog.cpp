/*
 * Builds the list of downloadable releases, newest first. fetch_catalog tries a recent cache file,
 * then the JSON release listing, then the Atom feed when the listing yields nothing usable, and
 * caches what it found. Both sources end up as KernelRelease records with normalised versions, and
 * CachedKernel is their form on disk. Entries without a readable version are skipped, while a
 * download or JSON failure is kept and reported only if no source delivers a release.
 */
#include "qrb/kernel/catalog.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "qrb/config/json_codec.hpp"
#include "qrb/config/text.hpp"
#include "qrb/kernel/transfer_command.hpp"
#include "qrb/kernel/version.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "release_json.hpp"

namespace qrb::kernel {

namespace {

KernelError fetch_error(std::string message) {
  return KernelError::download(std::string(kStageFetchCatalog), std::move(message));
}

// A variable that is unset or blank gives the fallback. Trailing slashes go because the URL
// builders append paths that start with one.
std::string origin_setting(const EnvLookup& env, std::string_view name, std::string_view fallback) {
  auto v = env(std::string(name).c_str());
  std::string_view t = v ? config::trim_unicode(*v) : std::string_view();
  if (t.empty()) t = fallback;
  while (t.ends_with('/')) t.remove_suffix(1);
  return std::string(t);
}

// The version of a tag: every leading 'v' dropped, then normalised.
std::optional<std::string> tag_version(std::string_view tag) {
  while (tag.starts_with('v')) tag.remove_prefix(1);
  // "v2.4" becomes "2.4.0", while "v2.4.0-rc1" has a part that is not a decimal number and gives
  // no version.
  auto v = normalize_version(tag);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

// The sort is stable, so releases of equal version keep the order of their source.
void sort_releases(std::vector<KernelRelease>& releases) {
  sort_newest_first(releases, [](const KernelRelease& r) -> const std::string& { return r.version; });
}

// The hex part of a "sha256:<hex>" digest; other algorithms cannot be checked here.
std::string sha256_of_digest(const std::optional<std::string>& digest) {
  // An absent digest or one with another prefix gives an empty string, which KernelRelease uses
  // for "no checksum published".
  constexpr std::string_view kPrefix = "sha256:";
  if (!digest || !digest->starts_with(kPrefix)) return {};
  return std::string(config::trim_unicode(std::string_view(*digest).substr(kPrefix.size())));
}

}  // namespace

std::string ReleaseOrigins::releases_api_url() const {
  return api + "/repos/EasyTier/EasyTier/releases?per_page=30";
}
std::string ReleaseOrigins::releases_feed_url() const { return web + "/EasyTier/EasyTier/releases.atom"; }
// The tag must be the published one, with any leading "v", not the normalised version: the path is
// built from it unchanged.
std::string ReleaseOrigins::download_url(std::string_view tag, std::string_view asset_name) const {
  return web + "/EasyTier/EasyTier/releases/download/" + std::string(tag) + "/" + std::string(asset_name);
}
std::string ReleaseOrigins::page_url(std::string_view tag) const {
  return web + "/EasyTier/EasyTier/releases/tag/" + std::string(tag);
}

ReleaseOrigins release_origins(const EnvLookup& env) {
  return {origin_setting(env, platform::kReleaseApiOriginVar, platform::kDefaultReleaseApiOrigin),
          origin_setting(env, platform::kReleaseWebOriginVar, platform::kDefaultReleaseWebOrigin)};
}

std::optional<std::string> utf8_error(std::string_view s) {
  auto bad = platform::find_utf8_error(s);
  if (!bad) return std::nullopt;
  // Length 0 marks a sequence cut off by the end of the text, as opposed to bytes that are wrong
  // in themselves.
  if (bad->length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(bad->index);
  return "invalid utf-8 sequence of " + std::to_string(bad->length) + " bytes from index " +
         std::to_string(bad->index);
}

// Adds the URL to the shared curl command and returns the body. Failing to start, a bad exit or
// timeout, and a body that is not UTF-8 each give an error of the fetch stage.
KernelResult<std::string> fetch_text(const TransferContext& ctx, std::string_view url) {
  ToolCommand cmd = curl_command(ctx);
  cmd.args.insert(cmd.args.end(), {"-sS", std::string(url)});
  auto run = ctx.runner.run(cmd, kCurlRunLimit);
  if (!run) return fail(fetch_error("curl 启动失败: " + run.error()));
  // Standard error is decoded leniently since it only feeds a message, whereas the body below is
  // checked strictly because it goes on to the parsers.
  if (run->exit_code != 0 || run->timed_out)
    return fail(fetch_error(tool_failure_text(kCurlProgram, *run, kCurlRunLimit,
                                              config::trim_unicode(platform::lossy_utf8(run->err)))));
  if (auto bad = utf8_error(run->out)) return fail(fetch_error("响应不是 UTF-8: " + *bad));
  return std::move(run->out);
}

// Text that does not parse fails as a whole, but a release without a matching zip or a readable
// version is merely left out, so a successful result can be empty.
KernelResult<std::vector<KernelRelease>> parse_github_releases(std::string_view text) {
  auto listing = json::record_list_from_text<GhRelease>(text);
  if (!listing)
    return fail(KernelError::download(std::string(kStageParseCatalog),
                                      "GitHub releases JSON 解析失败: " + listing.error()));
  std::vector<KernelRelease> out;
  for (const GhRelease& r : *listing) {
    const GhAsset* asset = nullptr;
    // The first asset with the expected prefix and a ".zip" ending wins; later matches are
    // ignored.
    for (const GhAsset& a : r.assets) {
      if (a.name.starts_with(platform::kReleaseAssetPrefix) && a.name.ends_with(".zip")) {
        asset = &a;
        break;
      }
    }
    if (!asset) continue;
    std::string tag(config::trim_unicode(r.tag_name));
    auto version = tag_version(tag);
    if (!version) continue;
    out.push_back({*version, tag, r.published_at, asset->name, asset->size, asset->browser_download_url,
                   r.html_url, r.prerelease, sha256_of_digest(asset->digest)});
  }
  sort_releases(out);
  return out;
}

// Plain text search for the first "<name>" without attributes, up to its closing tag. An opening
// tag with attributes is not found, and entities such as "&amp;" stay undecoded.
std::optional<std::string> xml_tag_text(std::string_view fragment, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const auto start = fragment.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const auto from = start + open.size();
  const auto end = fragment.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(config::trim_unicode(fragment.substr(from, end - from)));
}

// Scans the feed as text, without an XML parser. An entry with no closing tag ends the scan, and
// one without a usable link or version is skipped. The feed has no asset list, so the asset name
// and both URLs are derived from the tag, the size stays 0 and the checksum empty.
std::vector<KernelRelease> parse_atom_feed(std::string_view text, const ReleaseOrigins& origins) {
  std::vector<KernelRelease> out;
  std::size_t pos = 0;
  while (true) {
    const auto begin = text.find("<entry", pos);
    if (begin == std::string_view::npos) break;
    const auto close = text.find("</entry>", begin);
    if (close == std::string_view::npos) break;
    const auto end = close + std::string_view("</entry>").size();
    const std::string_view entry = text.substr(begin, end - begin);
    // Moved on before the checks below, so that each continue goes to the next entry instead of
    // finding the same one again.
    pos = end;

    const auto link = entry.find("<link");
    if (link == std::string_view::npos) continue;
    const auto gt = entry.find('>', link);
    // Cut at the first ">" so that the href found belongs to this link and not to later markup.
    const std::string_view tag_text =
        entry.substr(link, gt == std::string_view::npos ? std::string_view::npos : gt - link);
    const auto href = tag_text.find("href=\"");
    if (href == std::string_view::npos) continue;
    const auto value_from = href + std::string_view("href=\"").size();
    const auto quote = tag_text.find('"', value_from);
    if (quote == std::string_view::npos) continue;
    const std::string_view url = tag_text.substr(value_from, quote - value_from);
    const auto slash = url.rfind('/');
    // The tag is the last path segment: a link ending in "/releases/tag/v2.3.1" gives "v2.3.1",
    // and from that version "2.3.1".
    std::string tag(config::trim_unicode(slash == std::string_view::npos ? url : url.substr(slash + 1)));

    auto version = tag_version(tag);
    if (!version) continue;
    const std::string title = xml_tag_text(entry, "title").value_or("");
    std::string asset = std::string(platform::kReleaseAssetPrefix) + tag + ".zip";
    // A release counts as a prerelease when its title contains "Pre", in exactly that case; a
    // missing title counts as stable.
    out.push_back({*version,
                   tag,
                   xml_tag_text(entry, "updated").value_or(""),
                   asset,
                   0,
                   origins.download_url(tag, asset),
                   origins.page_url(tag),
                   title.find("Pre") != std::string::npos,
                   {}});
  }
  sort_releases(out);
  return out;
}

// The prerelease flag is stored as a channel word, which read_catalog_cache turns back; there,
// words other than "prerelease" mean stable.
std::vector<CachedKernel> to_cached_kernels(const std::vector<KernelRelease>& releases) {
  std::vector<CachedKernel> out;
  out.reserve(releases.size());
  for (const auto& r : releases)
    out.push_back({r.version, r.prerelease ? "prerelease" : "stable", r.tag, r.published_at, r.asset_name,
                   r.asset_size, r.download_url, r.html_url, r.asset_sha256});
  return out;
}

// Every doubt about the cache, from a missing file to bad JSON, gives an absent result, which
// makes fetch_catalog download afresh. Entries keep the file's order, so the newest-first order
// relies on the writer having sorted them.
std::optional<std::vector<KernelRelease>> read_catalog_cache(const platform::HeldDir& dir,
                                                             std::int64_t now_unix_ms) {
  auto file = dir.open_file(kCatalogCacheFile);
  struct stat st {};
  // A link or a file of another user could point a download anywhere: only our own file counts.
  if (!file || ::fstat(file->get(), &st) != 0 || st.st_uid != ::geteuid()) return std::nullopt;
  const std::int64_t mtime_ns =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  const std::int64_t age_ns = now_unix_ms * 1'000'000 - mtime_ns;
  // A file dated in the future is refused, since its age would be negative. The division drops
  // fractions, so a file stays valid until a full second past the limit.
  if (age_ns < 0 || age_ns / 1'000'000'000 > kCatalogCacheMaxAgeSeconds) return std::nullopt;

  auto read = dir.read_file(kCatalogCacheFile);
  if (!read) return std::nullopt;
  const std::string text = std::move(*read);
  if (utf8_error(text)) return std::nullopt;
  auto entries = json::record_list_from_text<CachedKernel>(text);
  if (!entries) return std::nullopt;
  std::vector<KernelRelease> out;
  for (const CachedKernel& c : *entries) {
    auto version = normalize_version(c.version);
    if (!version) continue;
    out.push_back({*version, c.tag, c.published_at, c.asset_name, c.asset_size, c.download_url, c.html_url,
                   c.channel == "prerelease", c.asset_sha256});
  }
  // An empty list counts as no cache, so it cannot hide releases that a download would find.
  if (out.empty()) return std::nullopt;
  return out;
}

void write_catalog_cache(const platform::HeldDir& dir, const std::vector<KernelRelease>& releases) {
  const std::string text = config::to_json_compact(to_cached_kernels(releases));
  // Written beside and renamed over, so a reader never meets half a file; a cache that cannot be
  // written is simply fetched again next time.
  (void)dir.write_atomic(kCatalogCacheFile, text, platform::kPrivateFileMode);
}

KernelResult<std::vector<KernelRelease>> fetch_catalog(const TransferContext& ctx) {
  auto dir = transfer_folder(ctx);
  if (dir)
    if (auto cached = read_catalog_cache(*dir, ctx.clock.now_unix_ms())) return std::move(*cached);
  // Without a private folder there is no cache: fetch, and keep nothing.
  const ReleaseOrigins origins = release_origins(ctx.env);
  // Holds the latest failure. If both downloads fail, the feed's error replaces the listing's; if
  // the feed arrives but holds nothing usable, the listing's error remains.
  std::optional<KernelError> remembered;
  std::vector<KernelRelease> found;

  auto api = fetch_text(ctx, origins.releases_api_url());
  if (api) {
    auto parsed = parse_github_releases(*api);
    if (parsed)
      found = std::move(parsed).value();
    else
      remembered = std::move(parsed).error();
  } else {
    remembered = std::move(api).error();
  }

  // Reached after a failed listing and also after one that parsed but held no usable release.
  if (found.empty()) {
    auto feed = fetch_text(ctx, origins.releases_feed_url());
    if (feed)
      found = parse_atom_feed(*feed, origins);
    else
      remembered = std::move(feed).error();
  }

  if (found.empty()) {
    if (remembered) return fail(std::move(*remembered));
    return fail(fetch_error("GitHub API 与 Atom feed 未返回可用版本"));
  }
  // Only a non-empty result gets here, so a failed fetch leaves the earlier cache file untouched.
  if (dir) write_catalog_cache(*dir, found);
  return found;
}

}  // namespace qrb::kernel
