#pragma once
// How a failure text repeats a name it refuses: never whole when it is long.
#include <cstddef>
#include <string>
#include <string_view>

namespace qrb::kernel {

// The most of a refused name a failure text repeats.
inline constexpr std::size_t kShownNameChars = 200;

// `name` with undecodable bytes replaced, cut after kShownNameChars characters (with "…").
std::string shown_name(std::string_view name);

}  // namespace qrb::kernel
