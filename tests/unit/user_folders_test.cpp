/*
 * Checks how the per-user folders are found and guarded, on real directories inside a sandboxed
 * HOME. The fixture clears the XDG variables, so each test starts from the fallbacks under HOME
 * and then sets only what it needs. Results are compared with home_, and file modes are read back
 * with stat. The folder functions are called again after each change, so they must look at the
 * environment and the disk anew instead of keeping an earlier answer.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sandbox.h"
#include "util/text.h"

namespace {

// A private HOME without XDG variables: every folder falls back to HOME.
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

TEST_F(UserFolders, TempFolderIsPrivateAndEndsWithASeparator) {
  const std::string temp = kvdl::ToUtf8(kvdl::platform::TempFolder());
  EXPECT_EQ(temp, home_ + "/.cache/kvdl/");
  struct stat st{};
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder that already exists with wider rights must be narrowed to 0700 again by the next
  // call, not just accepted.
  chmod(temp.c_str(), 0755);
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::TempFolder()), temp);
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  setenv("XDG_CACHE_HOME", (home_ + "/c").c_str(), 1);
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::TempFolder()), home_ + "/c/kvdl/");
}

TEST_F(UserFolders, TempFolderRefusesALink) {
  mkdir((home_ + "/.cache").c_str(), 0700);
  mkdir((home_ + "/elsewhere").c_str(), 0700);
  // The link leads to a real folder with mode 0700, so the link itself is the only reason to
  // refuse. Refusal shows as an empty path.
  ASSERT_EQ(symlink((home_ + "/elsewhere").c_str(), (home_ + "/.cache/kvdl").c_str()), 0);
  EXPECT_EQ(kvdl::platform::TempFolder(), L"");
}

TEST_F(UserFolders, DesktopAndDataFollowTheEnvironment) {
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::DesktopFolder()), home_ + "/Desktop");
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::DataFolder()), home_ + "/.local/share");

  mkdir((home_ + "/.config").c_str(), 0700);
  // With no XDG variables set, the desktop is looked up in this file. The comment line has to be
  // skipped and $HOME replaced by the home folder.
  std::ofstream(home_ + "/.config/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  EXPECT_EQ(kvdl::ToUtf8(kvdl::platform::DesktopFolder()), home_ + "/Schreibtisch");

  // The variable wins over the file written above, and its trailing slash is dropped.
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

TEST_F(UserFolders, UnsharedFolderIsOwnAndWritableByNoOneElse) {
  const std::string folder = home_ + "/module";
  mkdir(folder.c_str(), 0700);
  // Reading by others is allowed (0755), but writing by the group (0770) or by others (0757) is
  // not. The sticky bit in 01777 does not make up for the write right.
  const std::vector<std::pair<mode_t, bool>> modes = {{0700, true}, {0755, true}, {0770, false}, {0757, false},
                                                      {01777, false}};
  for (const auto& [mode, trusted] : modes) {
    // chmod sets the mode exactly, whereas the mode given to mkdir is reduced by the umask.
    chmod(folder.c_str(), mode);
    EXPECT_EQ(kvdl::platform::IsOwnUnsharedFolder(kvdl::FromUtf8(folder)), trusted) << std::oct << mode;
  }
  EXPECT_FALSE(kvdl::platform::IsOwnUnsharedFolder(kvdl::FromUtf8(home_ + "/missing")));
}

}  // namespace
