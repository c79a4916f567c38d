// The folder a start names on its command line, as the program takes it.
#include "ui/save_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(AbsoluteFolder, RelativeFoldersAreTakenFromTheStartFolderOthersStay) {
  const struct {
    const wchar_t* folder;
    const wchar_t* start;
    const wchar_t* expected;
  } cases[] = {
      {L"games", L"/home/p", L"/home/p/games"},
      {L"my games/", L"/home/p/", L"/home/p/my games/"},
      {L"../games", L"/home/p/bin", L"/home/p/bin/../games"},
      {L"/srv/games", L"/home/p", L"/srv/games"},
      {L"", L"/home/p", L""},
      {L"games", L"", L"games"},  // the start folder is unknown: nothing better to offer
  };
  for (const auto& c : cases) EXPECT_EQ(kvdl::AbsoluteFolder(c.folder, c.start), c.expected) << c.folder;
}

}  // namespace
