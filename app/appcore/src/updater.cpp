/*
 * Finds a newer release at the configured endpoints and installs it over the program file.
 * Updater::check fetches and parses each endpoint's JSON and keeps the highest version above the
 * running one whose signature carries the expected key id and names that version.
 * download_and_install repeats the check, fetches the build and writes it only after verify_update
 * has accepted the bytes. The updater does its transfers through the fetch function it was
 * constructed with; the curl functions do theirs by running curl.
 */
#include "qrb/appcore/updater.hpp"

#include <unistd.h>

#include "qrb/appcore/minisign.hpp"
#include "qrb/config/json_codec.hpp"
#include "qrb/platform/constants.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/program_runner.hpp"

namespace qrb::appcore {

namespace {

// The JSON form of an offer: the notes go out as "body", and an empty publication date becomes an
// absent one.
struct UpdateOfferView {
  std::string version;
  std::string current_version;
  std::string body;
  std::optional<std::string> date;
};

}  // namespace
}  // namespace qrb::appcore

QRB_FIELDS(qrb::appcore::UpdateOfferView, field("version", &qrb::appcore::UpdateOfferView::version),
           field("currentVersion", &qrb::appcore::UpdateOfferView::current_version),
           field("body", &qrb::appcore::UpdateOfferView::body),
           field("date", &qrb::appcore::UpdateOfferView::date, kJsonNull));

namespace qrb::appcore {
namespace {

bool is_https_url(std::string_view url) {
  if (!url.starts_with("https://") || url.size() <= 8) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

Result<UpdateOffer, std::string> parse_latest_json(std::string_view text, std::string_view platform_key) {
  auto parsed = config::parse_json(text);
  if (!parsed || !parsed->is_object()) return fail(std::string("latest.json is not a JSON object"));
  const config::JsonValue& doc = *parsed;
  UpdateOffer o;
  // A missing key and a value that is not a string both give an empty text. The version and url
  // checks then refuse it, while notes and pub_date may stay empty.
  auto str = [&](const config::JsonValue& j, const char* key) -> std::string {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  o.version = str(doc, "version");
  // "v1.4.0" becomes "1.4.0", the form that is later compared with the trusted comment and with
  // the version asked for.
  if (o.version.starts_with("v")) o.version.erase(0, 1);
  context::SemVer v;
  if (!context::parse_semver(o.version, v)) return fail("latest.json: bad version \"" + o.version + "\"");
  o.notes = str(doc, "notes");
  o.pub_date = str(doc, "pub_date");
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object() || !platforms->contains(std::string(platform_key)))
    return fail("latest.json: no build for " + std::string(platform_key));
  const auto& entry = (*platforms)[std::string(platform_key)];
  if (!entry.is_object()) return fail(std::string("latest.json: malformed platform entry"));
  o.url = str(entry, "url");
  if (!is_https_url(o.url)) return fail("latest.json: download address is not https: " + o.url);
  std::string sig;
  // The entry holds a whole signature file in base64; the offer keeps the decoded text, ready for
  // parse_minisign_signature.
  if (!decode_base64(str(entry, "signature"), sig))
    return fail(std::string("latest.json: signature is not base64"));
  o.signature = std::move(sig);
  return o;
}

std::string update_offer_json(const UpdateOffer& o) {
  return config::to_json_compact(
      UpdateOfferView{o.version, o.current_version, o.notes,
                      o.pub_date.empty() ? std::nullopt : std::optional<std::string>(o.pub_date)});
}

// Compares whole fields separated by a space or tab, so "version:1.4.0" is not found in
// "version:1.4.01". In "timestamp:5 version:1.4.0" the first field ends at 11 and the second, from
// 12, matches.
bool trusted_comment_names_version(std::string_view comment, std::string_view version) {
  const std::string want = "version:" + std::string(version);
  std::size_t at = 0;
  // at may equal the size after a trailing separator; substr then gives an empty field and the
  // loop ends.
  while (at <= comment.size()) {
    auto end = comment.find_first_of(" \t", at);
    auto field = comment.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (field == want) return true;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

// The version is looked up only after verify_minisign has passed, because the comment proves
// nothing before that. Tying the bytes to a version keeps an older, properly signed build from
// being installed as a newer one.
Result<void, std::string> verify_update(std::string_view pubkey_b64, std::string_view signature_text,
                                        std::string_view version, std::string_view data) {
  QRB_ASSIGN(auto key, parse_minisign_key_b64(pubkey_b64));
  QRB_ASSIGN(auto sig, parse_minisign_signature(signature_text));
  QRB_TRY(verify_minisign(key, sig, data));
  if (!trusted_comment_names_version(sig.trusted_comment, version))
    return fail("signature: not made for version " + std::string(version));
  return {};
}

namespace {

// Returns the whole body in memory. A null cancel means that the caller has no flag to stop the
// transfer with.
Result<std::string, std::string> fetch_with_curl(const std::string& url, const std::atomic<bool>* cancel) {
  if (!is_https_url(url)) return fail("refusing a non-https address: " + url);
  platform::ProgramSpec spec;
  spec.program = "curl";
  spec.search_path = true;
  // -f turns an HTTP error into a failing exit code instead of a body. Because -L follows
  // redirects, the https limit is set for them as well as for the first address. curl's own limit
  // of 120 seconds comes before the runner's 130, which leaves curl time to report the timeout
  // itself.
  spec.args = {"-fsSL", "--proto", "=https", "--proto-redir", "=https", "--max-time", "120", "--url", url};
  spec.limit = std::chrono::milliseconds(130'000);
  spec.capture_cap = 512u << 20;
  spec.cancel = cancel;
  auto run = platform::run_program(spec);
  if (!run) return fail(run.error().to_string());
  // Tested before the exit code, so a cancelled transfer is not reported as a curl failure.
  if (run->cancelled) return fail(std::string("程序正在退出，已取消"));
  if (run->exit_code != 0) {
    auto err = run->err;
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    return fail("curl exit " + std::to_string(run->exit_code) + (err.empty() ? "" : ": " + err));
  }
  return std::move(run->out);
}

}  // namespace

Result<std::string, std::string> curl_https_fetch(const std::string& url) {
  return fetch_with_curl(url, nullptr);
}

// The flag is passed on by address, so it must live until the call returns.
Result<std::string, std::string> curl_https_fetch_until(const std::string& url,
                                                        const std::atomic<bool>& cancel) {
  return fetch_with_curl(url, &cancel);
}

Updater::Updater(context::UpdaterSettings settings, std::string current_version,
                 std::filesystem::path program, HttpsFetch fetch)
    : settings_(std::move(settings)),
      current_(std::move(current_version)),
      program_(std::move(program)),
      fetch_(std::move(fetch)) {}

// An empty result means that no newer release was found; an error means a bad running version or
// that no endpoint gave a usable answer. A failing endpoint does not end the loop, so the others
// can still supply an offer.
Result<std::optional<UpdateOffer>, std::string> Updater::check() {
  context::SemVer current;
  if (!context::parse_semver(current_, current)) return fail("bad running version " + current_);
  std::optional<UpdateOffer> best;
  context::SemVer best_v;
  std::string last_error;
  bool answered = false;
  for (const auto& endpoint : settings_.endpoints) {
    if (!is_https_url(endpoint)) {
      last_error = "refusing a non-https endpoint: " + endpoint;
      continue;
    }
    auto body = fetch_(endpoint);
    if (!body) {
      last_error = body.error();
      continue;
    }
    auto offer = parse_latest_json(*body, platform::kUpdaterPlatformKey);
    if (!offer) {
      last_error = offer.error();
      continue;
    }
    // Set before the versions are compared: an endpoint that offers only the running version has
    // answered too, and another one's failure then does not fail the check.
    answered = true;
    context::SemVer v;
    // The result can be ignored, as parse_latest_json has already parsed this same string.
    context::parse_semver(offer->version, v);
    if (compare_semver(v, current) <= 0) continue;
    // The signature must at least be ours and name this version before it is offered.
    auto key = parse_minisign_key_b64(settings_.pubkey);
    auto sig = parse_minisign_signature(offer->signature);
    // Only the key id and the named version are compared here, since the build is not downloaded
    // yet. The cryptographic check follows in verify_update.
    if (!key || !sig || sig->key_id != key->key_id ||
        !trusted_comment_names_version(sig->trusted_comment, offer->version)) {
      last_error = "release " + offer->version + " is not signed for this program";
      continue;
    }
    // The strict comparison lets the earlier endpoint win a tie: of 1.3.0, 1.4.0 and 1.4.0, the
    // second is kept.
    if (!best || compare_semver(v, best_v) > 0) {
      best = std::move(*offer);
      best_v = v;
    }
  }
  if (best) {
    // The parser leaves this field unset, as it does not know the running version.
    best->current_version = current_;
    return best;
  }
  // Only when no endpoint gave a readable answer is the check a failure.
  if (!answered && !last_error.empty()) return fail(last_error);
  return std::optional<UpdateOffer>();
}

// Checks again, so address and signature come from a current answer and not from the caller. If
// the best offer is gone or is now another version, it returns false and writes nothing.
Result<bool, std::string> Updater::download_and_install(std::string_view version) {
  QRB_ASSIGN(auto offer, check());
  if (!offer || offer->version != version) return false;
  QRB_ASSIGN(auto bytes, fetch_(offer->url));
  // Has to come before the write: on failure it returns here, and the program file stays as it
  // was.
  QRB_TRY(verify_update(settings_.pubkey, offer->signature, offer->version, bytes));
  auto failed = platform::write_file_atomic(program_, bytes, 0755);
  if (failed) {
    return fail("install " + platform::display_path(failed.path) + ": " + platform::error_text(failed.ec));
  }
  return true;
}

}  // namespace qrb::appcore
