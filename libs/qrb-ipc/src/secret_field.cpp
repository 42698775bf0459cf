/*
 * Checks the length of a network secret, counted in characters.
 */
#include "secret_field.hpp"

#include <string>

#include "qrb/config/text.hpp"

namespace qrb::ipc {

std::optional<config::ApiError> network_secret_field_error(std::string_view secret) {
  // 1024 characters pass and 1025 fail; the detail gives the count and leaves the secret out.
  const std::size_t n = config::char_count(secret);
  if (n <= kNetworkSecretMaxChars) return std::nullopt;
  return config::ApiError::make("B1005", "网络密钥最长 " + std::to_string(kNetworkSecretMaxChars) + " 个字符",
                                "换一个短一些的密钥；同一网络里的每个节点都要用同一个密钥")
      .with_detail("network secret has " + std::to_string(n) + " characters");
}

}  // namespace qrb::ipc
