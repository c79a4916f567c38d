#pragma once
// The per-user folders the program uses. Every path comes from the
// environment (HOME, XDG_*), so a run can be isolated by pointing them at
// a private folder. A relative XDG_* value is ignored, as the XDG base
// folder rules say.
#include <string>

namespace kvdl::platform {

// $XDG_CACHE_HOME/kvdl/ (else ~/.cache/kvdl/): the program's temporary
// folder, created mode 0700 and never shared with other users; ends with '/'.
// Empty when it cannot be made safe (not a folder of ours).
std::wstring TempFolder();

// The XDG desktop folder: $XDG_DESKTOP_DIR, else the DESKTOP entry of
// user-dirs.dirs, else ~/Desktop. No trailing '/'.
std::wstring DesktopFolder();

// $XDG_DATA_HOME, else ~/.local/share: where installed program files live.
// No trailing '/'.
std::wstring DataFolder();

// Creates the folder and its missing parents (mode 0700 for new ones).
bool MakeFolders(const std::wstring& path);

// $HOME (else the account's home folder). No trailing '/'.
std::wstring HomeFolder();

// True when the folder exists and this user may create files in it.
bool CanWriteFolder(const std::wstring& path);

// True when the folder exists, belongs to this user and neither its group
// nor others may write in it: nobody else can put or swap a file there.
bool IsOwnUnsharedFolder(const std::wstring& path);

}  // namespace kvdl::platform
