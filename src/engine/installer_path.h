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

}  // namespace kvdl
