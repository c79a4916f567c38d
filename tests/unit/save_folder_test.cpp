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
#ifdef _WIN32
      {L"C:\\Games\\My Game", L"C:\\Program Files\\kvdl", L"C:\\Games\\My Game"},
      {L"\\\\server\\games", L"C:\\kvdl\\", L"\\\\server\\games"},
      {L"games", L"C:\\kvdl\\", L"C:\\kvdl\\games"},
#else
      {L"/srv/games", L"/home/p", L"/srv/games"},
#endif
      {L"", L"/home/p", L""},
      {L"games", L"", L"games"},  // the start folder is unknown: nothing better to offer
  };
  for (const auto& c : cases) EXPECT_EQ(kvdl::AbsoluteFolder(c.folder, c.start), c.expected) << c.folder;
}

}  // namespace
