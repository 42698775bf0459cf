// Masking against random secrets: each printed in every form the kernel prints, repeated and
// overlapping, inside random log text, masked whole or as a log tail reads it. No four characters
// in a row of a secret of four or more may be left, as written or with the escapes read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_print_forms.hpp"
#include "qrb/config/text.hpp"
#include "qrb/instance/log_masking.hpp"
#include "qrb/platform/utf8.hpp"

namespace qrb::instance {
namespace {

using namespace print_forms;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kCases = 20'000;  // the sanitizer build runs several times slower
#else
constexpr int kCases = 100'000;
#endif
// The cases run in shards, each a test of its own, so that a parallel test run spreads them.
constexpr int kShards = 5;
constexpr int kCasesPerShard = kCases / kShards;

class Random {
 public:
  explicit Random(std::uint64_t seed) : g_(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(g_() % n); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

 private:
  std::mt19937_64 g_;
};

// One character of those a secret may hold.
void put_secret_char(Random& r, std::string& out) {
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::string_view marks = ",{}=:#";
  const std::size_t k = r.below(100);
  if (k < 40)
    out.push_back(letters[r.below(letters.size())]);
  else if (k < 48)
    out.push_back(r.chance(50) ? '"' : '\'');
  else if (k < 54)
    out.push_back('\\');
  else if (k < 62)
    out.push_back(marks[r.below(marks.size())]);
  else if (k < 68)
    out.push_back('\n');
  else if (k < 71)
    out.push_back('\r');
  else if (k < 74)
    out.push_back('\t');
  else if (k < 80) {
    char c = static_cast<char>(r.below(0x21));  // 0x00..0x1F or DEL
    if (c == 0x20) c = 0x7F;
    out.push_back(c);
  } else if (k < 90)
    platform::append_utf8(out, static_cast<char32_t>(0x4E00 + r.below(0x5200)));
  else
    platform::append_utf8(out, static_cast<char32_t>(0x1F300 + r.below(0x350)));
}

std::string random_chars(Random& r, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) put_secret_char(r, out);
  return out;
}

// Where each character of `s` starts, and s.size() at the end.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  out.push_back(s.size());
  return out;
}

// The last `n` characters of `s`.
std::string last_chars(std::string_view s, std::size_t n) {
  const auto starts = char_starts(s);
  const std::size_t count = starts.size() - 1;
  return std::string(s.substr(starts[count - std::min(n, count)]));
}

// 4 to 80 characters: random, repeating a short unit, or beginning as it ends, so that copies
// of it can overlap.
std::string random_secret(Random& r) {
  const std::size_t n = 4 + r.below(77);
  switch (r.below(4)) {
    case 0: {
      const std::string unit = random_chars(r, 1 + r.below(6));
      std::string out;
      while (config::char_count(out) < n) out += unit;
      return out;
    }
    case 1: {
      const std::string edge = random_chars(r, 1 + r.below(std::min<std::size_t>(10, n / 2)));
      return edge + random_chars(r, n - 2 * config::char_count(edge)) + edge;
    }
    default:
      return random_chars(r, n);
  }
}

// One to three secrets, a later one now and then beginning with the end of an earlier one, and
// now and then a short one as well.
std::vector<std::string> random_secrets(Random& r) {
  std::vector<std::string> out{random_secret(r)};
  for (std::size_t more = r.below(3); more > 0; --more) {
    if (r.chance(50)) {
      const std::string& earlier = out[r.below(out.size())];
      out.push_back(last_chars(earlier, 1 + r.below(10)) + random_chars(r, 3 + r.below(20)));
    } else {
      out.push_back(random_secret(r));
    }
  }
  if (r.chance(20)) out.push_back(random_chars(r, 1 + r.below(3)));
  return out;
}

// The length of the longest proper beginning of `s` that also ends `t`.
std::size_t overlap(std::string_view t, std::string_view s) {
  for (std::size_t k = std::min(s.size(), t.size()) - 1; k > 0; --k)
    if (t.ends_with(s.substr(0, k))) return k;
  return 0;
}

// Copies of the secrets one after another, overlapping where they can.
std::string copies(Random& r, const std::vector<std::string>& secrets) {
  std::vector<const std::string*> searched;
  for (const auto& s : secrets)
    if (config::char_count(s) >= kShortestSecretSearched) searched.push_back(&s);
  const std::string& s = *searched[r.below(searched.size())];
  switch (r.below(3)) {
    case 0: {
      std::string out = s;
      const std::size_t k = overlap(s, s);
      for (std::size_t n = 1 + r.below(3); n > 0; --n) out += s.substr(k);
      return out;
    }
    case 1: {
      const std::string& t = *searched[r.below(searched.size())];
      return s + t.substr(overlap(s, t));
    }
    default:
      return s;
  }
}

// The text just before a copy: now and then a few random characters, or the first half of a
// secret, a near miss that a search must not stumble over.
std::string near_copy(Random& r, const std::vector<std::string>& secrets) {
  if (r.chance(20)) {
    const std::string& s = secrets[r.below(secrets.size())];
    const auto starts = char_starts(s);
    return s.substr(0, starts[(starts.size() - 1) / 2]);
  }
  return r.chance(30) ? random_chars(r, 1 + r.below(3)) : "";
}

enum class Form {
  Raw,
  TomlBasic,
  TomlLiteral,
  TomlTripleLiteral,
  TomlMultiLineBasic,
  TomlMultiLineLiteral,
  Json,
  Debug,
  DebugPretty,
  DebugUnkeyed,
  TomlInDebug,
  TomlInJson,
  TomlInDebugInJson,
  kCount,
};

struct Printing {
  Form form;
  std::string key;
  bool flag;  // JSON: non-ASCII escaped; debug: non-ASCII as \u{…}
};

Printing random_printing(Random& r, std::string_view content) {
  static constexpr std::array<std::string_view, 3> keys = {"network_secret", "local_private_key", "value"};
  Printing p{static_cast<Form>(r.below(static_cast<std::size_t>(Form::kCount))),
             std::string(keys[r.below(keys.size())]), r.chance(30)};
  if ((p.form == Form::TomlLiteral && !literal_can_hold(content, false, false)) ||
      (p.form == Form::TomlTripleLiteral && !literal_can_hold(content, false, true)) ||
      (p.form == Form::TomlMultiLineLiteral && !literal_can_hold(content, true, true)))
    p.form = Form::TomlBasic;
  return p;
}

std::string printed(const Printing& p, std::string_view c) {
  const std::string toml_line = p.key + " = \"" + toml_escaped(c, false) + "\"";
  switch (p.form) {
    case Form::Raw:
      return std::string(c);
    case Form::TomlBasic:
      return toml_line;
    case Form::TomlLiteral:
      return p.key + " = '" + std::string(c) + "'";
    case Form::TomlTripleLiteral:
      return p.key + " = '''" + std::string(c) + "'''";
    case Form::TomlMultiLineBasic:
      return p.key + " = \"\"\"\n" + toml_escaped(c, true) + "\"\"\"";
    case Form::TomlMultiLineLiteral:
      return p.key + " = '''\n" + std::string(c) + "'''";
    case Form::Json:
      return "{\"" + p.key + "\":\"" + json_escaped(c, p.flag) + "\",\"n\":1}";
    case Form::Debug:
      return "NetworkIdentity { network_name: \"team\", " + p.key + ": Some(" + debug_escaped(c, p.flag) +
             "), network_secret_digest: None }";
    case Form::DebugPretty:
      return "network_identity: NetworkIdentity {\n    " + p.key + ": Some(\n        " +
             debug_escaped(c, p.flag) + ",\n    ),\n}";
    case Form::DebugUnkeyed:
      return "handshake refused: SecretMismatch(" + debug_escaped(c, p.flag) + ")";
    case Form::TomlInDebug:
      return "config error: ParseError(" + debug_escaped(toml_line, p.flag) + ")";
    case Form::TomlInJson:
      return "{\"config\":\"" + json_escaped("[network_identity]\n" + toml_line + "\n", p.flag) + "\"}";
    case Form::TomlInDebugInJson:
      return "{\"error\":\"" + json_escaped("ParseError(" + debug_escaped(toml_line) + ")", p.flag) + "\"}";
    case Form::kCount:
      break;
  }
  return {};
}

// Log text between the copies, with the keys' names, quotes and backslashes in it.
std::string filler(Random& r) {
  static constexpr std::array<std::string_view, 18> words = {"2027-01-01T04:50:51.123Z",
                                                             "INFO",
                                                             "peer",
                                                             "connected",
                                                             "tcp://10.126.0.7:11010",
                                                             "network_secret",
                                                             ":",
                                                             "=",
                                                             "\"",
                                                             "cannot read network_secret: permission denied",
                                                             "Some(",
                                                             "{",
                                                             "}",
                                                             "\\",
                                                             "'''",
                                                             "\"\"\"",
                                                             "\\\"",
                                                             "relay"};
  static constexpr std::array<std::string_view, 5> gaps = {" ", " ", "\n", "\r\n", ""};
  std::string out;
  for (std::size_t n = r.below(4); n > 0; --n) {
    out += r.chance(15) ? random_chars(r, 1 + r.below(4)) : std::string(words[r.below(words.size())]);
    out += gaps[r.below(gaps.size())];
  }
  return out;
}

// The lines a log tail gives for `text`: CRs at line ends dropped, a blank last line left out.
std::vector<std::string> tail_of(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  if (lines.size() > 1 && config::is_blank(lines.back())) lines.pop_back();
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `s` with the escapes the writers above use read once; others stay as they are.
std::string decoded(std::string_view s) {
  std::string out;
  auto hex4 = [&](std::size_t at) {
    int v = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      if (k >= s.size() || hex(s[k]) < 0) return -1;
      v = v * 16 + hex(s[k]);
    }
    return v;
  };
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i++]);
      continue;
    }
    const char e = s[i + 1];
    constexpr std::string_view plain = "\"\\'/", named = "ntrbf0", meant = "\n\t\r\b\f";
    if (plain.find(e) != std::string_view::npos) {
      out.push_back(e);
      i += 2;
    } else if (named.find(e) != std::string_view::npos) {
      out.push_back(e == '0' ? '\0' : meant[named.find(e)]);
      i += 2;
    } else if (e == 'u' && i + 2 < s.size() && s[i + 2] == '{') {
      const std::size_t close = s.find('}', i);
      char32_t c = 0;
      for (std::size_t k = i + 3; k < close; ++k) c = c * 16 + static_cast<char32_t>(hex(s[k]));
      platform::append_utf8(out, c);
      i = close + 1;
    } else if (e == 'u' && hex4(i + 2) >= 0) {
      char32_t c = static_cast<char32_t>(hex4(i + 2));
      i += 6;
      if (c >= 0xD800 && c < 0xDC00 && s.substr(i, 2) == "\\u" && hex4(i + 2) >= 0xDC00) {
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(hex4(i + 2)) - 0xDC00);
        i += 6;
      }
      platform::append_utf8(out, c);
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// `text` as written and with its escapes read up to three times over.
std::vector<std::string> readings(std::string text) {
  std::vector<std::string> out{std::move(text)};
  for (int level = 0; level < 3 && out.back().find('\\') != std::string::npos; ++level)
    out.push_back(decoded(out.back()));
  return out;
}

// Every run of four characters of the searched secrets, also as a tail shows them (no CR before
// a line break or at the end).
struct Pieces {
  std::vector<std::string> forms;
  std::vector<std::string_view> runs;
  std::array<std::uint64_t, 1024> firsts{};  // the runs' first two bytes, to pass over most places

  static std::size_t first_two(std::string_view s) {
    return (static_cast<std::size_t>(static_cast<unsigned char>(s[0])) << 8) |
           static_cast<unsigned char>(s[1]);
  }

  explicit Pieces(const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) {
      if (config::char_count(s) < kShortestSecretSearched) continue;
      std::string shown = joined(tail_of(s + "\nx"));
      shown.resize(shown.size() - 2);
      forms.push_back(s);
      forms.push_back(std::move(shown));
    }
    for (const std::string& form : forms) {
      const auto starts = char_starts(form);
      for (std::size_t i = 0; i + 4 < starts.size(); ++i) {
        runs.push_back(std::string_view(form).substr(starts[i], starts[i + 4] - starts[i]));
        const std::size_t f = first_two(runs.back());
        firsts[f / 64] |= std::uint64_t{1} << (f % 64);
      }
    }
  }

  bool holds(std::string_view run) const {
    const std::size_t f = first_two(run);
    if (!(firsts[f / 64] >> (f % 64) & 1)) return false;
    return std::find(runs.begin(), runs.end(), run) != runs.end();
  }
};

// The first run of four characters of a secret that `text` shows, in any reading; empty if none.
// The quotes of a masked value are the masking's own: quotes in the text next to them are no run
// of a secret's quotes.
std::string shown_piece(const std::string& text, const Pieces& pieces) {
  for (std::string reading : readings(text)) {
    for (auto at = reading.find("\"***\""); at != std::string::npos; at = reading.find("\"***\"", at))
      reading[at] = reading[at + 4] = '\xFF';
    const auto starts = char_starts(reading);
    for (std::size_t i = 0; i + 4 < starts.size(); ++i) {
      const std::string_view run = std::string_view(reading).substr(starts[i], starts[i + 4] - starts[i]);
      if (pieces.holds(run)) return std::string(run);
    }
  }
  return {};
}

std::string shown_as(std::string_view s) { return debug_escaped(s); }

class LogMaskingProperty : public testing::TestWithParam<int> {};

TEST_P(LogMaskingProperty, NoFourCharactersOfASecretSurviveInAnyFormOrPlace) {
  int failures = 0;
  std::array<int, static_cast<std::size_t>(Form::kCount)> printed_in{};
  const int first = GetParam() * kCasesPerShard;
  for (int n = first; n < first + kCasesPerShard && failures < 3; ++n) {
    Random r(0x51ED'2700'0000'0000ULL + static_cast<std::uint64_t>(n));
    const auto secrets = random_secrets(r);
    // The log, and the same log with the secrets' copies as a perfect masking would leave them:
    // what is found in that is part of the text around, not of a secret.
    std::string text = filler(r), unmasked_around = text;
    for (std::size_t k = 1 + r.below(4); k > 0; --k) {
      const std::string before = near_copy(r, secrets);
      const std::string after = r.chance(30) ? random_chars(r, 1 + r.below(3)) : "";
      const std::string content = before + copies(r, secrets) + after;
      const Printing p = random_printing(r, content);
      ++printed_in[static_cast<std::size_t>(p.form)];
      text += printed(p, content);
      unmasked_around += printed(p, before + "***" + after);
      const std::string gap = filler(r);
      text += gap;
      unmasked_around += gap;
    }

    std::string in = text, out;
    if (r.chance(50)) {
      out = mask_secrets(text, secrets);
    } else {
      // As the log panel reads it: a tail, now and then beginning on a later line.
      auto lines = tail_of(text);
      if (r.chance(40))
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(r.below(lines.size())));
      in = joined(lines);
      out = joined(mask_log_lines(lines, secrets));
    }

    const Pieces pieces(secrets);
    const std::string piece = shown_piece(out, pieces);
    if (piece.empty()) continue;
    bool around = false;
    for (const std::string& t : {unmasked_around, joined(tail_of(unmasked_around))})
      for (const std::string& reading : readings(t))
        around = around || reading.find(piece) != std::string::npos;
    if (around) continue;
    ++failures;
    std::string list;
    for (const auto& s : secrets) list += shown_as(s) + " ";
    ADD_FAILURE() << "case " << n << ": " << shown_as(piece) << " left of " << list
                  << "\nin:  " << shown_as(in) << "\nout: " << shown_as(out);
  }
  for (std::size_t f = 0; f < printed_in.size(); ++f)
    EXPECT_GT(printed_in[f], kCasesPerShard / 100) << "form " << f;
}

INSTANTIATE_TEST_SUITE_P(Shards, LogMaskingProperty, testing::Range(0, kShards));

}  // namespace
}  // namespace qrb::instance
