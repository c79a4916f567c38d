/*
 * Rebuilds the interface address text straight from /sys/class/net and requires BuildMacText to
 * give exactly the same string, so the expectation follows whichever machine runs the test.
 */
#include "report/mac_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The same text made from sysfs: six-byte addresses of the interfaces that
// are not loopback (flag 0x8), in interface index order.
std::string MacTextFromSysfs() {
  std::map<int, std::string> byIndex;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
    const std::filesystem::path dir = entry.path();
    if (std::stoul(ReadLine(dir / "flags"), nullptr, 16) & 0x8) continue;
    if (ReadLine(dir / "addr_len") != "6") continue;
    std::string address = ReadLine(dir / "address");
    std::replace(address.begin(), address.end(), ':', '-');
    std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) { return std::toupper(c); });
    // directory_iterator promises no order, so the map sorts by interface index. Each group keeps
    // its closing semicolon, the last one too: 02:fc:00:00:00:01 becomes "02-FC-00-00-00-01;".
    // With no matching interface the expected text is empty.
    byIndex[std::stoi(ReadLine(dir / "ifindex"))] = address + ";";
  }
  std::string text;
  for (const auto& [index, group] : byIndex) text += group;
  return text;
}

TEST(BuildMacText, MatchesTheMachinesInterfaces) {
  const std::string expected = MacTextFromSysfs();
  EXPECT_EQ(kvdl::BuildMacText(), expected);
}

}  // namespace
