#pragma once
// Turns the control tool's JSON, whose member names and units vary between kernel versions,
// into our records. Only pick_list fails; every other reader leaves a field empty instead.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qrb/platform/result.hpp"
#include "qrb/rpc/records.hpp"
#include "qrb/rpc/rpc_error.hpp"

namespace qrb::rpc {

using Names = std::initializer_list<std::string_view>;

// Field readers: the first member among `names` that gives a value wins.
std::optional<std::string> text_field(const Json& v, Names names);
std::optional<double> number_field(const Json& v, Names names);
std::optional<std::uint64_t> byte_count_field(const Json& v, Names names);
std::vector<std::string> list_field(const Json& v, std::string_view first, std::string_view second);
// A peer or route row's texts: the kernel writes "-" or "" (blanks around them aside) where a
// row has no value, and such a member is passed over like a missing one.
bool is_placeholder(const Json& v);
std::optional<std::string> row_text_field(const Json& row, Names names);
std::vector<std::string> row_list_field(const Json& row, std::string_view first, std::string_view second);
// The same over a row's members already found: the members named, in the order they are tried,
// null for a name the row does not have.
using Members = std::span<const Json* const>;
std::optional<double> number_field(Members members);
std::optional<std::uint64_t> byte_count_field(Members members);
std::optional<std::string> row_text_field(Members members);

// "1.5 KiB" → 1536, "18.40 MB" → 18400000, "12" → 12; unknown units and signs are unusable.
std::optional<std::uint64_t> parse_byte_count(std::string_view text);
RouteCost parse_route_cost(const Json& v);
NatType parse_nat_type(std::string_view text);

// The first 160 characters of a text, never cutting a character in half.
std::string text_head(std::string_view utf8);

// An answer's list is the answer itself, or the first of its members named in `names` that
// is an array, else the first of these that is.
inline const Names kFallbackLists = {"data", "items", "result"};
Result<std::vector<const Json*>, RpcError> pick_list(const Json& v, Names names);

// What the reader of an answer that is one list looks at: where the list may stand, and which
// members of its elements it reads.
struct AnswerShape {
  Names lists;
  bool (*reads)(std::string_view member);
};
extern const AnswerShape kPeerAnswer;
extern const AnswerShape kStatsAnswer;
// An answer read for its list: the tree, and whether the answer was an object with members. A
// shaped tree drops the members its reader never looks at, so an object of those alone is empty
// there, yet it was no empty answer.
struct ShapedAnswer {
  Json tree;
  bool had_members = false;
  // An answer a runner has as its whole tree.
  static ShapedAnswer whole(Json tree);
};
// As above, an object that had members being no empty answer even when none of them was kept.
Result<std::vector<const Json*>, RpcError> pick_list(const ShapedAnswer& answer, Names names);
// The answer's tree with only what `shape` names: anything else is dropped. Nothing when the text
// is no JSON document or nests deeper than the whole reader allows; that reader then names the
// fault.
std::optional<ShapedAnswer> read_shaped_answer(std::string_view text, const AnswerShape& shape);
// A tree read so, handed back when its reader is done with it: the next answer of that shape in
// this thread is read into its memory.
void give_back_answer(Json&& tree, const AnswerShape& shape);
NodeInfo decode_node_info(const Json& v);
PeerRow decode_peer_row(const Json& element);
RouteView decode_route_view(const Json& element);
StatsCounters decode_stats(const std::vector<const Json*>& elements);
bool stats_all_zero(const StatsCounters& s);

// Bytes received and sent by this node. The kernel counts every packet for the node in the
// self counters and its data part again in the plain ones, so the two are never added: the
// plain counters only stand in where the self ones are zero.
struct TrafficTotals {
  std::uint64_t rx = 0;
  std::uint64_t tx = 0;
};
TrafficTotals stats_totals(const StatsCounters& s);

}  // namespace qrb::rpc
