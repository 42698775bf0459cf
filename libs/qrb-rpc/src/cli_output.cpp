/*
 * Turns the control tool's exit code and output into JSON or an RpcError, and builds the typed
 * calls on top of that. Each call asks a CliRunner for one word's answer, picks the list or object
 * out of it and decodes it into records. Peer and stats answers take the shaped path, which may
 * keep only the members their decoders read. Picked elements are pointers into the answer's tree,
 * so the tree has to outlive the decoding.
 */
#include "qrb/config/json_codec.hpp"
#include "qrb/config/text.hpp"
#include "qrb/platform/fs.hpp"
#include "qrb/platform/utf8.hpp"
#include "qrb/rpc/client.hpp"
#include "qrb/rpc/decode.hpp"

namespace qrb::rpc {
namespace {

// Texts the tool prints when it cannot reach the portal ("10061": a refused connection).
constexpr std::string_view kUnreachableMarkers[] = {
    "refused",     "10061",    "connection reset",  "timed out",    "timeout",
    "unavailable", "no route", "failed to connect", "connect error"};

}  // namespace

Result<Json, RpcError> interpret_cli_output(int exit_code, std::string_view out_bytes,
                                            std::string_view err_bytes, bool out_truncated) {
  if (exit_code != 0) {
    const std::string err = platform::lossy_utf8(err_bytes);
    const std::string text(qrb::config::trim_unicode(err));
    if (!text.empty()) {
      const std::string lower = qrb::config::ascii_lower(text);
      // The markers are lower case, hence the lowered copy: "Connection Refused" matches
      // "refused". Any match makes the failure Unreachable, which portal_unreachable() reports,
      // while an Exit is not.
      for (auto marker : kUnreachableMarkers)
        if (lower.find(marker) != std::string::npos) return fail(RpcError::unreachable());
    }
    return fail(RpcError::exit(exit_code, text));
  }
  const std::string out = platform::lossy_utf8(out_bytes);
  const std::string_view text = qrb::config::trim_unicode(out);
  // Comes before the parse, so output cut at the cap is reported as too large and not as malformed
  // JSON.
  if (out_truncated)
    return fail(
        RpcError::decode("output larger than " + std::to_string(kCliOutputCap) + " bytes", text_head(text)));
  // Output of nothing but blanks ends here too, as the text is already trimmed.
  if (text.empty()) return fail(RpcError::decode("empty stdout", ""));
  // The shared reader refuses nesting deeper than every later walk of the tree can take.
  auto parsed = qrb::config::parse_json(text);
  if (!parsed) return fail(RpcError::decode(std::move(parsed).error(), text_head(text)));
  return std::move(parsed).value();
}

Result<ShapedAnswer, RpcError> interpret_cli_output(int exit_code, std::string_view out_bytes,
                                                    std::string_view err_bytes, bool out_truncated,
                                                    const AnswerShape& shape) {
  if (exit_code == 0 && !out_truncated) {
    // Well-formed output, the usual, is read where it lies; only other bytes are mended first.
    std::string mended;
    if (!platform::is_utf8(out_bytes)) mended = platform::lossy_utf8(out_bytes);
    // An empty `mended` means the bytes were well formed. The view points into one of the two
    // buffers, so `mended` has to live until the read is done.
    const std::string_view text = qrb::config::trim_unicode(mended.empty() ? out_bytes : mended);
    if (!text.empty())
      if (auto tree = read_shaped_answer(text, shape)) return std::move(*tree);
  }
  // Every failure is told by the whole reader, in its words.
  QRB_ASSIGN(Json whole, interpret_cli_output(exit_code, out_bytes, err_bytes, out_truncated));
  // Should the whole reader accept what the shaped one gave up on, its full tree is a valid answer
  // as well.
  return ShapedAnswer::whole(std::move(whole));
}

// The default for runners that only implement run(): the shape is ignored and nothing is dropped
// from the tree.
Result<ShapedAnswer, RpcError> CliRunner::run_shaped(const RpcContext& ctx, std::string_view word,
                                                     const AnswerShape& shape) {
  (void)shape;
  QRB_ASSIGN(Json whole, run(ctx, word));
  return ShapedAnswer::whole(std::move(whole));
}

namespace {

// The list of one answer, refused past kMaxListRows so a runaway answer builds no records.
Result<std::vector<const Json*>, RpcError> bounded_rows(Result<std::vector<const Json*>, RpcError> picked) {
  QRB_ASSIGN(auto elements, std::move(picked));
  // Exactly 4096 entries still pass; 4097 are refused.
  if (elements.size() > kMaxListRows)
    return fail(RpcError::decode("list longer than " + std::to_string(kMaxListRows) + " entries", ""));
  return elements;
}

}  // namespace

std::vector<std::string> cli_arguments(const RpcContext& ctx, std::string_view word) {
  return {"-o", "json", "-p", ctx.host + ":" + std::to_string(ctx.port), std::string(word)};
}

Result<Json, RpcError> run_cli(const RpcContext& ctx, std::string_view word, CliRunner& runner) {
  return runner.run(ctx, word);
}

Result<NodeInfo, RpcError> rpc_node(const RpcContext& ctx, CliRunner& runner) {
  QRB_ASSIGN(Json answer, run_cli(ctx, "node", runner));
  if (answer.is_object()) {
    auto it = answer.find("node");
    // The node may stand under "node" or be the answer itself; both forms are decoded alike.
    if (it != answer.end()) return decode_node_info(*it);
  }
  return decode_node_info(answer);
}

Result<std::vector<PeerRow>, RpcError> rpc_peers(const RpcContext& ctx, CliRunner& runner) {
  QRB_ASSIGN(ShapedAnswer answer, runner.run_shaped(ctx, "peer", kPeerAnswer));
  auto elements = bounded_rows(pick_list(answer, kPeerAnswer.lists));
  if (!elements) return fail(std::move(elements).error());
  std::vector<PeerRow> rows;
  rows.reserve(elements->size());
  for (const Json* e : *elements) rows.push_back(decode_peer_row(*e));
  // Only after the last row is decoded, since `elements` points into this tree. The early error
  // return skips it, and the tree is then simply destroyed.
  give_back_answer(std::move(answer.tree), kPeerAnswer);
  return rows;
}

Result<std::vector<RouteView>, RpcError> rpc_routes(const RpcContext& ctx, CliRunner& runner) {
  // Needs the whole tree, not a shaped one, because RouteView::raw keeps a copy of each row.
  QRB_ASSIGN(Json answer, run_cli(ctx, "route", runner));
  QRB_ASSIGN(auto elements, bounded_rows(pick_list(answer, {"routes", "route"})));
  std::vector<RouteView> routes;
  routes.reserve(elements.size());
  for (const Json* e : elements) routes.push_back(decode_route_view(*e));
  return routes;
}

Result<StatsCounters, RpcError> rpc_stats(const RpcContext& ctx, CliRunner& runner) {
  QRB_ASSIGN(ShapedAnswer answer, runner.run_shaped(ctx, "stats", kStatsAnswer));
  // No row limit is needed here: however long the list, it is folded into one fixed-size record.
  QRB_ASSIGN(auto elements, pick_list(answer, kStatsAnswer.lists));
  const StatsCounters counters = decode_stats(elements);
  give_back_answer(std::move(answer.tree), kStatsAnswer);
  return counters;
}

}  // namespace qrb::rpc
