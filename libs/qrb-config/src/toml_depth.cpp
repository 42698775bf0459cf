/*
 * Measures how deeply TOML text nests in one pass, with its own stack of frames in place of
 * recursion. depth_ is the sum of the current header's levels, the dots of the open keys and one
 * for each open bracket or brace; each part is taken off again when its header, line, entry or
 * bracket ends. toml_nesting_error counts candidate characters first and runs DepthScan only when
 * there are enough of them. A DepthScan serves a single run, since its position is not reset.
 */
#include "toml_depth.hpp"

#include <vector>

#include "qrb/config/nesting.hpp"

namespace qrb::config {
namespace {

class DepthScan {
 public:
  explicit DepthScan(std::string_view text) : s_(text) {}

  std::optional<std::string> run() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '#') {
        skip_to_line_end();
        continue;
      }
      // Skipped whole, in keys as well as values, so that brackets, dots and # inside quotes are
      // not counted.
      if (c == '"' || c == '\'') {
        skip_string();
        continue;
      }
      if (c == '\n') {
        // A line ends a top-level key and its value; inside an array it is just space.
        if (frames_.empty()) {
          depth_ -= top_key_dots_;
          top_key_dots_ = 0;
          top_in_key_ = true;
        }
        ++i_;
        continue;
      }
      // The side of the `=` decides what a character means: a dot in a key opens a table, but in a
      // value such as 1.5 it opens nothing, and a `[` at the start of a line is no header inside
      // an array spread over lines.
      if (in_key()) {
        if (frames_.empty() && c == '[' && line_is_blank_before(i_)) {
          if (!header()) return error();
          continue;
        }
        if (c == '.') {
          // `a.b = [1]` reaches 2: one for the dot, one for the bracket. The bracket gives its
          // level back at `]`, the dot at the line end.
          ++key_dots();
          if (!deeper(1)) return error();
        } else if (c == '=') {
          set_in_key(false);
        } else if (c == '}' && !frames_.empty()) {
          close();  // an empty inline table
        }
        ++i_;
        continue;
      }
      switch (c) {
        case '[':
          frames_.push_back({false, false, 0});
          if (!deeper(1)) return error();
          break;
        case '{':
          frames_.push_back({true, true, 0});
          if (!deeper(1)) return error();
          break;
        case ']':
        case '}':
          if (!frames_.empty()) close();
          break;
        case ',':
          // A comma in an inline table starts a new key: in `{a.b = 1, c = 2}` the dot's level is
          // dropped before `c`. In an array it changes nothing.
          if (!frames_.empty() && frames_.back().inline_table) {
            depth_ -= frames_.back().key_dots;
            frames_.back().key_dots = 0;
            frames_.back().in_key = true;
          }
          break;
        default:
          break;
      }
      ++i_;
    }
    return std::nullopt;
  }

 private:
  struct Frame {
    bool inline_table;  // else an array
    bool in_key;
    std::size_t key_dots;
  };

  bool in_key() const { return frames_.empty() ? top_in_key_ : frames_.back().in_key; }
  void set_in_key(bool v) { (frames_.empty() ? top_in_key_ : frames_.back().in_key) = v; }
  std::size_t& key_dots() { return frames_.empty() ? top_key_dots_ : frames_.back().key_dots; }

  bool deeper(std::size_t n) {
    depth_ += n;
    if (depth_ <= kMaxNestingDepth) return true;
    error_at_ = i_;
    return false;
  }
  // Needs an open frame. Its own level and the dots of its last key go together.
  void close() {
    depth_ -= 1 + frames_.back().key_dots;
    frames_.pop_back();
  }

  bool line_is_blank_before(std::size_t pos) const {
    while (pos > 0) {
      char c = s_[--pos];
      if (c == '\n') return true;
      if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
  }

  // `[a.b]` or `[[a.b]]`: the tables it opens replace the previous header's.
  bool header() {
    // After `[a.b.c]` took 3 levels, `[d]` first gives back the 3 and then takes 1, so headers do
    // not add up.
    depth_ -= header_depth_;
    header_depth_ = 0;
    ++i_;
    if (i_ < s_.size() && s_[i_] == '[') ++i_;
    header_depth_ = 1;
    if (!deeper(1)) return false;
    while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != ']') {
      char c = s_[i_];
      if (c == '"' || c == '\'') {
        skip_string();
        continue;
      }
      if (c == '.') {
        ++header_depth_;
        if (!deeper(1)) return false;
      }
      ++i_;
    }
    skip_to_line_end();
    return true;
  }

  void skip_to_line_end() {
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
  }

  void skip_string() {
    const char q = s_[i_];
    const bool basic = q == '"';
    if (s_.substr(i_, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''")) {
      i_ += 3;
      while (i_ < s_.size()) {
        // A backslash hides the next character in basic strings only; in a literal string it is
        // plain text.
        if (basic && s_[i_] == '\\') {
          i_ += 2;
          continue;
        }
        if (s_[i_] == q && s_.substr(i_, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''")) {
          i_ += 3;
          // Up to two quotes may stand just before the closing three.
          for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] == q; ++k) ++i_;
          return;
        }
        ++i_;
      }
      return;
    }
    ++i_;
    while (i_ < s_.size() && s_[i_] != '\n') {
      if (basic && s_[i_] == '\\') {
        i_ += 2;
        continue;
      }
      if (s_[i_++] == q) return;
    }
  }

  std::string error() const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < error_at_ && k < s_.size(); ++k)
      if (s_[k] == '\n') ++line, line_start = k + 1;
    // Line and column both start at 1, and the column counts bytes.
    return "recursion limit exceeded at line " + std::to_string(line) + " column " +
           std::to_string(error_at_ - line_start + 1);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
  std::size_t header_depth_ = 0;
  bool top_in_key_ = true;
  std::size_t top_key_dots_ = 0;
  std::vector<Frame> frames_;
  std::size_t error_at_ = 0;
};

}  // namespace

std::optional<std::string> toml_nesting_error(std::string_view text) {
  // Each level is opened by one of these characters: text with few of them cannot pass the limit.
  std::size_t openers = 0;
  // Dots in numbers and brackets in strings are counted too; a count that is too high only costs a
  // scan.
  for (char c : text) openers += c == '[' || c == '{' || c == '.';
  if (openers <= kMaxNestingDepth) return std::nullopt;
  return DepthScan(text).run();
}

}  // namespace qrb::config
