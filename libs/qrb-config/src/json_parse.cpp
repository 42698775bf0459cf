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

class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const char* const* furthest, bool refuse_duplicates)
      : text_(text), furthest_(furthest), refuse_duplicates_(refuse_duplicates) {}

  bool null() { return put(JsonValue(nullptr)); }
  bool boolean(bool b) { return put(JsonValue(b)); }
  bool number_integer(std::int64_t i) { return put(JsonValue(i)); }
  bool number_unsigned(std::uint64_t u) { return put(JsonValue(u)); }
  bool number_float(double d, const std::string&) { return put(JsonValue(d)); }
  bool string(std::string& s) { return put(JsonValue(std::move(s))); }
  bool binary(JsonValue::binary_t& b) { return put(JsonValue::binary(std::move(b))); }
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
  bool put(JsonValue v) {
    place(std::move(v));
    return true;
  }
  bool open(JsonValue container) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded " + where();
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const char* const* furthest_;
  bool refuse_duplicates_;
  JsonValue root_;
  std::vector<JsonValue*> stack_;
  JsonValue* slot_ = nullptr;
  std::string error_;
};

}  // namespace

Result<JsonValue, std::string> parse_json(std::string_view text, const JsonParseOptions& options) {
  const char* furthest = text.data();
  TreeBuilder builder(text, &furthest, options.refuse_duplicates);
  TrackingIterator first{text.data(), &furthest};
  TrackingIterator last{text.data() + text.size(), nullptr};
  bool ok =
      JsonValue::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return std::move(builder).take_root();
}

}  // namespace qrb::config
