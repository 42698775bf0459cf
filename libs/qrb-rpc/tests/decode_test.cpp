/*
 * Tests how loosely shaped JSON answers become typed rows, node details and counters. pick_list
 * finds the list inside an answer, and the decoders then read each element by trying several names
 * for a field in a fixed order. The tables pair one JSON text with the value expected from it, so
 * they also record which inputs fall through to the next name and which stop the search. Most
 * cases build their JSON in place, and no process or network is involved.
 */
#include "qrb/rpc/decode.hpp"

#include <gtest/gtest.h>

namespace qrb::rpc {
namespace {

Json J(const char* text) { return Json::parse(text); }

// pick_list hands back pointers into the answer, so the answer must outlive the loop. The rows
// returned are decoded values and can be kept after it is gone.
std::vector<PeerRow> peers_of(const Json& answer) {
  auto list = pick_list(answer, {"peers", "peer"});
  EXPECT_TRUE(list.has_value());
  std::vector<PeerRow> rows;
  // EXPECT_TRUE does not stop the function, so a failed pick must be kept from being dereferenced
  // here.
  if (list)
    for (const Json* e : *list) rows.push_back(decode_peer_row(*e));
  return rows;
}

TEST(PickList, WrappersGiveTheSameRows) {
  const char* row = R"({"peer_id":"7","ipv4":"10.0.0.2","cost":"p2p"})";
  // The percent sign marks where the row goes. In the last wrapper "peers" holds a text instead of
  // a list, so the search has to move on to "items".
  for (const std::string wrap :
       {"[%]", R"({"peers":[%]})", R"({"peer":[%]})", R"({"data":[%]})", R"({"peers":"x","items":[%]})"}) {
    std::string text = wrap;
    text.replace(text.find('%'), 1, row);
    auto rows = peers_of(J(text.c_str()));
    ASSERT_EQ(rows.size(), 1u) << text;
    EXPECT_EQ(rows[0].peer_id, "7") << text;
    EXPECT_EQ(rows[0].cost, RouteCost::p2p()) << text;
  }
  // Here a null list still counts as an answer with no rows, unlike the empty object below, which
  // is an error.
  EXPECT_TRUE(peers_of(J(R"({"peers":null,"x":1})")).empty());

  // The head in the error is the compact dump of the refused value, so a text shows up with its
  // quotes.
  for (const char* bad : {"{}", "42", "\"peers\"", "null"}) {
    auto r = pick_list(J(bad), {"peers"});
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().to_string(),
              std::string("cannot decode easytier-cli json output: expected array or object "
                          "containing a list (head: ") +
                  Json::parse(bad).dump() + ")");
  }
}

// Covers numbers, texts with units, and the fall through to other names when a value cannot be
// read.
TEST(FieldReaders, ByteCounts) {
  struct Case {
    const char* element;
    std::optional<std::uint64_t> rx;
  };
  // Units ignore case, and those with an "i" count in steps of 1024: 1.5 KiB is 1536 and 2.5 MiB
  // is 2621440. The others use 1000, so 2MB is 2000000 and a bare "g" means 1000000000. A negative
  // number becomes 0 but a negative text is no value, and fractions of a byte are dropped, as with
  // 12.9. A result too large for 64 bits stops at the maximum instead of wrapping.
  const Case cases[] = {
      {R"({"rx_bytes":"1.5 KiB"})", 1536},
      {R"({"rx_bytes":1536})", 1536},
      {R"({"rx_bytes":-1})", 0},
      {R"({"rx_bytes":12.9})", 12},
      {R"({"rx_bytes":"n/a","rx":42})", 42},
      {R"({"rx_bytes":"2MB"})", 2000000},
      {R"({"rx_bytes":"18.40 MB"})", 18400000},
      {R"({"rx_bytes":"987.25 kB"})", 987250},
      {R"({"rx_bytes":"1.02 GB"})", 1020000000},
      {R"({"rx_bytes":"0 B"})", 0},
      {R"({"rx_bytes":"2.5 MiB"})", 2621440},
      {R"({"rx_bytes":"0.1 TB"})", 100000000000},
      {R"({"rx_bytes":"-"})", std::nullopt},
      {R"({"rx_bytes":"12"})", 12},
      {R"({"rx_bytes":"-5"})", std::nullopt},
      {R"({"rx_bytes":"3 parsecs"})", std::nullopt},
      {R"({"rx_byte":"1 g"})", 1000000000},
      {R"({"rx_bytes":"1tib"})", 1099511627776},
      {R"({"rx_bytes":"99999999999 TiB"})", 18446744073709551615ull},
      {R"({"rx_bytes":"000000000000000000000000012 B"})", 12},
      {R"({"rx_bytes":"  "})", std::nullopt},
      {R"({"rx_bytes":null})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_peer_row(J(c.element)).rx_bytes, c.rx) << c.element;
}

TEST(FieldReaders, LatencyTextAndNumbers) {
  struct Case {
    const char* element;
    std::optional<double> latency;
  };
  // The unit may be joined on, spaced or even repeated: "4msms" still gives 4. A text with no
  // number, such as "fast", passes on to the next name, so rtt_ms supplies the 3.
  const Case cases[] = {
      {R"({"latency_ms":"12.5ms"})", 12.5},   {R"({"latency_ms":12.5})", 12.5},
      {R"({"lat_ms":"fast","rtt_ms":3})", 3}, {R"({"latency":" 7 ms "})", 7},
      {R"({"latency":"4msms"})", 4},          {R"({"latency":"n/a"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_peer_row(J(c.element)).latency_ms, c.latency) << c.element;
}

// Covers how cost is classified, how it sets is_self when no flag is given, and which alias wins
// for each text field.
TEST(PeerRow, CostSelfAndAliases) {
  auto plain = decode_peer_row(J(R"({"hostname":"a"})"));
  EXPECT_EQ(plain.cost, RouteCost::unknown(""));
  EXPECT_FALSE(plain.is_self);

  // The cost is matched without regard to case or outer spaces, and a local cost alone marks the
  // row as self.
  auto local = decode_peer_row(J(R"({"cost":"LOCAL "})"));
  EXPECT_EQ(local.cost, RouteCost::local());
  EXPECT_TRUE(local.is_self);

  // An explicit flag overrides what a local cost implies.
  EXPECT_FALSE(decode_peer_row(J(R"({"cost":"local","is_self":false})")).is_self);
  // The text "yes" is not a boolean, so it is passed over and "self" decides.
  EXPECT_TRUE(decode_peer_row(J(R"({"is_self":"yes","self":true})")).is_self);
  EXPECT_EQ(decode_peer_row(J(R"({"route_cost":"Relayed"})")).cost, RouteCost::relay());
  EXPECT_EQ(decode_peer_row(J(R"({"link":"direct"})")).cost, RouteCost::p2p());
  // An unrecognized cost keeps its original text, spaces included, and the object below is kept as
  // its JSON dump.
  EXPECT_EQ(decode_peer_row(J(R"({"cost":" Weird "})")).cost, RouteCost::unknown(" Weird "));
  EXPECT_EQ(decode_peer_row(J(R"({"cost":{"a":1}})")).cost, RouteCost::unknown(R"({"a":1})"));
  // The raw strings need a delimiter of their own, because the text contains a closing parenthesis
  // followed by a quote, which would end a plain one.
  for (const char* relayed : {R"j({"cost":"relay(2)"})j", R"j({"cost":" Relay(13) "})j"})
    EXPECT_EQ(decode_peer_row(J(relayed)).cost, RouteCost::relay()) << relayed;
  // The hop count must be digits inside closed parentheses. Anything else is kept whole as an
  // unknown cost.
  for (const char* odd : {"relay()", "relay(x)", "relay(2", "relay(-1)"})
    EXPECT_EQ(decode_peer_row(Json{{"cost", odd}}).cost, RouteCost::unknown(odd)) << odd;
  // A null cost is a value here: it reads as the text "null" and "link" is not tried, unlike the
  // placeholders tested further down.
  EXPECT_EQ(decode_peer_row(J(R"({"cost":null,"link":"p2p"})")).cost, RouteCost::unknown("null"));

  // Aliases have a rank, so "host_name" beats "name". A numeric id becomes text, and "1k" is 1000
  // bytes.
  auto aliased = decode_peer_row(
      J(R"({"host_name":"h","ip":"10.1.0.3","id":12,"proto":"udp","tx":"1k","name":"late"})"));
  EXPECT_EQ(aliased.hostname, "h");
  EXPECT_EQ(aliased.ipv4, "10.1.0.3");
  EXPECT_EQ(aliased.peer_id, "12");
  EXPECT_EQ(aliased.tunnel_proto, "udp");
  EXPECT_EQ(aliased.tx_bytes, 1000u);
  auto third = decode_peer_row(J(R"({"name":"n","virtual_ipv4":"v","peerid":"p","protocol":"tcp"})"));
  EXPECT_EQ(third.hostname, "n");
  EXPECT_EQ(third.ipv4, "v");
  EXPECT_EQ(third.peer_id, "p");
  EXPECT_EQ(third.tunnel_proto, "tcp");
  // An empty text is no value: the next name is tried.
  EXPECT_EQ(decode_peer_row(J(R"({"hostname":"","host_name":"b"})")).hostname, "b");
}

// A dash or a blank text stands for no value in a row, whichever text field it appears in.
TEST(Rows, PlaceholdersAreNoValues) {
  // The kernel's own peer row, as its table prints it.
  auto self =
      decode_peer_row(J(R"({"cidr":"10.144.144.1/24","ipv4":"10.144.144.1","hostname":"node",)"
                        R"("cost":"Local","lat_ms":"-","loss_rate":"-","rx_bytes":"-","tx_bytes":"-",)"
                        R"("tunnel_proto":"-","nat_type":"PortRestricted","id":"7","version":"2.6.4"})"));
  // The dashes in this row leave their fields empty, while the local cost still makes it the self
  // row.
  EXPECT_EQ(self.tunnel_proto, std::nullopt);
  EXPECT_EQ(self.latency_ms, std::nullopt);
  EXPECT_EQ(self.rx_bytes, std::nullopt);
  EXPECT_EQ(self.peer_id, "7");
  EXPECT_TRUE(self.is_self);

  // Each text field of a peer row: a placeholder passes on to the next name like a missing member.
  for (const char* none : {"-", "", " - ", "  "}) {
    // Adds the placeholder in use to each failure message, since the same checks run for all four.
    SCOPED_TRACE(std::string("placeholder '") + none + "'");
    const Json n = none;
    auto bare =
        decode_peer_row(Json{{"hostname", n}, {"ipv4", n}, {"peer_id", n}, {"tunnel_proto", n}, {"cost", n}});
    EXPECT_EQ(bare.hostname, std::nullopt);
    EXPECT_EQ(bare.ipv4, std::nullopt);
    EXPECT_EQ(bare.peer_id, std::nullopt);
    EXPECT_EQ(bare.tunnel_proto, std::nullopt);
    // With no usable cost under either name, the result equals that of a row without a cost.
    EXPECT_EQ(bare.cost, RouteCost::unknown(""));
    auto aliased = decode_peer_row(Json{{"hostname", n},
                                        {"host_name", "h"},
                                        {"ipv4", n},
                                        {"ip", "10.0.0.2"},
                                        {"peer_id", n},
                                        {"id", 12},
                                        {"tunnel_proto", n},
                                        {"proto", "udp"},
                                        {"cost", n},
                                        {"link", "p2p"}});
    EXPECT_EQ(aliased.hostname, "h");
    EXPECT_EQ(aliased.ipv4, "10.0.0.2");
    EXPECT_EQ(aliased.peer_id, "12");
    EXPECT_EQ(aliased.tunnel_proto, "udp");
    EXPECT_EQ(aliased.cost, RouteCost::p2p());

    // And of a route row; a placeholder cost leaves the cost to the path.
    auto route = decode_route_view(Json{{"ipv4", n},
                                        {"ip", "10.0.0.3"},
                                        {"hostname", n},
                                        {"next_hop_ipv4", n},
                                        {"next_hop", "10.0.0.2"},
                                        {"next_hop_hostname", n},
                                        {"proxy_cidrs", n},
                                        {"proxy_networks", "192.168.1.0/24"},
                                        {"cost", n},
                                        {"path_len", 1}});
    EXPECT_EQ(route.ipv4, "10.0.0.3");
    EXPECT_EQ(route.hostname, std::nullopt);
    EXPECT_EQ(route.next_hop_ipv4, "10.0.0.2");
    EXPECT_EQ(route.next_hop_hostname, std::nullopt);
    EXPECT_EQ(route.proxy_cidrs, std::vector<std::string>{"192.168.1.0/24"});
    // The placeholder cost is skipped, the path length is 1 and the next hop is a plain address,
    // so the fallback gives relay.
    EXPECT_EQ(route.cost, RouteCost::relay());
    EXPECT_EQ(
        decode_route_view(Json{{"next_hop_hostname", n}, {"next_hop_ipv4", "DIRECT"}, {"path_len", 1}}).cost,
        RouteCost::p2p());
  }
  // Placeholders inside a list are dropped; a lone "-" is no value anywhere else in a row.
  EXPECT_EQ(decode_route_view(J(R"({"proxy_cidrs":"a, -,b"})")).proxy_cidrs,
            (std::vector<std::string>{"a", "b"}));
  // Array elements follow the same rule as the pieces of a comma separated text.
  EXPECT_EQ(decode_route_view(J(R"({"proxy_cidrs":["-","a",""]})")).proxy_cidrs,
            std::vector<std::string>{"a"});
  // The dash counts as a placeholder when it is the whole text, not when it is part of a name.
  EXPECT_EQ(decode_peer_row(J(R"({"hostname":"-x-"})")).hostname, "-x-");
  // The node answer is no row: its texts read as before.
  EXPECT_EQ(decode_node_info(J(R"({"hostname":"-"})")).hostname, "-");
}

// Covers how a route gets a cost when none is stated, and how the path length is read.
TEST(RouteView, CostFallbacksAndAliases) {
  struct Case {
    const char* element;
    RouteCost cost;
    std::uint32_t path_len;
  };
  // A stated cost wins. Otherwise a next hop named direct or local decides, then a length of 0
  // means local and a longer path means relay. A length written as text counts as 0 and keeps the
  // second name from being tried. 4294967297 is 2^32 + 1, so it wraps to 1 in the 32-bit field.
  const Case cases[] = {
      {R"({})", RouteCost::local(), 0},
      {R"({"path_len":2,"next_hop":"Direct"})", RouteCost::p2p(), 2},
      {R"({"path_len":2})", RouteCost::relay(), 2},
      {R"({"path_len":3,"next_hop_hostname":"LOCAL"})", RouteCost::local(), 3},
      {R"({"path_len":"2","path_len_lat_first":4})", RouteCost::local(), 0},
      {R"({"path_len_lat_first":4})", RouteCost::relay(), 4},
      {R"({"path_len":4294967297})", RouteCost::relay(), 1},
      {R"({"path_len":2,"route_cost":"p2p"})", RouteCost::p2p(), 2},
  };
  for (const auto& c : cases) {
    auto r = decode_route_view(J(c.element));
    EXPECT_EQ(r.cost, c.cost) << c.element;
    EXPECT_EQ(r.path_len, c.path_len) << c.element;
  }
  auto r =
      decode_route_view(J(R"({"ip":"10.0.0.9","host_name":"h","nexthop":"10.0.0.1","proxy_networks":"a, ,b",)"
                          R"("next_hop_latency":"2ms","path_lat_first":9})"));
  EXPECT_EQ(r.ipv4, "10.0.0.9");
  EXPECT_EQ(r.hostname, "h");
  EXPECT_EQ(r.next_hop_ipv4, "10.0.0.1");
  // The next hop address was given, but it does not fill in the hostname.
  EXPECT_EQ(r.next_hop_hostname, std::nullopt);
  // The blank piece between the two commas is dropped.
  EXPECT_EQ(r.proxy_cidrs, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.next_hop_latency_ms, 2.0);
  EXPECT_EQ(r.path_latency_ms, 9.0);
  // The route keeps its source element, so the original member names can still be read. The check
  // must come first, as the next line dereferences it.
  ASSERT_TRUE(r.raw.has_value());
  EXPECT_EQ((*r.raw)["ip"], "10.0.0.9");
}

// Covers where the NAT class is taken from: the UDP entry of stun_info first, then the top-level
// names.
TEST(NodeInfo, NatTypeSources) {
  struct Case {
    const char* node;
    NatType nat;
  };
  using K = NatType::Kind;
  // The text beside the kind is filled for "other" alone. Inside stun_info a number or numeric
  // text is a class code, so "+6" is symmetric and 12 has no class and is kept as text. At the top
  // level a number is not a code: 3 gives other with "3". Names match without regard to case,
  // spaces, hyphens or underscores. An unreadable UDP entry such as "Weird", -1 or an empty text
  // passes on to the top-level names, while an absent one inside a filled stun_info does not.
  const Case cases[] = {
      {R"({"stun_info":{"udp_nat_type":3}})", {K::full_cone, ""}},
      {R"({"stun_info":{"udp_nat_type":12}})", {K::other, "12"}},
      {R"({"stun_info":{"udp_nat_type":"+6"}})", {K::symmetric, ""}},
      {R"({"stun_info":{"udp_nat_type":"Weird"},"nat_type":"Port Restricted"})", {K::port_restricted, ""}},
      // Newer kernels write the classes by name and leave a zero one out.
      {R"({"stun_info":{"udp_nat_type":"PortRestricted","last_update_time":"1786354212"}})",
       {K::port_restricted, ""}},
      {R"({"stun_info":{"udp_nat_type":"NoPAT"}})", {K::no_pat, ""}},
      {R"({"stun_info":{"udp_nat_type":"SymmetricEasyDec"}})", {K::symmetric_easy_dec, ""}},
      {R"({"stun_info":{"udp_nat_type":"Unknown"}})", {K::unknown, ""}},
      {R"({"stun_info":{"udp_nat_type":"9"}})", {K::symmetric_easy_dec, ""}},
      {R"({"stun_info":{"last_update_time":"1786354212"}})", {K::unknown, ""}},
      // The node's class is the UDP one: an unknown or missing one never takes the TCP class,
      // nor a top-level name.
      {R"({"stun_info":{"udp_nat_type":0,"tcp_nat_type":2}})", {K::unknown, ""}},
      {R"({"stun_info":{"tcp_nat_type":1}})", {K::unknown, ""}},
      {R"({"stun_info":{"tcp_nat_type":"FullCone"}})", {K::unknown, ""}},
      {R"({"stun_info":{"udp_nat_type":"Unknown","tcp_nat_type":"NoPAT"}})", {K::unknown, ""}},
      {R"({"stun_info":{"tcp_nat_type":3},"nat_type":"FullCone"})", {K::unknown, ""}},
      {R"({"stun_info":{"udp_nat_type":0,"tcp_nat_type":"x"}})", {K::unknown, ""}},
      {R"({"stun_info":{"udp_nat_type":6,"tcp_nat_type":3}})", {K::symmetric, ""}},
      {R"({"stun_info":null,"nat_type":"FullCone"})", {K::full_cone, ""}},
      {R"({"stun_info":{"udp_nat_type":"","tcp_nat_type":2},"nat_type":"fullcone"})", {K::full_cone, ""}},
      {R"({"stun_info":{"udp_nat_type":-1},"udp_stun_type":"full-cone"})", {K::full_cone, ""}},
      {R"({"nat_type":3})", {K::other, "3"}},
      {R"({"stun_type":" PORT_RESTRICTED "})", {K::port_restricted, ""}},
      {R"({"nat_type":" Carrier Grade "})", {K::other, "Carrier Grade"}},
      {R"({})", {K::unknown, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_node_info(J(c.node)).nat_type, c.nat) << c.node;
}

// Two node answers use different names for the same fields, so that the order of sources shows as
// well as the values.
TEST(NodeInfo, AddressesListsAndAliases) {
  auto n = decode_node_info(J(R"({"ipv4_addr":"10.144.0.5/24","hostname":"pc",)"
                              R"("stun_info":{"public_ip":["2001:db8::1","","203.0.113.7"]},)"
                              R"("peer_id":3735928559,"version":"2.4.5","inst_id":"u",)"
                              R"("listeners":"tcp://0.0.0.0:11010, ,udp://0.0.0.0:11010",)"
                              R"("proxy_cidrs":[],"proxy_networks":["x"]})"));
  // The address is cut at the slash, while ipv4_cidr keeps the whole text.
  EXPECT_EQ(n.ipv4, "10.144.0.5");
  EXPECT_EQ(n.ipv4_cidr, "10.144.0.5/24");
  // The IPv6 and empty entries are passed over, and the first IPv4 address in the list is taken.
  EXPECT_EQ(n.public_ip, "203.0.113.7");
  // This id is larger than a signed 32-bit value can hold and must not turn negative.
  EXPECT_EQ(n.peer_id, "3735928559");
  EXPECT_EQ(n.listeners, (std::vector<std::string>{"tcp://0.0.0.0:11010", "udp://0.0.0.0:11010"}));
  EXPECT_TRUE(n.proxy_cidrs.empty());  // an empty array is a value: proxy_networks is not read

  auto m = decode_node_info(J(R"({"address":"10.0.0.1","host_name":"h","id":"p",)"
                              R"("core_version":"v","instance_id":"i","public_addr":"198.51.100.1",)"
                              R"("stun_info":{"public_ip":["::1"]},"listener":["a",3,""]})"));
  EXPECT_EQ(m.ipv4, "10.0.0.1");
  // Without a prefix length both fields hold the same text.
  EXPECT_EQ(m.ipv4_cidr, "10.0.0.1");
  EXPECT_EQ(m.hostname, "h");
  EXPECT_EQ(m.peer_id, "p");
  EXPECT_EQ(m.version, "v");
  EXPECT_EQ(m.inst_id, "i");
  // stun_info offers just an IPv6 address here, so the top-level public_addr is used.
  EXPECT_EQ(m.public_ip, "198.51.100.1");
  // Array elements that are not texts are dropped but an empty text stays, unlike in the route
  // lists and in the comma separated form above.
  EXPECT_EQ(m.listeners, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(decode_node_info(J(R"({"stun_info":{"public_ip":"1.2.3.4"}})")).public_ip, "1.2.3.4");
  EXPECT_EQ(decode_node_info(J(R"({})")).public_ip, std::nullopt);
}

// Covers matching by name, repeated names and values that cannot be counted.
TEST(Stats, CountersByName) {
  Json list = J(R"([{"name":"traffic_bytes_self_rx","value":10},{"name":"traffic_bytes_rx","value":5},
                   {"name":"traffic_bytes_self_tx","value":-3},{"name":7,"value":9},
                   {"name":"other","value":1},{"name":"traffic_bytes_rx","value":6},
                   {"name":"traffic_packets_self_rx","value":"12x"},
                   {"name":"traffic_packets_self_tx","value":"12"}])");
  // The elements point into list, so it has to be a named variable that lives until decode_stats
  // has run.
  auto elements = pick_list(list, {"stats"});
  ASSERT_TRUE(elements.has_value());
  auto s = decode_stats(*elements);
  EXPECT_EQ(s.traffic_bytes_self_rx, 10u);
  // The name appears twice, with 5 and then 6. The later value replaces the earlier one; they are
  // not added.
  EXPECT_EQ(s.traffic_bytes_rx, 6u);
  // A negative value becomes 0, and so does the text "12x" below, because it is not a number as a
  // whole.
  EXPECT_EQ(s.traffic_bytes_self_tx, 0u);
  EXPECT_EQ(s.traffic_packets_self_rx, 0u);
  EXPECT_EQ(s.traffic_packets_self_tx, 12u);  // newer kernels write 64-bit values as texts
  EXPECT_FALSE(stats_all_zero(s));
  // An empty list decodes to counters that are all zero.
  EXPECT_TRUE(stats_all_zero(decode_stats({})));
}

// The text has 161 characters in 163 bytes, and the head keeps 160 characters in 161 bytes. A cut
// at 160 bytes would split the first accented character.
TEST(TextHead, CutsAtCharacters) {
  std::string text(159, 'a');
  text += "\xC3\xA9\xC3\xA9";  // two two-byte characters
  EXPECT_EQ(text_head(text), std::string(159, 'a') + "\xC3\xA9");
}

}  // namespace
}  // namespace qrb::rpc

namespace qrb::rpc {
namespace {

// Covers the aliases that the tests above leave out, and their rank when several are present.
TEST(Aliases, AddressAndCounterNamesOfEveryDecoder) {
  for (const char* node : {R"({"ipv4":"10.0.0.1/16"})", R"({"ip":"10.0.0.1/16"})",
                           R"({"virtual_ipv4":"10.0.0.1/16"})", R"({"address":" 10.0.0.1 /16"})"}) {
    auto n = decode_node_info(Json::parse(node));
    EXPECT_EQ(n.ipv4, "10.0.0.1") << node;
    // Just the ending is compared, because one input has spaces around its address.
    EXPECT_TRUE(n.ipv4_cidr && n.ipv4_cidr->ends_with("/16")) << node;
  }
  EXPECT_EQ(decode_peer_row(Json::parse(R"({"tx_byte":"3 MiB"})")).tx_bytes, 3145728u);
  // Two unreadable values in a row are skipped before the third name gives 7.
  EXPECT_EQ(decode_peer_row(Json::parse(R"({"tx_bytes":"x","tx":"y","tx_byte":7})")).tx_bytes, 7u);
  auto r = decode_route_view(Json::parse(R"({"virtual_ipv4":"10.0.0.4","next_hop_ipv4":"10.0.0.2",)"
                                         R"("next_hop":"ignored","path_len":1})"));
  EXPECT_EQ(r.ipv4, "10.0.0.4");
  // next_hop_ipv4 ranks above next_hop, so the second text is not used.
  EXPECT_EQ(r.next_hop_ipv4, "10.0.0.2");
  EXPECT_EQ(r.cost, RouteCost::relay());
}

}  // namespace
}  // namespace qrb::rpc
