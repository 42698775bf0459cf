#pragma once
// Reader cases: a JSON text and the one failure text it must give.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qrb/config/json_codec.hpp"

namespace qrb::ipc::testing {

struct ReadCase {
  const char* json;
  const char* error;
};

template <class T>
std::string read_error(std::string_view json) {
  auto r = config::read_json_text<T>(json);
  return r ? std::string("<read without error>") : r.error();
}

template <class T>
T read_ok(std::string_view json) {
  auto r = config::read_json_text<T>(json);
  EXPECT_TRUE(r) << json << ": " << (r ? "" : r.error());
  return r ? std::move(r).value() : T{};
}

template <class T, std::size_t N>
void expect_errors(const ReadCase (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(read_error<T>(c.json), c.error) << c.json;
}

// The command table's bytes and the dispatcher's tree must be the same JSON object.
template <class T>
void expect_writers_agree(const T& record) {
  EXPECT_EQ(config::to_json_value(record), config::JsonValue::parse(config::to_json_compact(record)));
  EXPECT_EQ(config::JsonValue::parse(config::to_json_pretty(record)), config::to_json_value(record));
}

}  // namespace qrb::ipc::testing
