#pragma once
// Desktop entries (the freedesktop launcher files a desktop shows as icons;
// on Windows, shell links). Values are escaped by the Desktop Entry rules (on
// Windows: the command-line rules), so any path survives a desktop's parsing:
// spaces, quotes, '%', '$' and backslashes included.
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace kvdl::platform {

struct DesktopEntry {
  std::string name;
  // Program and its arguments, each one argument whatever it contains.
  std::vector<std::string> exec;
  std::string workingFolder;
  std::string icon;
  // The download folder a launcher of ours resumes, kept under a key of our
  // own so that the program recognises its launchers (and only them).
  std::string ownerFolder;
};

// How a launcher's file name ends: ".desktop" (Windows: ".lnk").
std::wstring LauncherExtension();

// One Exec argument: quoted, with the characters the rules reserve escaped.
std::string QuoteExecArgument(const std::string& argument);
// The text of a `.desktop` file for the entry (Windows: the command line the
// link runs).
std::string DesktopEntryText(const DesktopEntry& entry);
// Writes the entry atomically with mode 0755 (replacing any file there) and
// marks it trusted for desktops that ask before running launchers. False
// when it could not be written; trusting is best effort. On Windows a shell
// link; its name is the file's, and its icon the program's own.
bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry);

// The download folder recorded in a launcher this program wrote; nothing
// when `path` is not a regular file holding such an entry (a foreign
// launcher, a link, a missing file).
std::optional<std::string> DesktopEntryOwnerFolder(const std::string& path);

// Installs `icon` as $XDG_DATA_HOME/icons/<name>.png when it is not there
// yet and returns that path; empty when it cannot be written, and on Windows,
// where a link shows its program's icon.
std::string InstallIcon(const Image& icon, const std::string& name);

}  // namespace kvdl::platform
