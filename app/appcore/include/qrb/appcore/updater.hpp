#pragma once
// The self-updater: reads latest.json from the configured endpoints, offers the newest signed
// release above the running version, and installs it by replacing the program file in one step
// once its minisign signature, bound to that version, checks out.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/context/app_context.hpp"
#include "qrb/platform/result.hpp"

namespace qrb::appcore {

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string pub_date;
  std::string url;        // https only
  std::string signature;  // the .sig file text
};

// The page's view of an offer: {"version","currentVersion","body","date"}, the date null when
// the release names none.
std::string update_offer_json(const UpdateOffer& offer);

// Fetches one https URL's body; the error is a text for the page.
using HttpsFetch = std::function<Result<std::string, std::string>(const std::string& url)>;

// latest.json: {"version", "notes", "pub_date", "platforms": {"<key>": {"url", "signature"}}},
// where `signature` is the base64 of the .sig file. Refuses non-https URLs and unparsable versions.
Result<UpdateOffer, std::string> parse_latest_json(std::string_view json, std::string_view platform_key);

// True when the trusted comment carries the field "version:<version>".
bool trusted_comment_names_version(std::string_view comment, std::string_view version);

// The bytes pass only with a valid signature by `key` whose trusted comment names `version`.
Result<void, std::string> verify_update(std::string_view pubkey_b64, std::string_view signature_text,
                                        std::string_view version, std::string_view data);

// Fetching through the system curl, refusing anything but https (also on redirects).
Result<std::string, std::string> curl_https_fetch(const std::string& url);
// The same, ended at once (failing) when `cancel` is set: the program is going away.
Result<std::string, std::string> curl_https_fetch_until(const std::string& url,
                                                        const std::atomic<bool>& cancel);

class Updater {
 public:
  Updater(context::UpdaterSettings settings, std::string current_version, std::filesystem::path program,
          HttpsFetch fetch);

  // The newest valid offer above the running version over all endpoints, or none.
  Result<std::optional<UpdateOffer>, std::string> check();
  // Checks again and installs `version` only if that is what is offered now; no offer: nothing.
  Result<bool, std::string> download_and_install(std::string_view version);

 private:
  context::UpdaterSettings settings_;
  std::string current_;
  std::filesystem::path program_;
  HttpsFetch fetch_;
};

}  // namespace qrb::appcore
