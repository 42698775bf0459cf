/*
 * Takes the updater from the signature check through choosing an offer to replacing the program on
 * disk. Keys and signatures come from the real minisign tool, run in a temporary directory.
 * Updater gets its fetch function from outside: most tests answer from memory or count the calls,
 * and the install test uses curl against a local release server. check() has to come first, as
 * download_and_install is asked for a version that check() has offered.
 */
#include "qrb/appcore/updater.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "qrb/appcore/minisign.hpp"
#include "qrb/platform/program_runner.hpp"
#include "qrb/testing/release_server.hpp"
#include "qrb/testing/temp_home.hpp"

namespace qrb::appcore {
namespace {

namespace fs = std::filesystem;

std::string b64(std::string_view s) {
  // The encoded length from libsodium includes the closing NUL, which sodium_bin2base64 writes and
  // the resize below removes: 3 bytes need 5, of which 4 stay.
  std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Key pairs and signatures made with Debian's minisign, as a release would be signed.
class UpdaterTest : public config::testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // sodium_init answers 0 the first time and 1 when it has already run, which happens from the
    // second test on in the same process; only -1 is a failure.
    ASSERT_GE(sodium_init(), 0);
    key_b64_ = make_key("k");
    other_key_b64_ = make_key("other");
  }

  std::string make_key(const std::string& name) {
    // -W makes a key without a password, so minisign doesn't stop to ask for one. The updater's
    // key is the base64 of the whole .pub file, comment line included, not just of the key line.
    run({"-G", "-W", "-p", (root_ / (name + ".pub")).string(), "-s", (root_ / (name + ".sec")).string()});
    return b64(slurp(root_ / (name + ".pub")));
  }

  void run(std::vector<std::string> args) {
    platform::ProgramSpec spec;
    spec.program = "minisign";
    spec.search_path = true;
    spec.args = std::move(args);
    auto r = platform::run_program(spec);
    // A failed ASSERT leaves only this helper, which must return void for it. The caller goes on
    // with whatever files are there, so the first failure reported is the one to read.
    ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error().to_string());
  }

  // The .sig text of `data` with `comment` as its trusted comment.
  std::string sign(const std::string& data, const std::string& comment, const std::string& key = "k",
                   bool legacy = false) {
    auto file = root_ / "artifact";
    // Each call overwrites the same artifact and signature files; the text is returned as a copy,
    // so earlier signatures stay valid.
    spit(file, data);
    std::vector<std::string> args = {"-S",    "-s",          (root_ / (key + ".sec")).string(),
                                     "-m",    file.string(), "-t",
                                     comment, "-x",          (root_ / "artifact.sig").string()};
    // -l signs the data itself instead of its hash, the older of minisign's two forms.
    if (legacy) args.push_back("-l");
    run(args);
    return slurp(root_ / "artifact.sig");
  }

  std::string latest(const std::string& version, const std::string& url, const std::string& sig) {
    // The signature text has several lines and goes in as base64, which keeps line breaks out of
    // the JSON. Version and address are pasted in unescaped, so they mustn't hold quotes or
    // backslashes.
    return R"({"version":")" + version + R"(","notes":"修复若干问题","pub_date":"2026-05-01T00:00:00Z",)" +
           R"("platforms":{"linux-x86_64":{"url":")" + url + R"(","signature":")" + b64(sig) + R"("}}})";
  }

  std::string key_b64_, other_key_b64_;
};

TEST_F(UpdaterTest, SignatureMustBeValidOursAndNameTheVersion) {
  const std::string data = "new program bytes";
  auto good = sign(data, "timestamp:1\tfile:quorbel\tversion:2.2.0");
  EXPECT_TRUE(verify_update(key_b64_, good, "2.2.0", data));
  EXPECT_TRUE(
      verify_update(key_b64_, sign(data, "version:2.2.0", "k", true), "2.2.0", data));  // not prehashed

  struct Case {
    std::string name, sig, version, data, key;
  };
  auto tampered_comment = good;
  // Replaces 13 characters with 13 others and is then checked as 2.3.0. The version in the comment
  // matches, so only the signature over the trusted comment can give the change away.
  tampered_comment.replace(tampered_comment.find("version:2.2.0"), 13, "version:2.3.0");
  const Case bad[] = {
      {"other data", good, "2.2.0", "other bytes", key_b64_},
      {"other version", good, "2.3.0", data, key_b64_},
      {"other key", good, "2.2.0", data, other_key_b64_},
      {"altered trusted comment", tampered_comment, "2.3.0", data, key_b64_},
      {"version only as a prefix", sign(data, "version:2.2.0.1"), "2.2.0", data, key_b64_},
      {"no version field", sign(data, "timestamp:1\tfile:quorbel"), "2.2.0", data, key_b64_},
      {"garbage signature", "not a signature", "2.2.0", data, key_b64_},
      {"garbage key", good, "2.2.0", data, "AAAA"},
  };
  for (const auto& c : bad) EXPECT_FALSE(verify_update(c.key, c.sig, c.version, c.data)) << c.name;
}

// The running version is 2.1.0 throughout. A bad answer from one endpoint doesn't stop the other
// from being used, and the order of the endpoints doesn't decide, only the version.
TEST_F(UpdaterTest, OffersTheNewestValidReleaseAboveTheRunningVersion) {
  const std::string data = "bytes";
  auto sig_for = [&](const std::string& v) { return sign(data, "version:" + v); };
  struct Case {
    std::string name;
    std::vector<std::string> answers;  // one per endpoint, "" = unreachable
    std::optional<std::string> want;
    // Tells two empty outcomes apart: with false, check() succeeds and holds no offer; with true,
    // no endpoint gave a usable answer and check() itself is an error.
    bool fails = false;
  };
  const std::string u = "https://127.0.0.1/q";
  const Case cases[] = {
      {"newer on both: newest wins",
       {latest("2.2.0", u, sig_for("2.2.0")), latest("2.3.1", u, sig_for("2.3.1"))},
       "2.3.1"},
      {"same version is no update", {latest("2.1.0", u, sig_for("2.1.0")), ""}, std::nullopt},
      {"older is no update",
       {latest("2.0.9", u, sig_for("2.0.9")), latest("1.0.0", u, sig_for("1.0.0"))},
       std::nullopt},
      {"pre-release of the running version is older",
       {latest("2.1.0-rc.1", u, sig_for("2.1.0-rc.1")), ""},
       std::nullopt},
      {"signature for another version is passed over",
       {latest("2.9.0", u, sig_for("2.2.0")), latest("2.2.0", u, sig_for("2.2.0"))},
       "2.2.0"},
      {"signed by another key is passed over",
       {latest("2.9.0", u, sign(data, "version:2.9.0", "other")), latest("2.2.0", u, sig_for("2.2.0"))},
       "2.2.0"},
      {"plain http download is refused",
       {latest("2.9.0", "http://127.0.0.1/q", sig_for("2.9.0")), ""},
       std::nullopt,
       true},
      {"first endpoint down, mirror answers", {"", latest("2.2.0", u, sig_for("2.2.0"))}, "2.2.0"},
      {"both endpoints down", {"", ""}, std::nullopt, true},
      {"not JSON", {"<html>", ""}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> site = {{"https://a/latest.json", c.answers[0]},
                                               {"https://b/latest.json", c.answers[1]}};
    Updater up({{"https://a/latest.json", "https://b/latest.json"}, key_b64_}, "2.1.0", root_ / "quorbel",
               [&](const std::string& url) -> Result<std::string, std::string> {
                 auto it = site.find(url);
                 // Only the two latest.json addresses are served, so the download address would
                 // fail too. check() therefore has to judge the signature, its key and its version
                 // without the program's bytes.
                 if (it == site.end() || it->second.empty()) return fail(std::string("unreachable"));
                 return it->second;
               });
    auto r = up.check();
    if (c.fails) {
      EXPECT_FALSE(r) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    // ASSERT and not EXPECT, because the lines below dereference the offer when one is wanted.
    ASSERT_EQ(r->has_value(), c.want.has_value()) << c.name;
    if (c.want) {
      EXPECT_EQ((*r)->version, *c.want) << c.name;
      EXPECT_EQ((*r)->current_version, "2.1.0");
      EXPECT_EQ((*r)->notes, "修复若干问题");
    }
  }
}

TEST(UpdateOfferJson, KeysInThePagesOrderAndNoDateAsNull) {
  UpdateOffer o{"2.2.0", "2.1.0", "修复\"若干\"问题\n", "2024-05-01T00:00:00Z", "https://a/q", "sig"};
  EXPECT_EQ(
      update_offer_json(o),
      R"({"version":"2.2.0","currentVersion":"2.1.0","body":"修复\"若干\"问题\n","date":"2024-05-01T00:00:00Z"})");
  o.pub_date.clear();
  EXPECT_EQ(update_offer_json(o),
            R"({"version":"2.2.0","currentVersion":"2.1.0","body":"修复\"若干\"问题\n","date":null})");
}

TEST_F(UpdaterTest, PlainHttpEndpointsAreNeverAsked) {
  int asked = 0;
  Updater up({{"http://a/latest.json"}, key_b64_}, "2.1.0", root_ / "quorbel",
             [&](const std::string&) -> Result<std::string, std::string> {
               // The answer would be usable text, so it is the count that shows the address was
               // turned down before any fetch.
               ++asked;
               return std::string("{}");
             });
  EXPECT_FALSE(up.check());
  EXPECT_EQ(asked, 0);
  // The real fetch function refuses plain http by itself as well, whoever calls it.
  EXPECT_FALSE(curl_https_fetch("http://127.0.0.1:1/latest.json"));
}

// A fetch of a program that is going away starts no curl and answers so.
TEST_F(UpdaterTest, AFetchOnTheWayOutIsCancelled) {
  // Set before the call, so the fetch has to look at the flag before it starts anything.
  const std::atomic<bool> leaving{true};
  auto r = curl_https_fetch_until("https://127.0.0.1:1/latest.json", leaving);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "程序正在退出，已取消");
}

TEST_F(UpdaterTest, InstallsOverTheProgramFromALoopbackServerOnlyWhenVerified) {
  testkit::ReleaseServer server;
  ASSERT_TRUE(server.start(root_ / "site", root_ / "srv"));
  const std::string program_bytes = "#!/bin/sh\necho new quorbel\n";
  server.put("/dl/quorbel-2.2.0", program_bytes);
  server.put("/latest.json", latest("2.2.0", server.origin() + "/dl/quorbel-2.2.0",
                                    sign(program_bytes, "timestamp:1\tversion:2.2.0")));
  // The mirror's 2.1.5 is also newer than 2.1.0 and properly signed. It loses only to 2.2.0, which
  // makes it a real version that is not on offer.
  server.put("/mirror/latest.json",
             latest("2.1.5", server.origin() + "/dl/quorbel-2.2.0", sign(program_bytes, "version:2.1.5")));
  auto program = root_ / "bin" / "quorbel";
  spit(program, "old program");
  Updater up({{server.origin() + "/latest.json", server.origin() + "/mirror/latest.json"}, key_b64_}, "2.1.0",
             program, curl_https_fetch);

  auto offer = up.check();
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "2.2.0");

  // A version that is not on offer installs nothing.
  auto none = up.download_and_install("2.1.5");
  ASSERT_TRUE(none) << none.error();
  // Not being on offer is a success holding false, unlike the failed verification below, which is
  // an error.
  EXPECT_FALSE(*none);
  EXPECT_EQ(slurp(program), "old program");

  // The artifact changed after signing: refused, the program stays.
  server.put("/dl/quorbel-2.2.0", program_bytes + "# tampered\n");
  EXPECT_FALSE(up.download_and_install("2.2.0"));
  EXPECT_EQ(slurp(program), "old program");

  // The right bytes are back and the same updater is asked again without another check(), so a
  // refused download must not use up the offer.
  server.put("/dl/quorbel-2.2.0", program_bytes);
  auto done = up.download_and_install("2.2.0");
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(*done);
  EXPECT_EQ(slurp(program), program_bytes);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The new file has to be executable for everyone and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The program must be alone in its directory afterwards, with no partial download or backup
  // beside it.
  for (const auto& e : fs::directory_iterator(program.parent_path()))
    EXPECT_EQ(e.path().filename(), "quorbel") << "left behind: " << e.path();
}

}  // namespace
}  // namespace qrb::appcore
