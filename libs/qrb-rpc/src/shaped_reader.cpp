// An answer that is one list, read into a tree holding only what its reader looks at: the list,
// and in each element the members the reader names. What the reader never asks for is lexed and
// dropped unbuilt, and the tree of the previous answer is filled again, so a pass allocates
// next to nothing.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "qrb/config/nesting.hpp"
#include "qrb/rpc/decode.hpp"

namespace qrb::rpc {
namespace {

bool named(Names names, std::string_view key) {
  for (auto n : names)
    if (n == key) return true;
  return false;
}

// Builds into `root`, reusing what it holds from an earlier answer: a container read where one of
// its kind stood is filled again in place, an element by its index and a member by its name, and a
// text overwrites a text, so an answer shaped like the last one needs next to no fresh memory.
// Whatever the new answer does not hold again is dropped, so the tree is the new answer's alone.
class ShapedTree {
 public:
  ShapedTree(const AnswerShape& shape, Json& root)
      : shape_(shape), root_(root), stack_(scratch().frames), seen_(scratch().seen) {
    stack_.clear();
    seen_.clear();
  }

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  bool number_integer(std::int64_t i) { return put(i); }
  bool number_unsigned(std::uint64_t u) { return put(u); }
  bool number_float(double d, const std::string&) { return put(d); }
  bool string(std::string& s) {
    if (Json* slot = value_slot(false)) {
      if (slot->is_string())
        slot->get_ref<std::string&>().assign(s);
      else
        *slot = std::move(s);
    }
    return true;
  }
  // The same for a text read in place.
  bool text(std::string_view s) {
    if (Json* slot = value_slot(false)) {
      if (slot->is_string())
        slot->get_ref<std::string&>().assign(s);
      else
        *slot = std::string(s);
    }
    return true;
  }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // The answer was an object with members (kept or not).
  bool had_members() const { return had_members_; }

  bool key(std::string& k) { return key(std::string_view(k)); }
  bool key(std::string_view k) {
    Frame& f = stack_.back();
    switch (f.role) {
      case Role::Answer:
        f.had_members = true;
        if (named(shape_.lists, k) || named(kFallbackLists, k)) {
          next_ = Next::List;
          list_key_ = k;
        } else {
          next_ = Next::Drop;
        }
        return true;
      case Role::Row:
        if (shape_.reads(k)) {
          slot_ = &member(f, k);  // a member given twice keeps its last value, as in the whole tree
          next_ = Next::Keep;
        } else {
          next_ = Next::Drop;
        }
        return true;
      case Role::Whole:
        slot_ = &member(f, k);
        next_ = Next::Keep;
        return true;
      case Role::List:
      case Role::Skip:
        return true;
    }
    return true;
  }

 private:
  // Answer: the top object, searched for the list; List: the list; Row: one of its objects;
  // Whole: a value kept as it is; Skip: a value the reader never looks at.
  enum class Role { Answer, List, Row, Whole, Skip };
  enum class Next { Keep, Drop, List };  // what becomes of the value after an object's key
  struct Frame {
    Role role;
    Json* node;                 // null while skipping
    std::size_t seen_from = 0;  // where this object's members read so far start in seen_
    bool had_members = false;
    std::size_t items = 0;  // an array's elements read so far
    // The member after the one read last: an answer whose members come in the order of their
    // names (as the library prints them) names it next, found with one comparison.
    Json::object_t::iterator after{};
    bool has_after = false;
  };

  // Each thread's room for the frames and the members read, kept from one answer to the next.
  struct Scratch {
    std::vector<Frame> frames;
    std::vector<const Json*> seen;
  };
  static Scratch& scratch() {
    thread_local Scratch s;
    return s;
  }

  // The member `k` of the object being read: one of that name already there (read now, or left
  // from the earlier answer) is overwritten in place, else a new one; one look-up either way.
  Json& member(Frame& f, std::string_view k) {
    auto& members = f.node->get_ref<Json::object_t&>();
    const auto hint = f.has_after ? f.after : members.end();
    auto it = hint != members.end() && hint->first == k ? hint : members.find(k);
    if (it == members.end()) it = members.emplace_hint(hint, std::string(k), Json());
    f.after = std::next(it);
    f.has_after = true;
    Json& m = it->second;
    seen_.push_back(&m);
    return m;
  }

  // The members of the object closed now that this answer did not give are the earlier answer's:
  // they go. Usually every member was read again and nothing is searched.
  void drop_unread(const Frame& f) {
    auto& members = f.node->get_ref<Json::object_t&>();
    const auto first = seen_.begin() + static_cast<std::ptrdiff_t>(f.seen_from);
    std::sort(first, seen_.end(), std::less<>());
    const auto last = std::unique(first, seen_.end());
    if (members.size() == static_cast<std::size_t>(last - first)) return;
    for (auto it = members.begin(); it != members.end();)
      it = std::binary_search(first, last, &it->second, std::less<>()) ? std::next(it) : members.erase(it);
  }

  // Drops the member `k` of the object being read, and forgets it was read.
  void erase_member(Frame& f, const std::string& k) {
    auto& members = f.node->get_ref<Json::object_t&>();
    auto it = members.find(k);
    if (it == members.end()) return;
    const auto first = seen_.begin() + static_cast<std::ptrdiff_t>(f.seen_from);
    seen_.erase(std::remove(first, seen_.end(), &it->second), seen_.end());
    if (f.has_after && f.after == it) f.after = std::next(it);
    members.erase(it);
  }

  // Where the value read now goes, or null when it is dropped.
  Json* value_slot(bool is_array_value) {
    if (stack_.empty()) return &root_;
    Frame& f = stack_.back();
    switch (f.role) {
      case Role::Answer:
        if (next_ == Next::List && is_array_value) return &member(f, list_key_);
        // Only an array can be the list; a name given again with something else hides the
        // earlier one, as it does in the whole tree.
        if (next_ == Next::List) erase_member(f, list_key_);
        return nullptr;
      case Role::List:
        return &element(f);
      case Role::Row:
        return next_ == Next::Drop ? nullptr : slot_;
      case Role::Whole:
        return f.node->is_array() ? &element(f) : slot_;
      case Role::Skip:
        return nullptr;
    }
    return nullptr;
  }

  static Json& element(Frame& f) {
    auto& items = f.node->get_ref<Json::array_t&>();
    if (f.items == items.size()) items.emplace_back();
    return items[f.items++];
  }

  template <class T>
  bool put(T v) {
    if (Json* slot = value_slot(false)) *slot = v;
    return true;
  }

  bool open(bool is_array) {
    // The same bound as the whole reader, skipped parts included, so both refuse alike.
    if (stack_.size() >= config::kMaxNestingDepth) return false;
    Role role = Role::Skip;
    if (stack_.empty()) {
      role = is_array ? Role::List : Role::Answer;
    } else {
      switch (stack_.back().role) {
        case Role::Answer:
          role = next_ == Next::List && is_array ? Role::List : Role::Skip;
          break;
        case Role::List:
          role = is_array ? Role::Whole : Role::Row;
          break;
        case Role::Row:
          role = next_ == Next::Keep ? Role::Whole : Role::Skip;
          break;
        case Role::Whole:
          role = Role::Whole;
          break;
        case Role::Skip:
          role = Role::Skip;
          break;
      }
    }
    Json* node = nullptr;
    if (role != Role::Skip || stack_.empty() || stack_.back().role == Role::Answer) {
      Json* slot = value_slot(is_array);
      if (role != Role::Skip) node = slot;
    }
    if (node && (is_array != node->is_array() || (!is_array && !node->is_object())))
      *node = is_array ? Json::array() : Json::object();
    stack_.push_back(Frame{role, node, seen_.size()});
    if (node && node->is_object()) {
      stack_.back().after = node->get_ref<Json::object_t&>().begin();
      stack_.back().has_after = true;
    }
    return true;
  }

  bool close() {
    Frame& f = stack_.back();
    if (f.node && f.node->is_array()) {
      auto& items = f.node->get_ref<Json::array_t&>();
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(f.items), items.end());
    } else if (f.node) {
      drop_unread(f);
    }
    // An object whose members were all dropped still is no empty answer: the flag tells it.
    if (f.role == Role::Answer) had_members_ = f.had_members;
    seen_.resize(f.seen_from);
    stack_.pop_back();
    return true;
  }

  const AnswerShape& shape_;
  Json& root_;
  std::vector<Frame>& stack_;
  std::vector<const Json*>& seen_;
  Json* slot_ = nullptr;
  bool had_members_ = false;
  Next next_ = Next::Keep;
  std::string list_key_;
};

bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return c >= low && c <= high;
}

// The length of the well-formed UTF-8 character at p (lead byte 0x80 or above), 0 for none: the
// ranges of RFC 3629, as the library's lexer checks them.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return continuation(p[1], low, high) && continuation(p[2]) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return continuation(p[1], low, high) && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

static_assert(std::endian::native == std::endian::little, "the first flagged byte is the lowest");

// A flag in the high bit of each byte of `w` that ends a plain run of a string: a quote, a
// backslash, a control character or a byte of a longer character. Past the first flagged byte
// (in memory order) the flags may be wrong, so only that one is used.
std::uint64_t special_bytes(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\')) | below_space | (w & kHigh);
}

// Plain JSON, the common answer, read straight into the tree. It takes only what it is sure of
// and gives up (false) on anything else, an escape, a byte-order mark, a number past the 64-bit
// integers or the doubles, a fault; the library's parser then reads the text afresh, so every
// value and every refusal stays the library's.
class PlainReader {
 public:
  PlainReader(std::string_view text, ShapedTree& tree)
      : p_(text.data()), end_(text.data() + text.size()), tree_(tree) {}

  bool document() {
    skip_space();
    if (!value()) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object();
      case '[':
        return array();
      case '"':
        return text() && tree_.text(text_);
      case 't':
        return literal("true") && tree_.boolean(true);
      case 'f':
        return literal("false") && tree_.boolean(false);
      case 'n':
        return literal("null") && tree_.null();
      default:
        return number();
    }
  }

  bool object() {
    ++p_;
    if (!tree_.start_object(static_cast<std::size_t>(-1))) return false;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return tree_.end_object();
    }
    while (true) {
      if (p_ == end_ || *p_ != '"' || !text() || !tree_.key(text_)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      if (!value()) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return tree_.end_object();
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  bool array() {
    ++p_;
    if (!tree_.start_array(static_cast<std::size_t>(-1))) return false;
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return tree_.end_array();
    }
    while (true) {
      if (!value()) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return tree_.end_array();
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  // A string without escapes, seen in place as text_.
  bool text() {
    const char* start = ++p_;
    while (p_ != end_) {
      // Plain ASCII passes eight bytes at a time.
      while (end_ - p_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p_, 8);
        const std::uint64_t special = special_bytes(word);
        if (special != 0) {
          p_ += std::countr_zero(special) / 8;
          break;
        }
        p_ += 8;
      }
      if (p_ == end_) break;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        text_ = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      const std::size_t n = utf8_length(reinterpret_cast<const unsigned char*>(p_),
                                        reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return false;
      p_ += n;
    }
    return false;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  bool digits() {
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return true;
  }

  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0')
      ++p_;
    else if (!digits())
      return false;
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    if (integral && negative) {
      std::int64_t i = 0;
      auto [q, ec] = std::from_chars(start, p_, i);
      return ec == std::errc() && q == p_ && tree_.number_integer(i);
    }
    if (integral) {
      std::uint64_t u = 0;
      auto [q, ec] = std::from_chars(start, p_, u);
      return ec == std::errc() && q == p_ && tree_.number_unsigned(u);
    }
    double d = 0;
    auto [q, ec] = std::from_chars(start, p_, d);
    return ec == std::errc() && q == p_ && tree_.number_float(d, unused_);
  }

  const char* p_;
  const char* end_;
  ShapedTree& tree_;
  std::string_view text_;
  std::string unused_;  // the library's callback takes the number's text; the tree never reads it
};

}  // namespace

namespace {

// Lists longer than any real mesh's are read afresh each time.
constexpr std::size_t kKeptListRows = 256;

// Each thread's trees of earlier answers, one per shape, handed back by their readers.
Json& spare_tree(const AnswerShape& shape) {
  thread_local std::vector<std::pair<const AnswerShape*, Json>> spares;
  for (auto& [s, tree] : spares)
    if (s == &shape) return tree;
  return spares.emplace_back(&shape, Json()).second;
}

}  // namespace

std::optional<ShapedAnswer> read_shaped_answer(std::string_view text, const AnswerShape& shape) {
  Json& spare = spare_tree(shape);
  {
    ShapedTree tree(shape, spare);
    if (PlainReader(text, tree).document())
      return ShapedAnswer{std::exchange(spare, Json()), tree.had_members()};
  }
  spare = Json();  // half overwritten; the library's reader starts afresh
  Json fresh;
  ShapedTree tree(shape, fresh);
  if (!Json::sax_parse(text.data(), text.data() + text.size(), &tree, Json::input_format_t::json,
                       /*strict=*/true))
    return std::nullopt;
  return ShapedAnswer{std::move(fresh), tree.had_members()};
}

void give_back_answer(Json&& tree, const AnswerShape& shape) {
  // A runaway answer's memory is not kept for the next one: the list's room would stay.
  std::size_t items = tree.is_array() ? tree.size() : 0;
  if (tree.is_object())
    for (const auto& [name, member] : tree.items())
      if (member.is_array()) items += member.size();
  if (items > kKeptListRows) return;
  spare_tree(shape) = std::move(tree);
}

}  // namespace qrb::rpc
