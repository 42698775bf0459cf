// JSON text to tree through nlohmann's event parser, so that we decide what a key given twice
// means and how deep a document may nest before anything is built.
#include <iterator>
#include <string>
#include <vector>

#include "qrb/config/json_codec.hpp"
#include "qrb/config/nesting.hpp"

namespace qrb::config {
namespace {

constexpr std::size_t kMaxDepth = kMaxNestingDepth;

// Hands the text to the parser and remembers how far it has read, for positions in messages.
struct TrackingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char** furthest = nullptr;

  reference operator*() const { return *p; }
  TrackingIterator& operator++() {
    ++p;
    if (furthest && p > *furthest) *furthest = p;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& o) const { return p == o.p; }
};

// The places of the values, found from the text itself: the parser's events say what was read,
// not where it began. Offsets only grow, so lines and columns are counted once over the text.
class PlaceTracker {
 public:
  PlaceTracker(std::string_view text, JsonPositions* root) : text_(text), root_(root) {}

  explicit operator bool() const { return root_ != nullptr; }

  // A scalar value: where it starts, and where the next token may begin.
  void scalar(std::size_t length_if_known) {
    const std::size_t start = next_token();
    JsonPositions& p = place();
    p.start = at(start);
    std::size_t end = start + length_if_known;
    if (length_if_known == 0) {
      end = start;
      while (end < text_.size() && is_number_char(text_[end])) ++end;
      p.number = std::string(text_.substr(start, end - start));
    }
    after_ = end;
  }
  void string_value() { after_ = string_end(place_start()); }
  void key(const std::string& k) {
    after_ = string_end(next_token());
    slot_ = &stack_.back()->members[k];
    *slot_ = {};
  }
  void open() {
    const std::size_t bracket = next_token();
    JsonPositions& p = place();
    p.start = at(bracket);
    after_ = bracket + 1;
    stack_.push_back(&p);
  }
  void close() {
    const std::size_t bracket = next_token();
    stack_.back()->end = at(bracket);
    stack_.pop_back();
    after_ = bracket + 1;
  }

 private:
  static bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }
  // The first character of the next token: white space and the separators passed over.
  std::size_t next_token() const {
    std::size_t i = after_;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r' ||
                                text_[i] == ',' || text_[i] == ':'))
      ++i;
    return i;
  }
  std::size_t place_start() {
    const std::size_t start = next_token();
    place().start = at(start);
    return start;
  }
  // One past the closing quote of the string that opens at `start`.
  std::size_t string_end(std::size_t start) const {
    std::size_t i = start + 1;
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    return i + 1;
  }
  JsonPositions& place() {
    if (stack_.empty()) return *root_;
    if (!slot_) {
      stack_.back()->items.emplace_back();
      return stack_.back()->items.back();
    }
    JsonPositions& p = *slot_;
    slot_ = nullptr;
    return p;
  }
  JsonPlace at(std::size_t offset) {
    for (; offset_ < offset && offset_ < text_.size(); ++offset_) {
      const auto c = static_cast<unsigned char>(text_[offset_]);
      if (c == '\n') {
        ++place_.line;
        place_.column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++place_.column;
      }
    }
    return place_;
  }

  std::string_view text_;
  JsonPositions* root_;
  std::vector<JsonPositions*> stack_;
  JsonPositions* slot_ = nullptr;  // the member whose value comes next
  std::size_t after_ = 0;
  std::size_t offset_ = 0;
  JsonPlace place_;
};

class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const char* const* furthest, const JsonParseOptions& options)
      : text_(text),
        furthest_(furthest),
        refuse_duplicates_(options.refuse_duplicates),
        places_(text, options.positions) {}

  bool null() { return put(JsonValue(nullptr), 4); }
  bool boolean(bool b) { return put(JsonValue(b), b ? 4 : 5); }
  bool number_integer(std::int64_t i) { return put(JsonValue(i), 0); }
  bool number_unsigned(std::uint64_t u) { return put(JsonValue(u), 0); }
  bool number_float(double d, const std::string&) { return put(JsonValue(d), 0); }
  bool string(std::string& s) {
    if (places_) places_.string_value();
    place(JsonValue(std::move(s)));
    return true;
  }
  bool binary(JsonValue::binary_t& b) { return put(JsonValue::binary(std::move(b)), 0); }
  bool start_object(std::size_t) { return open(JsonValue::object()); }
  bool start_array(std::size_t) { return open(JsonValue::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    JsonValue& object = *stack_.back();
    if (refuse_duplicates_ && object.contains(k)) {
      error_ = "duplicate field `" + k + "` " + where();
      return false;
    }
    if (places_) places_.key(k);
    // A repeated key lands on the same slot, so its last value wins.
    slot_ = &object[k];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    if (auto pos = what.find("] "); what.starts_with("[json.exception.") && pos != std::string_view::npos)
      what.remove_prefix(pos + 2);
    error_ = std::string(what);
    return false;
  }

  JsonValue take_root() && { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // "at line L column C" of the last character read.
  std::string where() const {
    std::size_t pos = static_cast<std::size_t>(*furthest_ - text_.data());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < pos && i < text_.size(); ++i)
      if (text_[i] == '\n') ++line, line_start = i + 1;
    return "at line " + std::to_string(line) + " column " + std::to_string(pos - line_start);
  }

  JsonValue* place(JsonValue v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    JsonValue& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  // `length`: of a literal; 0 for a number, whose end the tracker finds.
  bool put(JsonValue v, std::size_t length) {
    if (places_) places_.scalar(length);
    place(std::move(v));
    return true;
  }
  bool open(JsonValue container) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded " + where();
      return false;
    }
    if (places_) places_.open();
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    if (places_) places_.close();
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const char* const* furthest_;
  bool refuse_duplicates_;
  PlaceTracker places_;
  JsonValue root_;
  std::vector<JsonValue*> stack_;
  JsonValue* slot_ = nullptr;
  std::string error_;
};

}  // namespace

Result<JsonValue, std::string> parse_json(std::string_view text, const JsonParseOptions& options) {
  const char* furthest = text.data();
  TreeBuilder builder(text, &furthest, options);
  TrackingIterator first{text.data(), &furthest};
  TrackingIterator last{text.data() + text.size(), nullptr};
  bool ok =
      JsonValue::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return std::move(builder).take_root();
}

}  // namespace qrb::config
