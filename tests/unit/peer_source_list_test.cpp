// The page's peer source list: fields, bracketed IPv6 literals, the bound.
#include <gtest/gtest.h>

#include "config/peer_source_list.h"

using kvdl::PeerSource;
using kvdl::ReadPeerSources;

TEST(PeerSourceList, SplitsAtColonsOutsideBrackets) {
  struct Case {
    const wchar_t* text;
    std::vector<PeerSource> want;
  };
  const Case cases[] = {
      {L"127.0.0.2::None", {{L"127.0.0.2", 7001}, {L"", 7001}, {L"None", 7001}}},
      {L"seed.example.org", {{L"seed.example.org", 7001}}},
      // An IPv6 literal in brackets, with or without a port of its own.
      {L"[::1]:6881", {{L"::1", 6881}}},
      {L"[::1]", {{L"::1", 7001}}},
      {L"[fe80::1]:host:[::2]:9", {{L"fe80::1", 7001}, {L"host", 7001}, {L"::2", 9}}},
      // What follows the brackets is a port only when it is one.
      {L"[::1]:70000", {{L"::1", 7001}, {L"70000", 7001}}},
      {L"[::1]:0:a", {{L"::1", 7001}, {L"0", 7001}, {L"a", 7001}}},
      // An open bracket without its close is an ordinary field.
      {L"[::1", {{L"[", 7001}, {L"", 7001}, {L"1", 7001}}},
  };
  for (const Case& c : cases) {
    const kvdl::PeerSourceList list = ReadPeerSources(c.text, 7001);
    EXPECT_EQ(list.sources, c.want);
    EXPECT_EQ(list.ignored, 0u);
  }
}

TEST(PeerSourceList, UsesTheFirstSixtyFourEntriesAndCountsTheRest) {
  std::wstring text;
  for (int i = 0; i < 5000; ++i) text += (i ? L":" : L"") + std::wstring(L"h") + std::to_wstring(i) + L".example";
  const kvdl::PeerSourceList list = ReadPeerSources(text, 1);
  ASSERT_EQ(list.sources.size(), kvdl::kMaxPeerSources);
  EXPECT_EQ(list.sources.back().address, L"h63.example");
  EXPECT_EQ(list.ignored, 5000u - kvdl::kMaxPeerSources);
}
