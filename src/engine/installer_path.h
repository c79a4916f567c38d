#pragma once
// Where the downloaded installer lies. Pure.
#include <string>

namespace kvdl {

// The installer relative to the download folder: the torrent's folder and
// then the installer's file name, or the file name alone when the torrent
// is that single file (names compared exactly).
std::wstring InstallerName(const std::wstring& torrentName, const std::wstring& clientName);

// The download folder without its trailing '/' characters; "/" alone stays.
std::wstring TrimmedSaveFolder(const std::wstring& folder);

// The trimmed folder joined with the installer name by one '/'.
std::wstring InstallerPath(const std::wstring& trimmedFolder, const std::wstring& installerName);

// The downloaded game's folder, inside which the installer must lie: the
// torrent's folder, or the download folder itself when the torrent is the
// installer alone or has no name.
std::wstring GameFolder(const std::wstring& trimmedFolder, const std::wstring& torrentName,
                        const std::wstring& clientName);

// True when a relative path stays below its starting folder as written:
// not absolute, no ".." part climbs above the start (parts split at every
// separator platform::PathSeparators names), and where backslashes separate,
// no drive or stream name (':'). Symbolic links are not seen here.
bool StaysInside(const std::wstring& relativePath);

// True when `path` is `folder` or lies below it (both absolute and free
// of ".", ".." and repeated separators, as a resolved path is; separators
// as platform::PathSeparators says).
bool IsWithin(const std::wstring& path, const std::wstring& folder);

}  // namespace kvdl
