// The user's folders on Linux. Every path comes from the environment (HOME,
// XDG_*), so a run can be isolated by pointing them at a private folder; a
// relative XDG_* value is ignored, as the XDG base folder rules say.
//   TempFolder     $XDG_CACHE_HOME/kvdl/ (else ~/.cache/kvdl/), mode 0700
//   DesktopFolder  $XDG_DESKTOP_DIR, else the DESKTOP entry of
//                  user-dirs.dirs, else ~/Desktop
//   DataFolder     $XDG_DATA_HOME, else ~/.local/share
//   HomeFolder     $HOME, else the account's home folder
// New folders are made mode 0700.
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "util/text.h"

namespace kvdl::platform {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// HOME wins over the account database, and "/" is the last resort, so the result is not empty.
std::string Home() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string XdgBase(const char* variable, const char* fallback) {
  std::string value = Env(variable);
  if (!value.empty() && value[0] == '/') return value;
  return Home() + "/" + fallback;
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Reads XDG_DESKTOP_DIR="$HOME/Desk" from user-dirs.dirs.
std::string DesktopFromUserDirs() {
  std::ifstream in(XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // With HOME=/home/me, "$HOME/Desk" becomes "/home/me/Desk"; 5 is the length of "$HOME". A
    // value that is still not absolute is skipped and the search goes on.
    if (value.rfind("$HOME", 0) == 0) value = Home() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

bool MakeFoldersNarrow(const std::string& path) {
  if (path.empty()) return false;
  // Creates each level from the top: "/a/b" makes "/a" at pos 2 and "/a/b" at pos 4. Starting at 1
  // steps over the root slash.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported for a plain file of that name, so the end result is checked to be a
  // folder.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool MakeFolders(const std::wstring& path) {
  return MakeFoldersNarrow(StripTrailingSlashes(kvdl::ToUtf8(path)));
}

std::wstring TempFolder() {
  const std::string folder = XdgBase("XDG_CACHE_HOME", ".cache") + "/kvdl";
  if (!MakeFoldersNarrow(folder)) return L"";
  // Refuse a folder that is a link or belongs to someone else.
  struct stat st{};
  // lstat looks at the link itself where stat would follow it, so a link to a folder fails
  // S_ISDIR.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return L"";
  // mkdir leaves an existing folder's mode alone; one with 0755 has 055 left under the mask and is
  // narrowed to 0700 here.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return L"";
  return kvdl::FromUtf8(folder + "/");
}

std::wstring DesktopFolder() {
  std::string desktop = Env("XDG_DESKTOP_DIR");
  if (desktop.empty() || desktop[0] != '/') desktop = DesktopFromUserDirs();
  if (desktop.empty()) desktop = Home() + "/Desktop";
  return kvdl::FromUtf8(StripTrailingSlashes(desktop));
}

std::wstring DataFolder() {
  return kvdl::FromUtf8(StripTrailingSlashes(XdgBase("XDG_DATA_HOME", ".local/share")));
}

std::wstring HomeFolder() { return kvdl::FromUtf8(StripTrailingSlashes(Home())); }

bool CanWriteFolder(const std::wstring& path) {
  const std::string narrow = kvdl::ToUtf8(path);
  struct stat info {};
  // Creating a file in a folder takes search permission as well as write permission.
  return stat(narrow.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(narrow.c_str(), W_OK | X_OK) == 0;
}

bool IsOwnUnsharedFolder(const std::wstring& path) {
  struct stat info {};
  // Others may read but not write: 0755 passes, 0775 does not. Links are followed here, unlike in
  // TempFolder.
  return stat(kvdl::ToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 022) == 0;
}

}  // namespace kvdl::platform
