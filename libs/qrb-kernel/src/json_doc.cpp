#include "json_doc.hpp"

#include <cstdint>

namespace qrb::kernel::json {

std::string where(Pos pos) {
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

std::string_view type_name(Value::Type type) {
  switch (type) {
    case Value::Type::Null:
      return "null";
    case Value::Type::Bool:
      return "a boolean";
    case Value::Type::Number:
      return "a number";
    case Value::Type::String:
      return "a string";
    case Value::Type::Array:
      return "an array";
    case Value::Type::Object:
      return "an object";
  }
  return "a value";
}

namespace {

// Nesting beyond this is refused rather than risking the stack.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Value, std::string> document() {
    skip_ws();
    Value v;
    if (!value(v, 0)) return fail(error_);
    skip_ws();
    if (i_ < s_.size()) return fail("trailing characters" + where(pos_));
    return v;
  }

 private:
  bool error(std::string what) {
    error_ = std::move(what) + where(pos_);
    return false;
  }
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void advance() {
    if (s_[i_] == '\n') {
      ++pos_.line;
      pos_.column = 1;
    } else if ((static_cast<unsigned char>(s_[i_]) & 0xC0) != 0x80) {
      ++pos_.column;  // columns count characters, not continuation bytes
    }
    ++i_;
  }
  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return error("expected value");
    for (std::size_t k = 0; k < word.size(); ++k) advance();
    return true;
  }

  bool value(Value& v, int depth) {
    if (depth > kMaxDepth) return error("recursion limit exceeded");
    if (at_end()) return error("EOF while parsing a value");
    v.pos = pos_;
    switch (peek()) {
      case '{':
        return object(v, depth);
      case '[':
        return array(v, depth);
      case '"':
        v.type = Value::Type::String;
        return string(v.text);
      case 't':
        v.type = Value::Type::Bool;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.type = Value::Type::Bool;
        v.boolean = false;
        return literal("false");
      case 'n':
        v.type = Value::Type::Null;
        return literal("null");
      default:
        return number(v);
    }
  }

  bool object(Value& v, int depth) {
    v.type = Value::Type::Object;
    advance();
    skip_ws();
    if (!at_end() && peek() == '}') {
      v.end = pos_;
      advance();
      return true;
    }
    for (;;) {
      skip_ws();
      if (at_end() || peek() != '"')
        return error(at_end() ? "EOF while parsing an object" : "key must be a string");
      Pos key_pos = pos_;
      std::string key;
      if (!string(key)) return false;
      if (v.member(key)) {
        error_ = "duplicate field `" + key + "`" + where(key_pos);
        return false;
      }
      skip_ws();
      if (at_end() || peek() != ':') return error("expected `:`");
      advance();
      skip_ws();
      Value member;
      if (!value(member, depth + 1)) return false;
      v.members.emplace_back(std::move(key), std::move(member));
      skip_ws();
      if (at_end()) return error("EOF while parsing an object");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() != '}') return error("expected `,` or `}`");
      v.end = pos_;
      advance();
      return true;
    }
  }

  bool array(Value& v, int depth) {
    v.type = Value::Type::Array;
    advance();
    skip_ws();
    if (!at_end() && peek() == ']') {
      v.end = pos_;
      advance();
      return true;
    }
    for (;;) {
      skip_ws();
      Value item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      skip_ws();
      if (at_end()) return error("EOF while parsing a list");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() != ']') return error("expected `,` or `]`");
      v.end = pos_;
      advance();
      return true;
    }
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return error("EOF while parsing a string");
      char c = peek();
      std::uint32_t d = c >= '0' && c <= '9'   ? static_cast<std::uint32_t>(c - '0')
                        : c >= 'a' && c <= 'f' ? static_cast<std::uint32_t>(c - 'a' + 10)
                        : c >= 'A' && c <= 'F' ? static_cast<std::uint32_t>(c - 'A' + 10)
                                               : 16;
      if (d == 16) return error("invalid escape");
      out = out * 16 + d;
      advance();
    }
    return true;
  }

  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool string(std::string& out) {
    advance();  // opening quote
    for (;;) {
      if (at_end()) return error("EOF while parsing a string");
      char c = peek();
      if (c == '"') {
        advance();
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return error("control character in string");
      if (c != '\\') {
        out.push_back(c);
        advance();
        continue;
      }
      advance();
      if (at_end()) return error("EOF while parsing a string");
      char e = peek();
      advance();
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone surrogate in escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (s_.substr(i_, 2) != "\\u") return error("lone surrogate in escape");
            advance();
            advance();
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return error("lone surrogate in escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return error("invalid escape");
      }
    }
  }

  bool digits() {
    if (at_end() || peek() < '0' || peek() > '9') return error("invalid number");
    while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    return true;
  }

  bool number(Value& v) {
    v.type = Value::Type::Number;
    std::size_t start = i_;
    if (peek() == '-') advance();
    if (at_end()) return error("invalid number");
    if (peek() == '0') {
      advance();
    } else if (peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      return error(start == i_ ? "expected value" : "invalid number");
    }
    if (!at_end() && peek() == '.') {
      advance();
      if (!digits()) return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (!digits()) return false;
    }
    v.text = std::string(s_.substr(start, i_ - start));
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  Pos pos_;
  std::string error_;
};

}  // namespace

Result<Value, std::string> parse_document(std::string_view text) { return Parser(text).document(); }

}  // namespace qrb::kernel::json
