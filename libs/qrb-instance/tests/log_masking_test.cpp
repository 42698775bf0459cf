// Masking of kernel log text: the secrets in every form the kernel prints them, any length of
// text and secret, and short secrets only where they stand as keyed values.
#include "qrb/instance/log_masking.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel_print_forms.hpp"
#include "qrb/config/text.hpp"

namespace qrb::instance {
namespace {

using namespace print_forms;

// Copies the stretch before each hit, then the replacement, and goes on behind the hit, so text
// just put in is not searched again in the same call. `what` must not be empty: find would then
// return `from` itself, which would not advance, and the loop would not end.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
    out.append(text.substr(from, at - from)).append(with);
    from = at + what.size();
  }
  return out.append(text.substr(from));
}

// N line breaks give N + 1 pieces, so empty text gives one empty piece and a final newline leaves
// an empty last one. Both the input and the wanted text go through here, which keeps such pieces
// comparable.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const auto nl = text.find('\n');
    out.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return out;
    text.remove_prefix(nl + 1);
  }
}

// One way to write a secret as a TOML value, quotes included. `render` gives nullopt where the
// form can't hold the secret. `name` is more than a label: expect_masked_in_every_form runs its
// check of a cut tail just for names that start with "multi".
struct Form {
  const char* name;
  std::function<std::optional<std::string>(std::string_view)> render;
};

// The basic forms escape what they must, so they always render. The literal forms have no escapes
// in TOML, so a secret such as it's 'quoted' here can't stand between single quotes and that form
// is skipped. Both multi-line forms break the line right after the opening quotes; TOML drops that
// break from the value, and the cut check below counts on it.
const std::vector<Form>& toml_forms() {
  static const std::vector<Form> forms = {
      {"basic", [](std::string_view s) { return std::optional("\"" + toml_escaped(s, false) + "\""); }},
      {"literal",
       [](std::string_view s) {
         return literal_can_hold(s, false, false) ? std::optional("'" + std::string(s) + "'") : std::nullopt;
       }},
      {"one-line triple literal",
       [](std::string_view s) {
         return literal_can_hold(s, false, true) ? std::optional("'''" + std::string(s) + "'''")
                                                 : std::nullopt;
       }},
      {"multi-line basic",
       [](std::string_view s) { return std::optional("\"\"\"\n" + toml_escaped(s, true) + "\"\"\""); }},
      {"multi-line literal",
       [](std::string_view s) {
         return literal_can_hold(s, true, true) ? std::optional("'''\n" + std::string(s) + "'''")
                                                : std::nullopt;
       }},
  };
  return forms;
}

// The kernel's start-up lines: its configuration through its TOML writer (@V@), its network
// identity in debug form, on one line and pretty-printed (@D@), and lines quoting the secret in debug form
// (@E@) and as it is
// (@S@).
constexpr std::string_view kStartLog =
    "Starting easytier from config file core.toml with config:\n"
    "instance_name = \"standin\"\n"
    "listeners = [\"tcp://0.0.0.0:11010\", \"udp://0.0.0.0:11010\"]\n"
    "\n"
    "[network_identity]\n"
    "network_name = \"team\"\n"
    "network_secret = @V@\n"
    "\n"
    "[flags]\n"
    "relay_all_peer_rpc = true\n"
    "NetworkIdentity { network_name: \"team\", network_secret: Some(@D@), network_secret_digest: None }\n"
    "network_identity: NetworkIdentity {\n"
    "    network_secret: Some(\n"
    "        @D@,\n"
    "    ),\n"
    "}\n"
    "handshake refused: SecretMismatch(@E@)\n"
    "peer said @S@ twice, and @S@";

// The four passes run one after another over the whole text, so a later pass also sees what an
// earlier one put in. A secret that itself held a marker such as @S@ would be changed by the last
// pass; the secrets tested here hold none.
std::string filled(std::string_view value, std::string_view debug, std::string_view quoted,
                   std::string_view plain) {
  std::string text = replace_all(kStartLog, "@V@", value);
  text = replace_all(text, "@D@", debug);
  text = replace_all(text, "@E@", quoted);
  return replace_all(text, "@S@", plain);
}

// Each of the kernel's forms of `secret`, masked: a secret of 4 or more characters leaves no
// trace, a shorter one only its keyed values; the text around stays as it was.
void expect_masked_in_every_form(const std::string& secret, const std::string& label) {
  // The limit counts characters, not bytes: 密钥k takes 7 bytes in UTF-8 but is 3 characters, so it
  // falls among the short secrets.
  const bool searched = config::char_count(secret) >= kShortestSecretSearched;
  // One wanted text serves all forms: a keyed value ends up as "***" in double quotes on one line,
  // whatever quoting it came in. With the secret tcp, the two debug values and the TOML value go,
  // while SecretMismatch("tcp") and the plain words at the end stay.
  const std::string want =
      filled("\"***\"", "\"***\"", searched ? "\"***\"" : debug_escaped(secret), searched ? "***" : secret);
  for (const auto& form : toml_forms()) {
    const auto value = form.render(secret);
    if (!value) continue;
    const std::string input = filled(*value, debug_escaped(secret), debug_escaped(secret), secret);
    // The same input goes through both entry points, as separate lines and as one text, and must
    // come out alike. A value over several lines shrinks to one, so the result can have fewer
    // lines than the input.
    const auto masked = mask_log_lines(split_lines(input), {secret});
    EXPECT_EQ(masked, split_lines(want)) << label << " as " << form.name;
    EXPECT_EQ(mask_secrets(input, {secret}), want) << label << " as " << form.name;

    // A tail that begins inside a multi-line value, on the secret's second line.
    if (!searched || secret.find('\n') == std::string::npos ||
        !std::string_view(form.name).starts_with("multi"))
      continue;
    const auto lines = split_lines(input);
    // The scan has no bound of its own; it ends because kStartLog always has a line that starts
    // with this key. Line `opener` holds the opening quotes, the next one the secret's first line,
    // and `opener` + 2 its second.
    std::size_t opener = 0;
    while (!lines[opener].starts_with("network_secret = ")) ++opener;
    const std::vector<std::string> cut(lines.begin() + static_cast<std::ptrdiff_t>(opener) + 2, lines.end());
    auto want_cut = split_lines(want);
    // In the wanted text the value is already a single line, so removing everything up to and
    // including it leaves what follows the secret. The line put in front stands for the rest of
    // the secret: with "line two" and "and three" left over, both collapse into one *** and the
    // closing quotes stay, since their opener was cut off.
    want_cut.erase(want_cut.begin(), want_cut.begin() + static_cast<std::ptrdiff_t>(opener) + 1);
    want_cut.insert(want_cut.begin(),
                    form.name == std::string_view("multi-line basic") ? "***\"\"\"" : "***'''");
    EXPECT_EQ(mask_log_lines(cut, {secret}), want_cut) << label << " as " << form.name << ", cut";
  }
}

// The short secrets are chosen to collide with the log: tcp is also in the listeners line and a is
// in many of its words, so searching for them would spoil the text around. The control-character
// literal is split after \x01 because a hex escape takes every hex digit that follows, and the c
// of ctl is one.
TEST(LogMasking, EverySecretInEveryFormTheKernelPrints) {
  const struct {
    const char* label;
    std::string secret;
  } cases[] = {
      {"space", "with space and more"},
      {"double quote", "quote\"in side\" XYZ"},
      {"backslash", "C:\\new\\tab\\x"},
      {"single quotes", "it's 'quoted' here"},
      {"comma and brace", "comma,brace}end"},
      {"regex-special", ".*+?[](){}^$|\\1"},
      {"non-ASCII", "密钥ключ🔑é"},
      {"line breaks", "line one\nline two\nand three"},
      {"line break and backslashes", "C:\\new\nsecond\\tab"},
      {"control characters",
       "tab\there\x01"
       "ctl\x7f\r\x1b"},
      {"a common word", "password"},
      {"one character", "a"},
      {"three characters", "tcp"},
      {"three characters, non-ASCII", "密钥k"},
  };
  for (const auto& c : cases) expect_masked_in_every_form(c.secret, c.label);
}

TEST(LogMasking, ShortSecretsLeaveOrdinaryTextAlone) {
  // Only keyed values go; the listener, the words and the other keys stay.
  const std::string line =
      R"(listening on tcp://0.0.0.0:11010, network_secret = "tcp", local_private_key: Some("tcp"))";
  EXPECT_EQ(mask_secrets(line, {"tcp"}),
            R"(listening on tcp://0.0.0.0:11010, network_secret = "***", local_private_key: Some("***"))");
  // Here the secret also stands as a whole word, so a search limited to word boundaries would
  // still change this line.
  const std::string words = "a quiet day at the relay, all peers alive";
  EXPECT_EQ(mask_secrets(words, {"a"}), words);
}

// The rows fix where a value ends. A triple-quoted one runs over line breaks up to its closing
// triple; a lone quote inside does not end it, nor does \""" , where the backslash takes the first
// quote and leaves two. An unclosed one-line value stops at the line break, and a key with nothing
// behind it must not take the next line as its value.
TEST(LogMasking, KeyedValuesWithoutTheSecret) {
  // With the stored secret unreadable, only the keys tell where a value stands.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"network_secret = \"\"\"\nfirst\nsecond\"\"\"\nnext = 1", "network_secret = \"***\"\nnext = 1"},
      {"network_secret = '''\nfirst\nsecond'''\nnext = 1", "network_secret = \"***\"\nnext = 1"},
      {"network_secret = '''one'line'''", "network_secret = \"***\""},
      {"network_secret = \"\"\"\nesc \\\"\"\" inside\"\"\"\nnext = 1", "network_secret = \"***\"\nnext = 1"},
      {R"(x { network_secret: Some("a\"b, c"), network_secret_digest: Some([1, 2]) })",
       R"(x { network_secret: Some("***"), network_secret_digest: Some([1, 2]) })"},
      {"network_secret = \"unclosed\nnext = 1", "network_secret = \"***\"\nnext = 1"},
      {"network_secret =\nnext = 1", "network_secret =\nnext = 1"},
      {"    network_secret: Some(\n        \"a b\\\"c\",\n    ),",
       "    network_secret: Some(\n        \"***\",\n    ),"},
      {R"("network_secret" = "x" and local_private_key="y")",
       R"("network_secret" = "***" and local_private_key="***")"},
      {"my_network_secret_digest = 5", "my_network_secret_digest = 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text, {}), c.want) << c.text;
}

TEST(LogMasking, LongLinesAndLongSecretsAnswer) {
  const std::string mib(std::size_t{1} << 20, 'a');
  // An unclosed value of 1 MiB, in each quoting.
  for (std::string_view open : {"\"", "'", "\"\"\"", "'''", "Some(\""}) {
    // The masked value gets a closing quote even though the input has none, but nothing else is
    // added: the last opener gives Some("***" without its bracket.
    const std::string want =
        std::string("network_secret: ") + (open == "Some(\"" ? "Some(\"***\"" : "\"***\"");
    EXPECT_EQ(mask_secrets("network_secret: " + std::string(open) + mib, {}), want) << open;
  }
  // A secret that almost matches everywhere: a search that backs up would take hours.
  const std::string near = std::string(200'000, 'a') + "b";
  // Each of about 850,000 starting points matches 200,000 characters before the b fails, some 170
  // billion comparisons for a naive search.
  EXPECT_EQ(mask_secrets(mib, {near}), mib);
  // Only the last 200,001 characters are the secret, so the 1 MiB of the same letter in front of
  // it has to stay.
  EXPECT_EQ(mask_secrets(mib + near, {near}), mib + "***");
  // Backslashes all the way, where escapes are read.
  const std::string slashes(std::size_t{1} << 20, '\\');
  EXPECT_EQ(mask_secrets(slashes, {near}), slashes);
  EXPECT_EQ(mask_secrets("network_secret = \"\"\"" + slashes, {}), "network_secret = \"***\"");
  // A key on every few bytes.
  std::string keys;
  while (keys.size() < (std::size_t{1} << 20)) keys += "network_secret='x' ";
  // Just the value and its quotes change: the missing spaces around the equals sign stay missing,
  // and 'x' becomes "***".
  EXPECT_EQ(mask_secrets(keys, {}), replace_all(keys, "='x'", "=\"***\""));

  // A secret of 200,000 characters of every kind, in every form.
  std::string big;
  // The running number keeps the pieces distinct. A line break follows every 97th piece, starting
  // with the first, so the secret has many lines and the check of a cut tail runs on it too.
  for (int i = 0; big.size() < 200'000; ++i) big += "q\"\\ ,}'x" + std::to_string(i) + (i % 97 ? "" : "\n");
  expect_masked_in_every_form(big, "200,000 characters");
}

// Copies that share characters count as one stretch. In pass-pass-pass the secret starts at 0 and
// again at 5; going on behind the first copy would leave -pass in view. Likewise, masking world
// peace on its own would leave hello standing.
TEST(LogMasking, OverlappingCopiesAreMaskedWhole) {
  const struct {
    std::vector<std::string> secrets;
    std::string text;
    std::string want;
  } cases[] = {
      {{"pass-pass"}, "pass-pass-pass", "***"},
      {{"abab-abab"}, "x abab-abab-abab y", "x *** y"},
      {{"aaaa"}, "aaaaaaa b aaaaa", "*** b ***"},
      // In the escaped form, as in Rust's debug output.
      {{"pa\"ss-pa\"ss"}, R"(SecretMismatch("pa\"ss-pa\"ss-pa\"ss"))", R"(SecretMismatch("***"))"},
      // Two secrets overlapping each other, in either order.
      {{"hello world", "world peace"}, "say hello world peace now", "say *** now"},
      {{"world peace", "hello world"}, "say hello world peace now", "say *** now"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text, c.secrets), c.want) << c.text;
}

// A line of the secret is searched for by itself if it is long enough: pass has 4 characters and
// goes even inside pass1, while xy stays. The remaining lines also count together, so ab followed
// by cd is masked although each is too short alone. Neighbouring masked lines merge into one,
// which is why `want` can be shorter than `lines`.
TEST(LogMasking, EachLineOfAMultiLineSecretIsASecretOfItsOwn) {
  const struct {
    const char* label;
    std::string secret;
    std::vector<std::string> lines;
    std::vector<std::string> want;
  } cases[] = {
      {"tail begins on the second line",
       "first line\nsecond line",
       {"second line twice", "next line"},
       {"*** twice", "next line"}},
      {"the lines' CRs dropped by the tail",
       "pass\r\nword1234",
       {"peer said pass", "word1234 twice"},
       {"peer said *** twice"}},
      {"one line of it, the CR dropped",
       "pass\r\nword1234",
       {"word1234 twice", "then pass1"},
       {"*** twice", "then ***1"}},
      {"rest of short lines", "first line\nab\ncd", {"ab", "cd and more"}, {"*** and more"}},
      {"a short line alone is no secret", "abcdefgh\nxy", {"xy marks the spot"}, {"xy marks the spot"}},
      {"in a multi-line basic string",
       "first \"line\"\nsecond \"line\"",
       {"second \\\"line\\\"\"\"\"", "[flags]"},
       {"***\"\"\"", "[flags]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_log_lines(c.lines, {c.secret}), c.want) << c.label;
}

// Each round of quoting turns n backslashes before the secret's quote into 2n + 1: 1 in TOML, 3
// inside a debug string, 7 in the JSON answer. The value's own quotes keep the escaping of their
// depth. In building the JSON text, backslashes are doubled before quotes are escaped; the other
// way round would double the newly added ones as well.
TEST(LogMasking, SecretsEscapedMoreThanOnce) {
  const std::string secret = "pa\"ss word";
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {R"(config error: ParseError("network_secret = \"pa\\\"ss word\""))",
       R"(config error: ParseError("network_secret = \"***\""))"},
      {R"(handshake: SecretMismatch("peer sent \"pa\\\"ss word\""))",
       R"(handshake: SecretMismatch("peer sent \"***\""))"},
      // That line again as a JSON answer quotes it.
      {"{\"error\":\"" +
           replace_all(replace_all(R"(ParseError("network_secret = \"pa\\\"ss word\""))", "\\", "\\\\"), "\"",
                       "\\\"") +
           "\"}",
       R"x({"error":"ParseError(\"network_secret = \\\"***\\\"\")"})x"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text, {secret}), c.want) << c.text;
  // With the secret unreadable, the keyed value inside the string still goes.
  EXPECT_EQ(mask_secrets(cases[0].text, {}), cases[0].want);
  // The second case is left out of this check because its value follows no key, so without the
  // secret nothing marks it.
  EXPECT_EQ(mask_secrets(cases[2].text, {}), cases[2].want);
}

// A key counts only with a quoted string behind it, directly or inside Some(. Bare words, null and
// number lists stay readable, and each occurrence is judged by itself, so one line can hold a
// masked value and an untouched message.
TEST(LogMasking, OnlyTheKernelsFormsOfAKeyedValueAreMasked) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"cannot read network_secret: permission denied", "cannot read network_secret: permission denied"},
      {"network_secret=unset, local_private_key = none", "network_secret=unset, local_private_key = none"},
      {R"({"network_secret": null})", R"({"network_secret": null})"},
      {"local_private_key: Some([1, 2])", "local_private_key: Some([1, 2])"},
      {R"(network_secret = "x" but network_secret: permission denied)",
       R"(network_secret = "***" but network_secret: permission denied)"},
      {R"(Identity { network_secret: "x y" })", R"(Identity { network_secret: "***" })"},
      {R"({"local_private_key": "k==", "n": 1})", R"({"local_private_key": "***", "n": 1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text, {}), c.want) << c.text;
}

}  // namespace
}  // namespace qrb::instance
