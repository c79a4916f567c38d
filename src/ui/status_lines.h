#pragma once
// The download page's status lines, as the progress tick draws them: the
// upper line while the engine checks files, the lower one while it
// downloads or while a disk error holds it. Pure; the sizes and speeds use the scaled texts of util/size_text.h.
#include <cstdint>
#include <string>

namespace kvdl {

// "%.*g %s": a byte count scaled to its unit ("1536 MB").
std::wstring ScaledCountText(std::int64_t count);
// "Checking Files...%.1f%% [%.*g %s]": the checking progress and the bytes counted so far.
std::wstring CheckingStatusLine(float progress, std::int64_t counted);
// "%s  out of %s  at (%.1f%%) %.*g %s": downloaded, total, progress and speed
// (two blanks before "out of" and before "at"; the speed has no "/SEC").
std::wstring DownloadingStatusLine(std::uint64_t downloaded, std::uint64_t total, float progress,
                                   std::uint64_t bytesPerSecond);

// "Not enough disk space in %s": the save folder's file system is full.
std::wstring DiskFullStatusLine(const std::wstring& folder);
// "Cannot write to %s": any other error reading or writing the save folder.
std::wstring DiskErrorStatusLine(const std::wstring& folder);

}  // namespace kvdl
