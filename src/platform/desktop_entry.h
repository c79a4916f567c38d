#pragma once
// Desktop entries: the launchers a desktop shows as icons, in the system's
// own form (platform/<system>/desktop_entry.cpp). Values are escaped by that
// form's rules, so any path survives a desktop's parsing: spaces, quotes,
// '%', '$' and backslashes included.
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

// How a launcher's file name ends.
std::wstring LauncherExtension();

// One Exec argument: quoted, with the characters the rules reserve escaped.
std::string QuoteExecArgument(const std::string& argument);
// The entry as text: what the launcher's file holds, or where the file is
// not text, the command line it runs.
std::string DesktopEntryText(const DesktopEntry& entry);
// Writes the entry atomically (replacing any file there), runnable, and
// marked trusted for desktops that ask before running launchers. False when
// it could not be written; trusting is best effort.
bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry);

// The download folder recorded in a launcher this program wrote; nothing
// when `path` is not a regular file holding such an entry (a foreign
// launcher, a link, a missing file).
std::optional<std::string> DesktopEntryOwnerFolder(const std::string& path);

// Installs `icon` under `name` where the desktop looks for launchers' icons,
// when it is not there yet, and returns its path; empty when it cannot be
// written, or where a launcher shows its program's own icon.
std::string InstallIcon(const Image& icon, const std::string& name);

}  // namespace kvdl::platform
