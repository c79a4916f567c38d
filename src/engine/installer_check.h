#pragma once
// Where the finished download's installer lies, and whether it may be
// started. Its name comes from the configuration page (and the torrent),
// which usually arrive over plain http: a name that climbs out of the
// downloaded game's folder, an absolute one, or a symbolic link that leads
// out would make the program run whatever lies there.
#include <string>

namespace kvdl {

struct InstallerPlace {
  std::wstring path;        // the download folder joined with the installer name, as the player reads it
  std::wstring gameFolder;  // the folder the installer must lie in
  std::wstring startPath;   // the resolved installer inside gameFolder; empty when nothing may be started
  std::string refusal;      // why the installer lies outside gameFolder; empty when it does not
};

// `trimmedFolder` is the download folder without trailing '/'. A missing
// installer gives an empty startPath and no refusal (there is nothing to
// start, and nothing outside was asked for).
InstallerPlace PlaceInstaller(const std::wstring& trimmedFolder, const std::wstring& torrentName,
                              const std::wstring& clientName);

}  // namespace kvdl
