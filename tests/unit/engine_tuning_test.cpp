// The engine start-up's fixed figures, the report countdown and the installer path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/page_values.h"
#include "engine/engine_tuning.h"
#include "engine/installer_path.h"
#include "engine/task_status.h"
#include "platform/files.h"

namespace {

// The ull suffix makes the products below 64-bit. 64 * 1024 * kMiB is 68719476736, far past what
// 32 bits hold.
constexpr std::uint64_t kMiB = 1024ull * 1024;

// The size comes in two steps: MemoryFigure narrows the byte count to 32 bits, then
// CacheSizeForMemory picks a tier from it. Each threshold belongs to the tier above: 512 MiB
// exactly gives 8192, one byte less gives 0.
TEST(EngineTuning, CacheSizeFollowsTheMemoryFigureAtItsEdges) {
  struct Case {
    std::uint64_t bytes;
    unsigned cache;
  } cases[] = {
      {0, 0},
      {512 * kMiB - 1, 0},
      {512 * kMiB, 8192},
      {1024 * kMiB - 1, 8192},
      {1024 * kMiB, 16384},
      {2048 * kMiB - 1, 16384},
      {2048 * kMiB, 32768},
      {4096 * kMiB - 1, 32768},
      {4096 * kMiB, 32768},      // 4 GiB and more read as the largest 32-bit figure
      {64 * 1024 * kMiB, 32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvdl::CacheSizeForMemory(kvdl::MemoryFigure(c.bytes)), c.cache) << c.bytes;
  }
  // 4096 MiB is 2^32, one more than 32 bits can hold. Plain truncation would make it 0 and pick
  // the smallest cache for a large machine, so the figure stops at the maximum. One byte less, on
  // the next line, reaches the same figure without being cut.
  EXPECT_EQ(kvdl::MemoryFigure(4096 * kMiB), 0xFFFFFFFFu);
  EXPECT_EQ(kvdl::MemoryFigure(4096 * kMiB - 1), 0xFFFFFFFFu);
  EXPECT_EQ(kvdl::MemoryFigure(3 * kMiB), 3 * kMiB);
}

TEST(EngineTuning, SwarmIdentityHasItsFixedShape) {
  EXPECT_EQ(std::strlen(kvdl::kSwarmProtocolName), 11u);
  EXPECT_NE(std::strchr(kvdl::kSwarmProtocolName, ' '), nullptr);
  const std::string guid = kvdl::kSwarmIdentifier;
  // Two braces, four dashes and 32 hex digits make 38 characters. The check is an ASSERT because
  // the fixed positions in the loop mean nothing for another length.
  ASSERT_EQ(guid.size(), 38u);
  // Dashes at 9, 14, 19 and 24 leave groups of 8, 4, 4, 4 and 12 digits between the braces. The
  // cast to unsigned char is needed because isxdigit is undefined for negative values other than
  // EOF.
  for (size_t i = 0; i < guid.size(); ++i) {
    if (i == 0) EXPECT_EQ(guid[i], '{');
    else if (i == 37) EXPECT_EQ(guid[i], '}');
    else if (i == 9 || i == 14 || i == 19 || i == 24) EXPECT_EQ(guid[i], '-');
    else EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[i]))) << i;
  }
}

TEST(EngineTuning, PortFileAndMirrorAddresses) {
  EXPECT_EQ(kvdl::RememberedPortFile(L"/home/u/.cache/kvdl/"), L"/home/u/.cache/kvdl/kvdltemp/config.ini");
  // An empty cache folder gives an empty path. Joining it anyway would yield a relative path under
  // the current directory.
  EXPECT_EQ(kvdl::RememberedPortFile(L""), L"");
  struct Case {
    const wchar_t* field;
    const wchar_t* address;
  } cases[] = {
      {L"http://m/a/", L"http://m/a"}, {L"http://m/a//", L"http://m/a/"}, {L"http://m/a", L"http://m/a"},
      {L"/", L""},                     {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(kvdl::MirrorAddress(c.field), c.address) << c.field;
}

// ReportTime.time as the tick is given it.
std::optional<std::int32_t> ReportMinutes(const wchar_t* reportTime) {
  kvdl::DownloaderConfig config;
  config.ReportTime.time = reportTime;
  // The record is filled by hand, without the parser, but the number goes through the same reader
  // the download uses. That reader gives no value for "0", which switches the report off, while
  // "00" gives 0 minutes.
  return kvdl::ReadPageValues(config).reportMinutes;
}

// Which downloading ticks (1-based) send the periodic report in the first `ticks`.
std::vector<int> ReportTicks(const wchar_t* reportTime, int ticks) {
  std::vector<int> sent;
  // A negative countdown stands for no report sent yet, which is why the first tick sends one when
  // reports are on.
  std::int32_t countdown = -1;
  const std::optional<std::int32_t> minutes = ReportMinutes(reportTime);
  for (int tick = 1; tick <= ticks; ++tick) {
    const kvdl::ReportTiming timing = kvdl::NextReportTiming(minutes, countdown);
    if (timing.send) sent.push_back(tick);
    // NextReportTiming gets the count as an argument and returns the new one, so the caller has to
    // carry it over to the next tick.
    countdown = timing.countdown;
  }
  return sent;
}

// A minute is 60 ticks, and the first gap is one tick longer than the rest: with "2" the reports
// fall on 1, 122, 242 and 362, gaps of 121, 120 and 120. Text that is no number reads as 0 minutes
// and so reports on every tick.
TEST(ReportCountdown, ReportsOnTheTicksTheSettingGives) {
  EXPECT_EQ(ReportTicks(L"2", 400), (std::vector<int>{1, 122, 242, 362}));
  EXPECT_EQ(ReportTicks(L"1", 130), (std::vector<int>{1, 62, 122}));
  EXPECT_TRUE(ReportTicks(L"0", 400).empty());
  EXPECT_EQ(ReportTicks(L"00", 4), (std::vector<int>{1, 2, 3, 4})) << "reads as 0 but is not \"0\"";
  EXPECT_EQ(ReportTicks(L"x", 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(kvdl::NextReportTiming(ReportMinutes(L"0"), 17).countdown, 17) << "an off report leaves the count alone";
}

TEST(InstallerPath, JoinsTheTrimmedFolderWithTheInstallerName) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* torrent;
    const wchar_t* client;
    const wchar_t* path;
  } cases[] = {
      {L"/games/", L"GameClient", L"setup.sh", L"/games/GameClient/setup.sh"},
      {L"/games///", L"GameClient", L"setup.sh", L"/games/GameClient/setup.sh"},
      {L"/games", L"Setup.bin", L"Setup.bin", L"/games/Setup.bin"},
      {L"/games", L"setup.bin", L"Setup.bin", L"/games/setup.bin/Setup.bin"},
      {L"/", L"GameClient", L"setup.sh", L"/GameClient/setup.sh"},
      {L"///", L"G", L"G", L"/G"},
  };
  // The folder is trimmed before the join, so repeated slashes collapse. The root keeps its single
  // slash and the join adds no second one: "/" with GameClient gives /GameClient/setup.sh.
  for (const Case& c : cases) {
    EXPECT_EQ(kvdl::InstallerPath(kvdl::TrimmedSaveFolder(c.folder), kvdl::InstallerName(c.torrent, c.client)),
              c.path)
        << c.folder << " " << c.torrent;
  }
  EXPECT_EQ(kvdl::TrimmedSaveFolder(L"/games//"), L"/games");
  EXPECT_EQ(kvdl::TrimmedSaveFolder(L"/"), L"/");
  EXPECT_EQ(kvdl::InstallerPath(kvdl::TrimmedSaveFolder(L"/games/"), L""), L"/games/")
      << "no torrent name: the folder and its separator";
}

TEST(InstallerPath, ContainmentInTheGameFolder) {
  EXPECT_EQ(kvdl::GameFolder(L"/games", L"GameClient", L"setup.sh"), L"/games/GameClient");
  EXPECT_EQ(kvdl::GameFolder(L"/games", L"Setup.bin", L"Setup.bin"), L"/games") << "the torrent is the installer";
  EXPECT_EQ(kvdl::GameFolder(L"/games", L"", L"setup.sh"), L"/games");

  // Asking the platform for its separators lets one table serve both systems. Rows that depend on
  // a backslash take their expected result from this answer.
  const bool backslashSeparates = kvdl::platform::PathSeparators().find(L'\\') != std::wstring_view::npos;
  // Windows names: a backslash separates and a colon names a drive or a stream.
  const bool backslashInName = !backslashSeparates;
  struct Inside {
    const wchar_t* relative;
    bool stays;
  } names[] = {
      {L"setup.sh", true},          {L"bin/setup.sh", true},  {L"bin/../setup.sh", true},
      {L"./setup.sh", true},        {L"", true},              {L"../../Outside/run.sh", false},
      {L"..", false},               {L"bin/../../x", false},  {L"/usr/bin/xterm", false},
      {L"a/b/../../../x", false},   {L"a//..//..", false},
      {L"bin\\..\\setup.exe", true},
      {L"..\\..\\Outside\\run.exe", backslashInName},
      {L"bin\\../..\\x", backslashInName},
      {L"\\Windows\\run.exe", backslashInName},
      {L"C:Outside\\run.exe", backslashInName},
      {L"C:\\Windows\\run.exe", backslashInName},
      {L"setup.exe:hidden", backslashInName},
  };
  // A path stays inside when its depth does not fall below the start at any step. For
  // a/b/../../../x it goes 1, 2, 1, 0, -1, so the path is refused although x follows. Empty parts
  // count for nothing: a//..//.. goes 1, 0, -1. A path that starts at the root is refused
  // outright.
  for (const Inside& n : names) EXPECT_EQ(kvdl::StaysInside(n.relative), n.stays) << n.relative;

  struct Within {
    const wchar_t* path;
    const wchar_t* folder;
    bool within;
  } paths[] = {
      {L"/games/GameClient/setup.sh", L"/games/GameClient", true},
      {L"/games/GameClient", L"/games/GameClient", true},
      {L"/games/GameClientX/setup.sh", L"/games/GameClient", false},
      {L"/games/setup.sh", L"/games/GameClient", false},
      {L"/outside/run.sh", L"/games", false},
      {L"/anything", L"/", true},
      {L"/games", L"", false},
      // A backslash is a separator on Windows, part of a name on Linux.
      {L"/games/GameClient\\setup.sh", L"/games/GameClient", backslashSeparates},
      {L"Z:\\games\\GameClient\\setup.exe", L"Z:\\games\\GameClient", backslashSeparates},
      {L"Z:\\games\\GameClientX\\setup.exe", L"Z:\\games\\GameClient", false},
  };
  // The folder has to match up to a separator or the end of the path; a bare prefix test would let
  // GameClientX pass as GameClient. The root holds every absolute path here, while an empty folder
  // name holds none, so a missing folder does not open everything.
  for (const Within& w : paths) EXPECT_EQ(kvdl::IsWithin(w.path, w.folder), w.within) << w.path << " " << w.folder;
}

// The match is exact, down to the two spaces before the name.
TEST(TaskStatus, DoneTextNamesTheInstaller) { EXPECT_EQ(kvdl::DoneText(L"setup.sh"), L"Done..Starting  setup.sh"); }

}  // namespace
