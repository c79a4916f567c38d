/*
 * Judges the installer's place twice, first by the names as written and then by the paths with
 * links resolved. The start path is filled in only after both checks pass, so an early return
 * leaves it empty. The refusal text tells a path that leads outside from one that does not
 * resolve.
 */
#include "engine/installer_check.h"

#include "engine/installer_path.h"
#include "platform/files.h"
#include "util/text.h"

namespace kvdl {

InstallerPlace PlaceInstaller(const std::wstring& trimmedFolder, const std::wstring& torrentName,
                              const std::wstring& clientName) {
  InstallerPlace place;
  const std::wstring installerName = torrentName.empty() ? std::wstring() : InstallerName(torrentName, clientName);
  place.path = InstallerPath(trimmedFolder, installerName);
  place.gameFolder = GameFolder(trimmedFolder, torrentName, clientName);
  if (!torrentName.empty() && (!StaysInside(torrentName) || !StaysInside(clientName))) {
    place.refusal = "the installer name \"" + ToUtf8(clientName) + "\" leads out of the game's folder";
    return place;
  }
  // Written as it is, the path stays inside; resolved, links must not lead out.
  const std::wstring resolved = platform::ResolvedPath(place.path);
  if (resolved.empty()) return place;
  const std::wstring download = platform::ResolvedPath(trimmedFolder);
  const std::wstring game = platform::ResolvedPath(place.gameFolder);
  // The game folder must itself resolve inside the download folder; otherwise a link standing in
  // its place would carry both it and the installer elsewhere and still satisfy the second test.
  if (download.empty() || game.empty() || !IsWithin(game, download) || !IsWithin(resolved, game)) {
    place.refusal = "the installer " + ToUtf8(place.path) + " resolves to " + ToUtf8(resolved) +
                    ", outside the game's folder";
    return place;
  }
  place.startPath = resolved;
  return place;
}

}  // namespace kvdl
