#pragma once
// The JSON inside a qrb:// link, read back the way a joining member's program reads it.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace qrb::testkit {

inline std::string decode_share_link(const std::string& link) {
  EXPECT_EQ(link.rfind("qrb://", 0), 0u) << link;
  const std::string b64 = link.size() >= 6 ? link.substr(6) : std::string();
  std::string out(b64.size(), '\0');
  size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.c_str(),
                              b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
            0)
      << link;
  out.resize(len);
  return out;
}

}  // namespace qrb::testkit
