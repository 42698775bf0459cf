#include "qrb/platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace qrb::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
  std::size_t len;       // 0: never a lead byte
  unsigned char lo, hi;  // the range of the byte after it
  char32_t bits;
};

// The well-formed byte sequences of the Unicode standard: the second byte's range depends on
// the lead byte, which is what shuts out overlong forms, surrogates and values past U+10FFFF.
Lead lead_of(unsigned char c) {
  if (c < 0x80) return {1, 0, 0, c};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF, static_cast<char32_t>(c & 0x1F)};
  if (c == 0xE0) return {3, 0xA0, 0xBF, 0};
  if (c == 0xED) return {3, 0x80, 0x9F, 0xD};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF, static_cast<char32_t>(c & 0x0F)};
  if (c == 0xF0) return {4, 0x90, 0xBF, 0};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF, static_cast<char32_t>(c & 0x07)};
  if (c == 0xF4) return {4, 0x80, 0x8F, 4};
  return {0, 0, 0, 0};
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

Utf8Char decode_utf8(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const Lead lead = lead_of(byte(i));
  if (lead.len == 1) return {lead.bits, 1, true, false};
  if (lead.len == 0) return {0xFFFD, 1, false, false};
  char32_t code = lead.bits;
  for (std::size_t k = 1; k < lead.len; ++k) {
    if (i + k >= s.size()) return {0xFFFD, k, false, true};
    const unsigned char c = byte(i + k);
    const unsigned char lo = k == 1 ? lead.lo : 0x80, hi = k == 1 ? lead.hi : 0xBF;
    if (c < lo || c > hi) return {0xFFFD, k, false, false};
    code = (code << 6) | (c & 0x3F);
  }
  return {code, lead.len, true, false};
}

std::optional<Utf8Error> find_utf8_error(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Plain ASCII, the bulk of every file read, eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const Utf8Char c = decode_utf8(s, i);
    if (!c.valid) return Utf8Error{i, c.truncated ? 0 : c.size};
    i += c.size;
  }
  return std::nullopt;
}

std::string lossy_utf8(std::string_view s) {
  // Nearly every text is well-formed already (paths, names): one copy.
  if (!find_utf8_error(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char c = decode_utf8(s, i);
    if (c.valid)
      out.append(s.substr(i, c.size));
    else
      out.append(kReplacement);
    i += c.size;
  }
  return out;
}

std::string Utf8StreamDecoder::feed(std::string_view chunk) {
  std::string bytes = std::move(held_);
  held_.clear();
  bytes.append(chunk);
  // A sequence that is well-formed so far but cut off by the end of the piece waits for more.
  std::size_t end = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::size_t at = bytes.size() - back;
    const Utf8Char c = decode_utf8(bytes, at);
    if (c.truncated) {
      end = at;
      break;
    }
    if (lead_of(static_cast<unsigned char>(bytes[at])).len != 0) break;
  }
  held_ = bytes.substr(end);
  bytes.resize(end);
  return lossy_utf8(bytes);
}

std::string Utf8StreamDecoder::finish() {
  std::string rest = lossy_utf8(held_);
  held_.clear();
  return rest;
}

}  // namespace qrb::platform
