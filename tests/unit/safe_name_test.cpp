/*
 * Pins down how arbitrary names become one path element that stays inside its parent folder.
 * Tables pair each input with its exact result, first for the full clean-up, then for the narrower
 * Windows device-name rules. The last test follows a cleaned name into the save folder built from
 * it. Expectations have no platform branches, so Windows rules must hold on every system.
 */
#include "util/safe_name.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/save_folder.h"
#include "util/reserved_names.h"
#include "util/text.h"

namespace {

// Empty, "." and ".." elements vanish and the rest are joined by one underscore, so "a//b/./c"
// gives "a_b_c". Dots and spaces at either end are trimmed, and a name with nothing left becomes
// "Game".
TEST(SafeFileName, LeavesOneHarmlessNameElement) {
  struct Case {
    // Holds a length, because a plain pointer would end at the embedded null: "nul" would then be
    // tested as a device name instead of "nul_inside".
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
      // Windows' separators, drives, streams and devices, the same on every system.
      {L"x\\..\\..\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\KV",
       L"x_AppData_Roaming_Microsoft_Windows_Start Menu_Programs_StartUp_KV"},
      {L"..\\KVescape", L"KVescape"},
      {L"\\\\server\\share\\x", L"server_share_x"},
      {L"C:Setup", L"C_Setup"},
      {L"C:\\Windows", L"C_Windows"},
      {L"Game:evil", L"Game_evil"},
      {L"a<b>c\"d|e?f*g", L"a_b_c_d_e_f_g"},
      {L"CON", L"CON_"},
      {L"nul", L"nul_"},
      {L"con.txt", L"con_.txt"},
      {L"Nul .tar.gz", L"Nul_ .tar.gz"},
      {L"COM1", L"COM1_"},
      {L"lpt9.lnk", L"lpt9_.lnk"},
      {L"COM\u00b9", L"COM\u00b9_"},
      {L"CONOUT$", L"CONOUT$_"},
      {L"a/CON", L"a_CON"},
      {L"CONSOLE", L"CONSOLE"},
      {L"COM10", L"COM10"},
      {L"Game.", L"Game"},
      {L"Game. . ", L"Game"},
      {L"NUL.", L"NUL_"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvdl::SafeFileName(c.name), c.safe) << c.name.size();
}

// The names Windows gives a meaning of their own, for names from a torrent too.
TEST(WindowsPlainName, MakesDevicesAndCutEndsPlainNames) {
  // Unlike SafeFileName, trailing dots and spaces are replaced one for one, not trimmed: "x. "
  // becomes "x__". An empty name stays empty and a leading dot is kept.
  struct Case {
    std::wstring name;
    // Separate from the plain name, since "x." is no device and still changes. A device is
    // recognised by the part before its first dot, where the underscore goes: "Aux.Data.bin"
    // becomes "Aux_.Data.bin".
    bool device;
    std::wstring plain;
  } cases[] = {
      {L"CON", true, L"CON_"},         {L"con.txt", true, L"con_.txt"},   {L"NUL", true, L"NUL_"},
      {L"Aux.Data.bin", true, L"Aux_.Data.bin"}, {L"prn ", true, L"prn_"},   {L"LPT0", true, L"LPT0_"},
      {L"conin$", true, L"conin$_"},   {L"x.", false, L"x_"},             {L"x. ", false, L"x__"},
      {L"CON.", true, L"CON_"},        {L"CONFIG", false, L"CONFIG"},     {L"COMA", false, L"COMA"},
      {L".CON", false, L".CON"},       {L"", false, L""},                 {L"Setup.exe", false, L"Setup.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvdl::IsWindowsDeviceName(c.name), c.device) << kvdl::ToUtf8(c.name);
    EXPECT_EQ(kvdl::WindowsPlainName(c.name), c.plain) << kvdl::ToUtf8(c.name);
  }
}

TEST(SafeFileName, CutsLongNamesAtACharacterBoundary) {
  // 150 two-byte characters: 300 UTF-8 bytes, cut to 100 characters.
  const std::wstring cut = kvdl::SafeFileName(std::wstring(150, L'\u00e9'));
  EXPECT_EQ(cut, std::wstring(100, L'\u00e9'));
  // One byte per character here, so 200 remain; the limit counts UTF-8 bytes, not characters.
  EXPECT_EQ(kvdl::SafeFileName(std::wstring(300, L'x')).size(), 200u);
}

// A given folder wins, then the program's folder if the flag is true; only the fallback under the
// home folder uses the name.
TEST(OfferedSaveFolder, DefaultFolderTakesTheNameAsOneElement) {
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"", L"/opt/kvdl", false, L"/home/p", L"../../Outside/Evil"),
            L"/home/p/Games/Outside_Evil/");
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"", L"/opt/kvdl", false, L"/home/p", L".."), L"/home/p/Games/Game/");
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"", L"/opt/kvdl", false, L"/home/p",
                                    L"x\\..\\..\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\KV"),
            L"/home/p/Games/x_AppData_Roaming_Microsoft_Windows_Start Menu_Programs_StartUp_KV/");
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"", L"/opt/kvdl", false, L"/home/p", L"NUL"), L"/home/p/Games/NUL_/");
  // A folder the player gave or can write to is taken as it is.
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"/x/../y", L"/opt/kvdl", false, L"/home/p", L".."), L"/x/../y");
  EXPECT_EQ(kvdl::OfferedSaveFolder(L"", L"/opt/kvdl", true, L"/home/p", L".."), L"/opt/kvdl");
}

}  // namespace
