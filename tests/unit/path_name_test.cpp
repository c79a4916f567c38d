/*
 * Checks how a path is split into base name and extension, with either kind of slash.
 */
#include "util/path_name.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(BaseNameOf, SplitsLikeTheCLibrary) {
  // The last dot after the last separator counts: game.tar.gz gives game.tar, while the dot in
  // /a.b/readme belongs to a folder.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"http://host/files/game.torrent", L"game"},
      {L"C:\\dl\\game.tar.gz", L"game.tar"},
      {L"/a.b/readme", L"readme"},
      {L"noext", L"noext"},
      {L"dir/", L""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(kvdl::BaseNameOf(path), name);
  EXPECT_EQ(kvdl::SplitPathName(L"x/game.torrent").extension, L".torrent");
}

}  // namespace
