/*
 * Turns the platform's list of hardware addresses, or the error of a failed query, into the text
 * the reports carry.
 */
#include "report/mac_text.h"

#include <cstdio>

namespace kvdl {

namespace {
// The text is a 512-byte buffer with its terminating zero.
constexpr std::size_t kMaxMacText = 511;
}  // namespace

std::string MacTextOf(const platform::HardwareAddressList& list) {
  char group[48];
  if (!list.ok) {
    std::snprintf(group, sizeof group, "Get MAC failed, code: %d\n", list.error);
    return group;
  }
  std::string text;
  for (const platform::HardwareAddress& a : list.addresses) {
    std::snprintf(group, sizeof group, "%02X-%02X-%02X-%02X-%02X-%02X;", a[0], a[1], a[2], a[3], a[4], a[5]);
    // Each group is 18 characters, so 28 of them (504) fit and a 29th (522) would not.
    if (text.size() + 18 > kMaxMacText) break;
    text += group;
  }
  return text;
}

std::string BuildMacText() { return MacTextOf(platform::ListHardwareAddresses()); }

}  // namespace kvdl
