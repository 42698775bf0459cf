// The control tool's list answers read into a tree of only the fields the decoders look at must
// decode to what the whole tree decodes to, failures and their texts included.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <vector>

#include "qrb/rpc/client.hpp"
#include "qrb/rpc/decode.hpp"

namespace qrb::rpc {
namespace {

// Answers one text, read as the whole tree or as the shaped one.
class TextRunner final : public CliRunner {
 public:
  TextRunner(std::string text, bool shaped) : text_(std::move(text)), shaped_(shaped) {}
  Result<Json, RpcError> run(const RpcContext&, std::string_view) override {
    return interpret_cli_output(0, text_, "");
  }
  Result<ShapedAnswer, RpcError> run_shaped(const RpcContext& ctx, std::string_view word,
                                            const AnswerShape& shape) override {
    if (!shaped_) return CliRunner::run_shaped(ctx, word, shape);
    return interpret_cli_output(0, text_, "", false, shape);
  }

 private:
  std::string text_;
  bool shaped_;
};

std::string peers_text(const Result<std::vector<PeerRow>, RpcError>& r) {
  if (!r) return "error " + r.error().to_string() + " head " + r.error().head;
  std::string out;
  auto opt = [](const auto& v) {
    if (!v) return std::string("-");
    std::ostringstream s;
    s.precision(17);
    s << *v;
    return s.str();
  };
  for (const auto& p : *r)
    out += "[" + opt(p.latency_ms) + " " + opt(p.rx_bytes) + " " + opt(p.tx_bytes) + " " + opt(p.hostname) +
           " " + opt(p.ipv4) + " " + opt(p.peer_id) + " " + opt(p.tunnel_proto) + " " +
           std::to_string(static_cast<int>(p.cost.kind)) + ":" + p.cost.text + " " +
           (p.is_self ? "self" : "") + "]";
  return out;
}

std::string stats_text(const Result<StatsCounters, RpcError>& r) {
  if (!r) return "error " + r.error().to_string() + " head " + r.error().head;
  return std::to_string(r->traffic_bytes_self_rx) + " " + std::to_string(r->traffic_bytes_self_tx) + " " +
         std::to_string(r->traffic_bytes_rx) + " " + std::to_string(r->traffic_bytes_tx) + " " +
         std::to_string(r->traffic_bytes_forwarded) + " " + std::to_string(r->traffic_packets_self_rx) + " " +
         std::to_string(r->traffic_packets_self_tx);
}

TEST(ShapedAnswers, DecodeAsTheWholeTreeDoes) {
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  const std::string many = [] {
    std::string t = "[";
    for (int i = 0; i < 4097; ++i) t += "{\"junk\":1},";
    return t + "{}]";
  }();
  const std::string answers[] = {
      // Rows with members read and not, in every form a field may take.
      R"j([{"cidr":"10.0.0.1/24","ipv4":"10.0.0.1","hostname":"a","cost":"Local","lat_ms":"-","rx_bytes":"-",
          "tx_bytes":"-","tunnel_proto":"-","nat_type":"x","id":"1","version":"2.6.4"},
         {"ipv4":" - ","host_name":"b","cost":"relay(2)","latency":"12.5ms","rx":"1.5 KiB","tx":-3,"peerid":7,
          "proto":"udp","loss_rate":"0.4%","is_self":"yes","self":false},
         {"name":12.50,"route_cost":{"hops":[1,2]},"rtt_ms":3,"rx_byte":1e3,"tx_byte":"18.40 MB","link":"p2p"},
         {"id":"1","id":"2","junk":{"deep":[[[{"id":"3"}]]]},"hostname":null,"ip":["x"]},
         {"is_self":true,"cost":"p2p"}, 5, "text", [1, {"id":"9"}], null, {}])j",
      // Where the list may stand, and what hides it.
      R"({"peers":[{"id":"a"}],"peer":{"x":1},"data":[{"id":"b"}]})",
      R"({"peers":{"x":1},"peer":"y","data":[{"id":"b"}],"stats":[{"name":"traffic_bytes_tx","value":3}]})",
      R"({"peers":[{"id":"a"}],"peers":"later","items":[{"id":"c"}]})",
      R"({"peers":"first","peers":[{"id":"a"}]})", R"({"other":1,"more":{"peers":[{"id":"z"}]}})",
      R"({"result":[{"tx_bytes":5}],"items":[{"tx_bytes":6}],"node":{"hostname":"h"}})",
      R"({"stats":[{"name":"traffic_bytes_self_rx","value":"18862862","labels":{"network_name":"team"}},
                   {"name":"traffic_bytes_tx","value":4231100,"value":7},{"name":5,"value":1},
                   {"value":2},{"name":"traffic_packets_self_tx","value":-1},"x"]})",
      R"([{"name":"traffic_bytes_rx","value":"+12"},{"name":"traffic_bytes_forwarded","value":1.5}])",
      // No list at all, and no JSON document.
      "{}", "5", "\"text\"", "null", "true", "[]", "[{\"id\": }]", "[] x", "{\"peers\":[", deep,
      "[{\"junk\":" + deep + "}]", "{\"junk\":" + deep + "}", many, "  [\n{\"id\":\"s\"}\n]\t",
      "[\"a\xFF\"]"};
  RpcContext ctx;
  // Each read into the tree the one before handed back, forwards and backwards.
  std::vector<std::string> turns(std::begin(answers), std::end(answers));
  turns.insert(turns.end(), std::rbegin(answers), std::rend(answers));
  for (const auto& text : turns) {
    SCOPED_TRACE(text.substr(0, 200));
    TextRunner whole(text, false), shaped(text, true);
    EXPECT_EQ(peers_text(rpc_peers(ctx, shaped)), peers_text(rpc_peers(ctx, whole)));
    EXPECT_EQ(stats_text(rpc_stats(ctx, shaped)), stats_text(rpc_stats(ctx, whole)));
  }
}

TEST(ShapedAnswers, KeepOnlyTheMembersTheDecodersRead) {
  auto peers = read_shaped_answer(
      R"({"peers":[{"id":"1","nat_type":"x","cost":{"a":[1]}},2],"node":{"hostname":"h"},"peer":3})",
      kPeerAnswer);
  ASSERT_TRUE(peers);
  EXPECT_EQ(peers->tree.dump(), R"({"peers":[{"cost":{"a":[1]},"id":"1"},2]})");
  auto stats =
      read_shaped_answer(R"([{"name":"n","value":1,"labels":{"network_name":"team"}}])", kStatsAnswer);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->tree.dump(), R"([{"name":"n","value":1}])");
  // Nothing read from it, yet it is no empty answer; an empty one is.
  auto unread = read_shaped_answer(R"({"node":{}})", kPeerAnswer);
  EXPECT_EQ(unread->tree.dump(), "{}");
  EXPECT_TRUE(unread->had_members);
  ASSERT_TRUE(pick_list(*unread, kPeerAnswer.lists));
  EXPECT_TRUE(pick_list(*unread, kPeerAnswer.lists)->empty());
  EXPECT_FALSE(read_shaped_answer("{}", kPeerAnswer)->had_members);
  EXPECT_FALSE(pick_list(*read_shaped_answer("{}", kPeerAnswer), kPeerAnswer.lists));
  EXPECT_FALSE(read_shaped_answer("[1,]", kPeerAnswer));
}

// The library's whole tree cut down to what `shape` names, for comparing texts that nest little.
Json cut_to(const Json& whole, const AnswerShape& shape) {
  auto row = [&](const Json& e) {
    if (!e.is_object()) return e;
    Json kept = Json::object();
    for (const auto& [k, v] : e.items())
      if (shape.reads(k)) kept[k] = v;
    return kept;
  };
  auto list = [&](const Json& a) {
    Json out = Json::array();
    for (const auto& e : a) out.push_back(row(e));
    return out;
  };
  if (whole.is_array()) return list(whole);
  if (!whole.is_object()) return whole;
  auto named = [](Names names, std::string_view k) {
    for (auto n : names)
      if (n == k) return true;
    return false;
  };
  Json out = Json::object();
  for (const auto& [k, v] : whole.items())
    if (v.is_array() && (named(shape.lists, k) || named(kFallbackLists, k))) out[k] = list(v);
  return out;
}

// The tree with each value's type, so 1, 1u and 1.0 are told apart.
std::string typed(const Json& v) {
  std::string out = std::to_string(static_cast<int>(v.type())) + ":";
  if (v.is_object()) {
    for (const auto& [k, m] : v.items()) out += k + "=" + typed(m) + ",";
  } else if (v.is_array()) {
    for (const auto& e : v) out += typed(e) + ",";
  } else {
    out += v.dump();
  }
  return out;
}

// Every lexical form the reader may meet takes the value the library gives it, and every text the
// library refuses is refused.
TEST(ShapedAnswers, ValuesAndRefusalsAreTheLibrarys) {
  const std::string texts[] = {
      R"([{"id":"plain","hostname":"a\"b\\c\u00e9\ud83d\ude00\n\/"}])",
      "[{\"hostname\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\x7F\"}]",
      R"([{"lat_ms":0},{"lat_ms":-0},{"lat_ms":12.53},{"lat_ms":1e3},{"lat_ms":1E+2},{"lat_ms":-1.5e-3},
          {"rx":18446744073709551615},{"rx":18446744073709551616},{"tx":-9223372036854775808},
          {"tx":-9223372036854775809},{"lat_ms":1e-400},{"lat_ms":0.1},{"lat_ms":123456789012345678901234567890},
          {"id":true},{"id":false},{"id":null},{"id":[]},{"id":{}}])",
      " \r\n\t[ \r\n\t{ \"id\" : \"s\" } \r\n\t] \r\n\t",
      "\xEF\xBB\xBF[{\"id\":\"bom\"}]",
      R"({"stats":[{"name":"traffic_bytes_tx","value":4}],"peers":[{"tx":5}]})",
      "",
      "   ",
      "[01]",
      "[1.]",
      "[.5]",
      "[-]",
      "[+1]",
      "[1e]",
      "[1e+]",
      "[tru]",
      "[nulll]",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "[1 2]",
      "[\"\x01\"]",
      "[\"a\tb\"]",
      "[NaN]",
      "[Infinity]",
      "[\"\xED\xA0\x80\"]",
      "[\"\xC0\x80\"]",
      "[\"\xF4\x90\x80\x80\"]",
      "[\"\xC3\"]",
      "[\f]",
      "[1 /* x */]",
      "[] []",
      "[1e400]",
      "[\"\\x\"]",
      "{\"peers\":[{\"id\":\"1\"}]",
      "[\"open]"};
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  // Each byte that ends a plain run, at every place of a name long enough to be read in words.
  for (const std::string odd :
       {"\"", "\\\"", "\\\\", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xE4\xB8\xAD", "\xFF", "\x80"})
    for (std::size_t at = 0; at <= 19; ++at)
      all.push_back("[{\"hostname\":\"" + std::string(at, 'a') + odd + std::string(19 - at, 'b') + "\"}]");
  // Read in turn and backwards, each tree handed back, so every text is also read into the trees
  // of others.
  std::vector<std::string> turns = all;
  turns.insert(turns.end(), all.rbegin(), all.rend());
  for (const auto& text : turns) {
    SCOPED_TRACE(text);
    const Json whole = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    for (const AnswerShape* shape : {&kPeerAnswer, &kStatsAnswer}) {
      auto shaped = read_shaped_answer(text, *shape);
      ASSERT_EQ(shaped.has_value(), !whole.is_discarded());
      if (!shaped) continue;
      EXPECT_EQ(typed(shaped->tree), typed(cut_to(whole, *shape)));
      EXPECT_EQ(shaped->had_members, whole.is_object() && !whole.empty());
      give_back_answer(std::move(shaped->tree), *shape);
    }
  }
}

}  // namespace
}  // namespace qrb::rpc
