// An answer that is one list, read through nlohmann's event parser into a tree holding only what
// its reader looks at: the list, and in each element the members the reader names. What the
// reader never asks for is lexed and dropped unbuilt, so a pass allocates for its fields only.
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

class ShapedTree {
 public:
  explicit ShapedTree(const AnswerShape& shape) : shape_(shape) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(std::int64_t i) { return put(Json(i)); }
  bool number_unsigned(std::uint64_t u) { return put(Json(u)); }
  bool number_float(double d, const std::string&) { return put(Json(d)); }
  bool string(std::string& s) { return put(Json(std::move(s))); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool key(std::string& k) {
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
          slot_ = &(*f.node)[k];  // a member given twice keeps its last value, as in the whole tree
          next_ = Next::Keep;
        } else {
          next_ = Next::Drop;
        }
        return true;
      case Role::Whole:
        slot_ = &(*f.node)[k];
        next_ = Next::Keep;
        return true;
      case Role::List:
      case Role::Skip:
        return true;
    }
    return true;
  }

  Json take_root() && { return std::move(root_); }

 private:
  // Answer: the top object, searched for the list; List: the list; Row: one of its objects;
  // Whole: a value kept as it is; Skip: a value the reader never looks at.
  enum class Role { Answer, List, Row, Whole, Skip };
  enum class Next { Keep, Drop, List };  // what becomes of the value after an object's key
  struct Frame {
    Role role;
    Json* node;  // null while skipping
    bool had_members = false;
  };

  // Where a value read now goes, or null when it is dropped.
  Json* place(Json v, bool is_array_value) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& f = stack_.back();
    switch (f.role) {
      case Role::Answer:
        if (next_ == Next::List && is_array_value) {
          Json& slot = (*f.node)[list_key_];
          slot = std::move(v);
          return &slot;
        }
        // Only an array can be the list; a name given again with something else hides the
        // earlier one, as it does in the whole tree.
        if (next_ == Next::List) f.node->erase(list_key_);
        return nullptr;
      case Role::List:
        f.node->push_back(std::move(v));
        return &f.node->back();
      case Role::Row:
        if (next_ == Next::Drop) return nullptr;
        *slot_ = std::move(v);
        return slot_;
      case Role::Whole:
        if (f.node->is_array()) {
          f.node->push_back(std::move(v));
          return &f.node->back();
        }
        *slot_ = std::move(v);
        return slot_;
      case Role::Skip:
        return nullptr;
    }
    return nullptr;
  }

  bool put(Json v) {
    (void)place(std::move(v), false);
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
      Json* placed = place(is_array ? Json::array() : Json::object(), is_array);
      if (role != Role::Skip) node = placed;
    }
    stack_.push_back(Frame{role, node});
    return true;
  }

  bool close() {
    const Frame f = stack_.back();
    stack_.pop_back();
    // An object whose members were all dropped still is no empty answer.
    if (f.role == Role::Answer && f.had_members && f.node->empty()) (*f.node)[""] = nullptr;
    return true;
  }

  const AnswerShape& shape_;
  Json root_;
  std::vector<Frame> stack_;
  Json* slot_ = nullptr;
  Next next_ = Next::Keep;
  std::string list_key_;
};

}  // namespace

std::optional<Json> read_shaped_answer(std::string_view text, const AnswerShape& shape) {
  ShapedTree tree(shape);
  if (!Json::sax_parse(text.data(), text.data() + text.size(), &tree, Json::input_format_t::json,
                       /*strict=*/true))
    return std::nullopt;
  return std::move(tree).take_root();
}

}  // namespace qrb::rpc
