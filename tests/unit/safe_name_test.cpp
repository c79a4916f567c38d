/*
 * Checks that a game name from outside becomes a single path element, and that the folder offered
 * for saving is built from that element. SafeFileName joins what remains of a path with
 * underscores, drops dot elements and falls back to "Game" when nothing is left. OfferedSaveFolder
 * uses it for the default folder under the home folder.
 */
#include "util/safe_name.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/save_folder.h"

namespace {

TEST(SafeFileName, LeavesOneHarmlessNameElement) {
  struct Case {
    std::wstring name;
    std::wstring safe;
  } cases[] = {
      {L"KV Rezidazuda", L"KV Rezidazuda"},
      {L"../../Outside/Evil", L"Outside_Evil"},
      {L"../.config/autostart/x", L"config_autostart_x"},
      {L"/etc/profile.d/x", L"etc_profile.d_x"},
      {L"AC/DC Game", L"AC_DC Game"},
      {L"a//b/./c", L"a_b_c"},
      {L".hidden", L"hidden"},
      {L"line\nbreak\ttab", L"line_break_tab"},
      {L"Setup\u202Ehs.exe", L"Setup_hs.exe"},  // would read "Setupexe.sh" backwards
      {L"a\u2066b\u0085c", L"a_b_c"},
      {std::wstring(L"nul\0inside", 10), L"nul_inside"},
      {L"  spaced  ", L"spaced"},
      {L"Spiel \u00fcber alles", L"Spiel \u00fcber alles"},
      {L"", L"Game"},
      {L".", L"Game"},
      {L"..", L"Game"},
      {L"../..", L"Game"},
      {L"/", L"Game"},
      {L" . ", L"Game"},
  };
  // The failure message shows the length because some names contain control characters or a null.
  // The null case is built with an explicit length of 10, since a plain literal would end at
  // "nul".
  for (const Case& c : cases) EXPECT_EQ(kvdl::SafeFileName(c.name), c.safe) << c.name.size();
}

TEST(SafeFileName, CutsLongNamesAtACharacterBoundary) {
  // 150 two-byte characters: 300 UTF-8 bytes, cut to 100 characters.
  const std::wstring cut = kvdl::SafeFileName(std::wstring(150, L'\u00e9'));
  // The limit is 200 UTF-8 bytes, not characters: 100 of these, or 200 plain letters.
  EXPECT_EQ(cut, std::wstring(100, L'\u00e9'));
  EXPECT_EQ(kvdl::SafeFileName(std::wstring(300, L'x')).size(), 200u);
}

TEST(OfferedSaveFolder, DefaultFolderTakesTheNameAsOneElement) {
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"", L"/opt/kvdl", false, L"/home/p", L"../../Outside/Evil"),
            L"/home/p/Games/Outside_Evil/");
  // A name of only dots would otherwise lead back out of Games.
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"", L"/opt/kvdl", false, L"/home/p", L".."), L"/home/p/Games/Game/");
  // A folder the player gave or can write to is taken as it is.
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"/x/../y", L"/opt/kvdl", false, L"/home/p", L".."), L"/x/../y");
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"", L"/opt/kvdl", true, L"/home/p", L".."), L"/opt/kvdl");
}

}  // namespace
