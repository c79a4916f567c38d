/*
 * Checks reading and writing of INI values against real files in a sandbox folder. Some tests lay
 * down raw bytes and read them through the profile functions; the writing test goes the other way
 * and compares the finished file byte for byte. Each test starts without the file, so a test must
 * write before it can expect anything but the default.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sandbox.h"
#include "util/text.h"

namespace {

class IniFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    path_ = kvdl::FromUtf8(dir_ + "/session.tmp");
  }
  // Binary mode keeps the line ends as given. The stream is a temporary that closes at the end of
  // the statement, so the text is on disk before the next read.
  void WriteRaw(const std::string& text) { std::ofstream(kvdl::ToUtf8(path_), std::ios::binary) << text; }
  std::string ReadRaw() {
    std::ifstream in(kvdl::ToUtf8(path_), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  kvdl::testing::Sandbox sandbox_;
  // Initialised from sandbox_, which must therefore stay declared above it.
  const std::string dir_ = sandbox_.Files().string();
  std::wstring path_;
};

TEST_F(IniFile, ReadGivesTheDefaultForWhatIsMissing) {
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"Session", L"id", L"None", 100), L"None");
  WriteRaw("[Other]\r\nid=x\r\n");
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"Session", L"id", L"None", 100), L"None");
  WriteRaw("[Session]\r\nname=x\r\n");
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"Session", L"id", L"None", 100), L"None");
}

TEST_F(IniFile, ReadIgnoresCaseTrimsUnquotesAndTruncates) {
  WriteRaw("[port]\nnumber = 6881 \n[ SESSION ]\r\nID=\"abc def\"\r\n");
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"Session", L"id", L"None", 100), L"abc def");
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"port", L"number", L"", 100), L"6881");
  // The size counts the terminating null, as in the Windows call: 4 leaves room for three
  // characters.
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"Session", L"id", L"None", 4), L"abc");
}

TEST_F(IniFile, WriteCreatesTheFileAndKeepsOtherSectionsAndKeys) {
  ASSERT_TRUE(kvdl::platform::WriteProfileString(path_, L"Session", L"id", L"first"));
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"Session", L"id", L"None", 100), L"first");
  ASSERT_TRUE(kvdl::platform::WriteProfileString(path_, L"port", L"number", L"6881"));
  ASSERT_TRUE(kvdl::platform::WriteProfileString(path_, L"Session", L"other", L"2"));
  ASSERT_TRUE(kvdl::platform::WriteProfileString(path_, L"session", L"ID", L"second"));
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"Session", L"id", L"None", 100), L"second");
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"Session", L"other", L"", 100), L"2");
  EXPECT_EQ(kvdl::platform::ReadProfileString(path_, L"port", L"number", L"", 100), L"6881");
  // The rewritten key takes its new spelling while the section keeps its first one. "other" joins
  // its own section although [port] was written earlier.
  EXPECT_EQ(ReadRaw(), "[Session]\r\nID=second\r\nother=2\r\n[port]\r\nnumber=6881\r\n");
}

TEST_F(IniFile, WriteIntoAMissingFolderFails) {
  EXPECT_FALSE(kvdl::platform::WriteProfileString(path_ + L"/nope/x.ini", L"a", L"b", L"c"));
}

}  // namespace
