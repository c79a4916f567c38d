// The user's folders on each system: where they are, that the temporary
// folder is private, and which folders still count as the user's own once
// others may write in them. One table per question, a row per system's case.
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "sandbox.h"
#include "util/text.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr wchar_t kSeparator = L'\\';

// Whether the folder's list lets `sid` add files.
bool ListLetsWrite(const fs::path& folder, PSID sid) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  bool found = false;
  for (DWORD i = 0; list != nullptr && i < list->AceCount && !found; ++i) {
    ACCESS_ALLOWED_ACE* entry = nullptr;
    found = GetAce(list, i, reinterpret_cast<void**>(&entry)) && entry->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            (entry->Mask & FILE_ADD_FILE) != 0 && EqualSid(&entry->SidStart, sid);
  }
  LocalFree(descriptor);
  return found;
}

// Gives `trustee` the right to add files to `folder`, as a shared folder
// does. False when the file system did not keep it (Wine keeps only what its
// Unix permission bits can say).
bool LetWrite(const fs::path& folder, WELL_KNOWN_SID_TYPE trustee) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(trustee, nullptr, sid, &size)) return false;
  PACL old = nullptr, updated = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = FILE_ADD_FILE;
  access.grfAccessMode = GRANT_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
  const bool set = SetEntriesInAclW(1, &access, old, &updated) == ERROR_SUCCESS &&
                   SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION, nullptr, nullptr, updated, nullptr) == ERROR_SUCCESS;
  LocalFree(updated);
  LocalFree(descriptor);
  return set && ListLetsWrite(folder, sid);
}
#else
constexpr wchar_t kSeparator = L'/';
#endif

// A private HOME without XDG variables: on Linux every folder then falls
// back to HOME.
class UserFolders : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"})
      sandbox_.SetEnv(name, std::nullopt);
  }
  kvdl::testing::Sandbox sandbox_;
  // Members are initialised in the order they are declared, so this has to stay below sandbox_,
  // which supplies the path.
  const std::string home_ = sandbox_.Home().string();
};

TEST_F(UserFolders, EachFolderIsWhereTheSystemKeepsIt) {
  struct Place {
    const char* what;
    std::function<std::wstring()> folder;
    bool endsWithSeparator;  // ready for a file name after it
    std::optional<std::wstring> expected;  // nothing: wherever the system says
  };
  const std::wstring data = kvdl::platform::DataFolder();
  const std::vector<Place> places = {
#ifdef _WIN32
      {"temporary", kvdl::platform::TempFolder, true, data + L"\\kvdl\\cache\\"},
      {"data", kvdl::platform::DataFolder, false, std::nullopt},
      {"desktop", kvdl::platform::DesktopFolder, false, std::nullopt},
      {"home", kvdl::platform::HomeFolder, false, std::nullopt},
#else
      {"temporary", kvdl::platform::TempFolder, true, kvdl::FromUtf8(home_ + "/.cache/kvdl/")},
      {"data", kvdl::platform::DataFolder, false, kvdl::FromUtf8(home_ + "/.local/share")},
      {"desktop", kvdl::platform::DesktopFolder, false, kvdl::FromUtf8(home_ + "/Desktop")},
#endif
  };
  for (const Place& place : places) {
    const std::wstring folder = place.folder();
    ASSERT_FALSE(folder.empty()) << place.what;
    EXPECT_TRUE(kvdl::platform::IsAbsolutePath(folder)) << place.what << ": " << kvdl::ToUtf8(folder);
    EXPECT_EQ(folder.back() == kSeparator, place.endsWithSeparator) << place.what << ": " << kvdl::ToUtf8(folder);
    if (place.expected) {
      EXPECT_EQ(folder, *place.expected) << place.what;
    }
  }
}

TEST_F(UserFolders, TempFolderIsPrivate) {
  const std::wstring temp = kvdl::platform::TempFolder();
  EXPECT_TRUE(kvdl::platform::IsOwnUnsharedFolder(temp));
  EXPECT_TRUE(kvdl::platform::CanWriteFolder(temp));
#ifndef _WIN32
  const std::string narrow = kvdl::ToUtf8(temp);
  struct stat st{};
  ASSERT_EQ(stat(narrow.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Opened up by someone, it is made private again.
  chmod(narrow.c_str(), 0755);
  EXPECT_EQ(kvdl::platform::TempFolder(), temp);
  ASSERT_EQ(stat(narrow.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  setenv("XDG_CACHE_HOME", (home_ + "/c").c_str(), 1);
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::TempFolder()), home_ + "/c/kvdl/");
#endif
}

TEST_F(UserFolders, MadeFoldersAreWritableAndOurs) {
  const fs::path nested = sandbox_ / "a" / "b c" / "d";
  EXPECT_TRUE(kvdl::platform::MakeFolders(nested.wstring() + L"/"));
  EXPECT_TRUE(kvdl::platform::CanWriteFolder(nested.wstring()));
  EXPECT_TRUE(kvdl::platform::IsOwnUnsharedFolder(nested.wstring()));
  EXPECT_TRUE(fs::is_empty(nested)) << "the write check leaves nothing behind";
  EXPECT_FALSE(kvdl::platform::CanWriteFolder((sandbox_ / "missing").wstring()));
  EXPECT_FALSE(kvdl::platform::IsOwnUnsharedFolder((sandbox_ / "missing").wstring()));
}

// Nobody else may put or swap a file in a folder of the user's own.
TEST_F(UserFolders, FolderOthersMayWriteInIsNotTheUsersOwn) {
  struct Sharing {
    std::string how;
    // False when the file system cannot say it (the row is then left out).
    std::function<bool(const fs::path&)> share;
    bool own;
  };
#ifdef _WIN32
  const auto writer = [](WELL_KNOWN_SID_TYPE trustee) {
    return [trustee](const fs::path& folder) { return LetWrite(folder, trustee); };
  };
  const std::vector<Sharing> cases = {{"administrators may write", writer(WinBuiltinAdministratorsSid), true},
                                      {"users may write", writer(WinBuiltinUsersSid), false},
                                      {"everyone may write", writer(WinWorldSid), false}};
#else
  const auto mode = [](mode_t bits) {
    return [bits](const fs::path& folder) { return chmod(folder.c_str(), bits) == 0; };
  };
  const std::vector<Sharing> cases = {{"mode 0700", mode(0700), true},   {"mode 0755", mode(0755), true},
                                      {"mode 0770", mode(0770), false},  {"mode 0757", mode(0757), false},
                                      {"mode 01777", mode(01777), false}};
#endif
  int folders = 0;
  for (const Sharing& c : cases) {
    const fs::path folder = sandbox_ / ("shared-" + std::to_string(++folders));
    ASSERT_TRUE(fs::create_directory(folder));
    if (!c.share(folder)) {
      std::cout << "not kept by this file system: " << c.how << "\n";
      continue;
    }
    EXPECT_EQ(kvdl::platform::IsOwnUnsharedFolder(folder.wstring()), c.own) << c.how;
  }
}

#ifndef _WIN32
// Linux's own ways to the folders: a link in the cache's place, the
// desktop's entry in user-dirs.dirs, the XDG variables.
TEST_F(UserFolders, TempFolderRefusesALink) {
  mkdir((home_ + "/.cache").c_str(), 0700);
  mkdir((home_ + "/elsewhere").c_str(), 0700);
  ASSERT_EQ(symlink((home_ + "/elsewhere").c_str(), (home_ + "/.cache/kvdl").c_str()), 0);
  EXPECT_EQ(kvdl::platform::TempFolder(), L"");
}

TEST_F(UserFolders, DesktopAndDataFollowTheEnvironment) {
  mkdir((home_ + "/.config").c_str(), 0700);
  std::ofstream(home_ + "/.config/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::DesktopFolder()), home_ + "/Schreibtisch");

  setenv("XDG_DESKTOP_DIR", "/srv/desk/", 1);
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(kvdl::platform::DesktopFolder(), L"/srv/desk");
  EXPECT_EQ(kvdl::platform::DataFolder(), L"/srv/data");
}

TEST_F(UserFolders, RelativeXdgValuesAreIgnored) {
  // A relative value would make the folders depend on the current folder.
  for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"})
    setenv(name, "relative/folder", 1);
  mkdir((home_ + "/.config").c_str(), 0700);
  std::ofstream(home_ + "/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"desk\"\n";
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::TempFolder()), home_ + "/.cache/kvdl/");
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::DataFolder()), home_ + "/.local/share");
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::DesktopFolder()), home_ + "/Desktop");
}
#endif

}  // namespace
