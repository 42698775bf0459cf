#include "qrb/instance/log_masking.hpp"

#include <algorithm>
#include <array>

#include "escaped_text.hpp"
#include "pattern_set.hpp"
#include "qrb/config/text.hpp"

namespace qrb::instance {
namespace {

constexpr std::string_view kMask = "***";
constexpr std::array<std::string_view, 2> kKeys = {"network_secret", "local_private_key"};
constexpr std::size_t npos = std::string_view::npos;
// How often text may have been escaped over: a TOML line (once) quoted in a debug string (twice)
// sent inside a JSON answer (three times).
constexpr int kEscapeLevels = 3;

// borders[i]: the length of the longest proper prefix of p[0..i] that is also its suffix.
std::vector<std::size_t> borders(std::string_view pattern) {
  std::vector<std::size_t> b(pattern.size(), 0);
  const char* p = pattern.data();  // the hot loops index plain pointers
  for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
    while (k > 0 && p[i] != p[k]) k = b[k - 1];
    if (p[i] == p[k]) ++k;
    b[i] = k;
  }
  return b;
}

std::string replaced(std::string_view text, const std::vector<Span>& spans, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const Span& s : spans) {
    out.append(text.substr(at, s.begin - at));
    out.append(with);
    at = s.end;
  }
  out.append(text.substr(at));
  return out;
}

bool starts_with_at(std::string_view t, std::size_t at, std::string_view what) {
  return at <= t.size() && t.substr(at).starts_with(what);
}

// A secret holding line breaks is printed over several lines; a log tail may begin on one of its
// later lines. The length of the beginning of `text` that is the rest of `secret` after one of its
// line breaks, where that rest is long enough to be searched for or closes a multi-line string;
// 0 if none is. With the secret "one\ntwo\nsix": for the text "two\nsix'''\nnext = 1" it is 7
// ("two\nsix"); for "six'''" it is 3, the closing quotes showing that the value ends there; for
// "six and more" it is 0, three characters alone being no secret.
std::size_t leading_rest(std::string_view text, std::string_view secret) {
  if (secret.find('\n') == npos) return 0;
  const std::string_view p = text.substr(0, secret.size());
  const auto b = borders(p);
  std::size_t k = 0;  // after the loop: the longest beginning of p that ends the secret
  const char* q = p.data();
  for (char c : secret) {
    while (k > 0 && (k == p.size() || c != q[k])) k = b[k - 1];
    if (k < p.size() && c == q[k]) ++k;
  }
  for (; k > 0; k = b[k - 1]) {
    const std::size_t cut = secret.size() - k;
    if (cut == 0 || secret[cut - 1] != '\n') continue;
    if (config::char_count(secret.substr(cut)) >= kShortestSecretSearched ||
        starts_with_at(text, k, "\"\"\"") || starts_with_at(text, k, "'''"))
      return k;
  }
  return 0;
}

std::string_view without_trailing_cr(std::string_view s) {
  while (s.ends_with('\r')) s.remove_suffix(1);
  return s;
}

void add_searched(std::vector<std::string>& out, std::string_view s) {
  if (config::char_count(s) >= kShortestSecretSearched) out.emplace_back(s);
}

// What is searched for: each secret of 4 or more characters; the same as a log tail shows it,
// without the CRs its lines end in, and at the log's end without its closing blank lines; and
// each of its lines of 4 or more characters once its CR is dropped, as a tail may begin on any.
std::vector<std::string> searched_forms(const std::vector<std::string>& secrets) {
  std::vector<std::string> out;
  for (const auto& secret : secrets) {
    if (config::char_count(secret) < kShortestSecretSearched) continue;
    add_searched(out, secret);
    const bool multiline = secret.find('\n') != npos;
    std::string shown;
    std::string_view rest(secret);
    for (;;) {
      const auto nl = rest.find('\n');
      const std::string_view line = without_trailing_cr(rest.substr(0, nl));
      if (multiline) add_searched(out, line);
      shown.append(line);
      if (nl == npos) break;
      shown.push_back('\n');
      rest.remove_prefix(nl + 1);
    }
    add_searched(out, shown);
    // At the end of a log the tail leaves out a blank last line, and the line break before it.
    if (const auto nl = shown.rfind('\n');
        nl != npos && config::is_blank(std::string_view(shown).substr(nl + 1))) {
      shown.resize(nl);
      add_searched(out, shown);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Every place the searched forms stand in: as written (also TOML's literal strings), then with the
// text's escapes read once, twice, … (basic strings, JSON, Rust's debug form, and those quoted in
// one another). All levels read the same text and their finds are masked together: a copy in an
// escaped string shows its lines as written too, and masked line by line first it would be lost
// to the next level.
std::string mask_known(std::string text, const std::vector<std::string>& forms) {
  const std::vector<std::string_view> patterns(forms.begin(), forms.end());
  const PatternSet set(patterns);
  std::vector<std::string_view> multiline;
  for (std::string_view f : patterns)
    if (f.find('\n') != npos) multiline.push_back(f);
  auto rest_at_start = [&](std::string_view t) {
    std::size_t k = 0;
    for (std::string_view f : multiline) k = std::max(k, leading_rest(t, f));
    return k;
  };

  // Each level's finds come in order; merged in, they keep `found` in order of their starts.
  std::vector<Span> found;
  auto merge_level = [&found](std::size_t level_start) {
    std::inplace_merge(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(level_start), found.end(),
                       [](const Span& a, const Span& b) { return a.begin < b.begin; });
  };
  if (const std::size_t k = rest_at_start(text)) found.push_back({0, k});
  for (const Span& s : set.covered(text)) found.push_back(s);
  std::optional<UnescapedText> u;
  for (int level = 1; level <= kEscapeLevels; ++level) {
    u = level == 1 ? unescaped(text, 1) : unescaped_again(*u);
    if (!u) break;
    const std::size_t level_start = found.size();
    if (const std::size_t k = rest_at_start(u->text)) found.push_back({0, u->from[k]});
    for (const Span& s : set.covered(u->text)) found.push_back({u->from[s.begin], u->from[s.end]});
    merge_level(level_start);
  }
  if (found.empty()) return text;
  std::vector<Span> spans;
  for (const Span& s : found) add_span(spans, s);
  return replaced(text, spans, kMask);
}

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }
bool is_space_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where the quoted value starting at `at` ends: at its closing quote (past escaped quotes), a
// single-line one unclosed at the line's end, a multi-line one unclosed at the text's end.
std::size_t value_end(std::string_view t, std::size_t at) {
  if (starts_with_at(t, at, "\"\"\"")) {
    for (std::size_t i = at + 3; i < t.size(); ++i) {
      if (t[i] == '\\')
        ++i;
      else if (starts_with_at(t, i, "\"\"\""))
        return i + 3;
    }
    return t.size();
  }
  if (starts_with_at(t, at, "'''")) {
    const std::size_t e = t.find("'''", at + 3);
    return e == npos ? t.size() : e + 3;
  }
  const char quote = t[at];
  for (std::size_t i = at + 1; i < t.size(); ++i) {
    if (t[i] == '\n') return i;
    if (quote == '"' && t[i] == '\\' && i + 1 < t.size() && t[i + 1] != '\n')
      ++i;
    else if (t[i] == quote)
      return i + 1;
  }
  return t.size();
}

// The values of the two keys in the forms the kernel prints them: `key = v` in TOML's four string
// forms, `"key": "v"` (JSON), `key: "v"` and `key: Some("v")` (Rust's debug form, also with the
// string on a line of its own). Other text after a key's name, as in "cannot read network_secret:
// permission denied", is no value.
std::vector<Span> keyed_values(std::string_view t) {
  std::vector<Span> out;
  std::array<std::size_t, kKeys.size()> next{};
  for (std::size_t n = 0; n < kKeys.size(); ++n) next[n] = t.find(kKeys[n]);
  for (std::size_t i = 0;;) {
    std::size_t at = npos, length = 0;
    for (std::size_t n = 0; n < kKeys.size(); ++n) {
      // Each key is looked for again only once passed, so the scan stays linear.
      if (next[n] != npos && next[n] < i) next[n] = t.find(kKeys[n], i);
      if (next[n] < at) {
        at = next[n];
        length = kKeys[n].size();
      }
    }
    if (at == npos) break;
    std::size_t j = at + length;
    i = j;
    if (j < t.size() && (t[j] == '"' || t[j] == '\'')) ++j;
    while (j < t.size() && is_blank_char(t[j])) ++j;
    if (j >= t.size() || (t[j] != '=' && t[j] != ':')) continue;
    const bool colon = t[j] == ':';
    ++j;
    while (j < t.size() && is_blank_char(t[j])) ++j;
    if (colon && starts_with_at(t, j, "Some(")) {
      // `{:#?}` puts the string on a line of its own.
      j += 5;
      while (j < t.size() && is_space_char(t[j])) ++j;
      if (j >= t.size() || t[j] != '"') continue;
    }
    if (j >= t.size() || (t[j] != '"' && t[j] != '\'')) continue;
    const std::size_t end = value_end(t, j);
    out.push_back({j, end});
    i = end;
  }
  return out;
}

// A masked value as it stands in text escaped `level` times over: "***", \"***\", \\\"***\\\", …
std::string masked_value(int level) {
  const std::string quote = std::string((std::size_t{1} << level) - 1, '\\') + '"';
  return quote + std::string(kMask) + quote;
}

// Keyed values as written, then inside strings escaped once, twice, … (a TOML line in a debug
// string), each where its opening quote was escaped that many times, so that a value masked at
// one level is left alone at the next.
std::string mask_keyed(std::string text) {
  bool keyed = false;
  for (std::string_view key : kKeys) keyed = keyed || text.find(key) != npos;
  if (!keyed) return text;
  const auto values = keyed_values(text);
  if (!values.empty()) text = replaced(text, values, masked_value(0));
  for (int level = 1; level <= kEscapeLevels; ++level) {
    const auto u = unescaped(text, level);
    if (!u) break;
    std::vector<Span> spans;
    for (const Span& s : keyed_values(u->text))
      if (u->from[s.begin + 1] - u->from[s.begin] == (std::size_t{1} << level))
        spans.push_back({u->from[s.begin], u->from[s.end]});
    if (!spans.empty()) text = replaced(text, spans, masked_value(level));
  }
  return text;
}

void add_secret(std::vector<std::string>& out, std::string_view s) {
  if (config::is_blank(s)) return;
  for (const auto& known : out)
    if (known == s) return;
  out.emplace_back(s);
}

}  // namespace

std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  // The secrets' own text first: a keyed value masked first would hide where a secret starts,
  // and its tail would go out in the clear.
  std::string out(text);
  if (const auto forms = searched_forms(secrets); !forms.empty()) out = mask_known(std::move(out), forms);
  return mask_keyed(std::move(out));
}

std::string mask_joined_lines(const std::vector<std::string>& lines,
                              const std::vector<std::string>& secrets) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined.push_back('\n');
    joined.append(lines[i]);
  }
  return mask_secrets(joined, secrets);
}

std::vector<std::string> mask_log_lines(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& secrets) {
  std::vector<std::string> out;
  if (lines.empty()) return out;
  const std::string masked = mask_joined_lines(lines, secrets);
  std::string_view rest(masked);
  for (;;) {
    const auto nl = rest.find('\n');
    out.emplace_back(rest.substr(0, nl));
    if (nl == npos) break;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

std::vector<std::string> kernel_log_secrets(const config::InstanceConfig& c,
                                            std::string_view network_secret) {
  std::vector<std::string> out;
  add_secret(out, network_secret);
  add_secret(out, config::trim_unicode(network_secret));
  add_secret(out, config::trim_unicode(c.advanced.local_private_key));
  // The longest first.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

}  // namespace qrb::instance
