/*
 * Checks how a session identity survives between runs. SettleSessionIdentity stores the configured
 * identity when the file does not exist and returns false; with an existing file it returns true
 * and replaces the configured identity with the one read.
 */
#include "config/session_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config/name_hash.h"
#include "platform/ini_file.h"
#include "sandbox.h"
#include "util/text.h"

namespace {

class SessionFile : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox_.Ready()); }
  kvdl::testing::Sandbox sandbox_;
  // Built from sandbox_, so it must stay declared after it: members are initialised in order of
  // declaration.
  const std::wstring dir_ = kvdl::FromUtf8(sandbox_.Files().string()) + L"/";
};

TEST_F(SessionFile, FirstRunStoresTheConfiguredIdentityAndLaterRunsReuseIt) {
  const std::wstring path = kvdl::SessionFilePath(dir_, L"kvdemo");
  kvdl::DownloaderConfig first;
  first.SessionID.ID = L"configured-1";
  EXPECT_FALSE(kvdl::SettleSessionIdentity(first, path));
  EXPECT_EQ(first.SessionID.ID, L"configured-1");

  kvdl::DownloaderConfig second;
  second.SessionID.ID = L"configured-2";
  // The second run finds the file, so "configured-2" gives way to the stored value.
  EXPECT_TRUE(kvdl::SettleSessionIdentity(second, path));
  EXPECT_EQ(second.SessionID.ID, L"configured-1");

  // Another agent name has its own file and its own identity.
  kvdl::DownloaderConfig other;
  other.SessionID.ID = L"other";
  EXPECT_FALSE(kvdl::SettleSessionIdentity(other, kvdl::SessionFilePath(dir_, L"another")));
  EXPECT_EQ(other.SessionID.ID, L"other");
}

TEST_F(SessionFile, AFileWithoutTheKeyGivesNoneAndLongIdentitiesAreCut) {
  const std::wstring path = dir_ + L"s.tmp";
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read.
  std::ofstream(kvdl::ToUtf8(path)) << "[Session]\r\nother=1\r\n";
  kvdl::DownloaderConfig config;
  config.SessionID.ID = L"configured";
  EXPECT_TRUE(kvdl::SettleSessionIdentity(config, path));
  EXPECT_EQ(config.SessionID.ID, L"None");

  kvdl::platform::WriteProfileString(path, L"Session", L"id", std::wstring(150, L'x'));
  EXPECT_TRUE(kvdl::SettleSessionIdentity(config, path));
  // 150 characters are stored, and reading keeps the first 99.
  EXPECT_EQ(config.SessionID.ID, std::wstring(99, L'x'));
}

}  // namespace
