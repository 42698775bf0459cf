#include "qrb/instance/log_masking.hpp"

#include <algorithm>
#include <array>

#include "escaped_text.hpp"
#include "qrb/config/text.hpp"

namespace qrb::instance {
namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kMaskedValue = "\"***\"";
constexpr std::array<std::string_view, 2> kKeys = {"network_secret", "local_private_key"};
constexpr std::size_t npos = std::string_view::npos;

struct Span {
  std::size_t begin;
  std::size_t end;
};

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

// Every occurrence of `needle`, left to right and not overlapping, in time linear in both
// (std::string_view::find is quadratic at worst, and secrets and lines may both be long).
std::vector<Span> occurrences(std::string_view hay, std::string_view needle) {
  std::vector<Span> out;
  if (needle.empty() || needle.size() > hay.size()) return out;
  const auto b = borders(needle);
  const char* h = hay.data();
  const char* n = needle.data();
  for (std::size_t i = 0, k = 0; i < hay.size(); ++i) {
    while (k > 0 && h[i] != n[k]) k = b[k - 1];
    if (h[i] == n[k]) ++k;
    if (k == needle.size()) {
      out.push_back({i + 1 - k, i + 1});
      k = 0;
    }
  }
  return out;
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

// A secret holding line breaks is printed over several lines in a multi-line string; a log tail
// may begin on one of its later lines. The length of the beginning of `text` that is the rest of
// `secret` after one of its line breaks, up to the string's closing delimiter; 0 if none is.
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
    if (cut > 0 && secret[cut - 1] == '\n' &&
        (starts_with_at(text, k, "\"\"\"") || starts_with_at(text, k, "'''")))
      return k;
  }
  return 0;
}

// Every place `secret` stands in: as written (also TOML's literal strings), then with the
// text's escapes read (basic strings, JSON, Rust's debug form).
std::string mask_known(std::string text, std::string_view secret) {
  text = replaced(text, occurrences(text, secret), kMask);
  if (const std::size_t k = leading_rest(text, secret)) text = std::string(kMask) + text.substr(k);
  if (text.find('\\') == npos) return text;
  const UnescapedText u = unescaped(text);
  std::vector<Span> spans;
  const std::size_t k = leading_rest(u.text, secret);
  if (k) spans.push_back({0, k});
  for (const Span& s : occurrences(u.text, secret))
    if (s.begin >= k) spans.push_back(s);
  if (spans.empty()) return text;
  for (Span& s : spans) s = {u.from[s.begin], u.from[s.end]};
  return replaced(text, spans, kMask);
}

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }
bool is_space_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where the value starting at `at` ends: a quoted one at its closing quote (past escaped
// quotes), a single-line one unclosed at the line's end, a multi-line one unclosed at the text's
// end, an unquoted one before white space, ',' or '}'.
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
  if (t[at] == '"' || t[at] == '\'') {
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
  std::size_t i = at;
  while (i < t.size() && !is_space_char(t[i]) && t[i] != ',' && t[i] != '}') ++i;
  return i;
}

// The values of the two keys, as `key = v`, `key: v`, `"key": v` and `key: Some(v)`, also with
// `Some(` and its string on lines of their own.
std::string mask_keyed(std::string_view t) {
  std::array<std::size_t, kKeys.size()> next{};
  for (std::size_t n = 0; n < kKeys.size(); ++n) next[n] = t.find(kKeys[n]);
  std::string out;
  std::size_t copied = 0;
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
    ++j;
    while (j < t.size() && is_blank_char(t[j])) ++j;
    if (j >= t.size() || t[j] == '\n') continue;
    if (starts_with_at(t, j, "Some(")) {
      // `{:#?}` puts the string on a line of its own.
      std::size_t q = j + 5;
      while (q < t.size() && is_space_char(t[q])) ++q;
      if (q < t.size() && t[q] == '"') j = q;
    }
    const std::size_t end = value_end(t, j);
    if (end == j) continue;
    out.append(t.substr(copied, j - copied));
    out.append(kMaskedValue);
    copied = end;
    i = end;
  }
  out.append(t.substr(copied));
  return out;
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
  for (const auto& secret : secrets)
    if (config::char_count(secret) >= kShortestSecretSearched) out = mask_known(std::move(out), secret);
  return mask_keyed(out);
}

std::vector<std::string> mask_log_lines(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& secrets) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined.push_back('\n');
    joined.append(lines[i]);
  }
  const std::string masked = mask_secrets(joined, secrets);
  std::vector<std::string> out;
  if (lines.empty()) return out;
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
  // The longest first, so a secret that holds another is masked whole.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

}  // namespace qrb::instance
