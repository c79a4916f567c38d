/*
 * Checks how the page's settings text becomes a config record, and how the lint and describe
 * helpers report on the same kind of text. ParseConfig hands back the record and also mirrors some
 * values into members of the DownLoaderSetting it is called on, so the tests compare both places.
 * Walking the record with ForEachConfigField lets one loop cover fields that no assertion names.
 * The sample fixture serves twice: it must leave no field at the default None, and it must draw no
 * lint warning.
 */
#include "config/downloader_setting.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/config_lint.h"
#include "util/text.h"

namespace {

// Binary mode keeps the file's CR LF pairs on every platform. A text-mode read on Windows would
// turn them into bare LF, which LintConfig warns about.
std::wstring ReadFixture(const char* name) {
  std::ifstream in(std::string(KVDL_FIXTURES_DIR) + "/" + name, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return kvdl::WidenBytes(bytes);
}

TEST(ParseConfig, EmptyDocumentYieldsOnlyDefaults) {
  kvdl::DownLoaderSetting setting;
  auto config = setting.ParseConfig(L"");
  kvdl::ForEachConfigField(*config, [](const wchar_t* section, const wchar_t* key, const wchar_t*,
                                       std::wstring& value) {
    const std::wstring name = std::wstring(section) + L"." + key;
    if (name == L"IfUseBanner.bool") EXPECT_EQ(value, L"yes");
    else if (name == L"DLLUrl.url") EXPECT_EQ(value, L"url");
    else if (name == L"MaxConnection.num") EXPECT_EQ(value, L"200");
    else if (name == L"HalfConnection.num") EXPECT_EQ(value, L"128");
    else if (name == L"ReportTime.time") EXPECT_EQ(value, L"2");
    else if (name == L"httptorrent.sha256") EXPECT_EQ(value, L"");  // no pin
    else EXPECT_EQ(value, L"None") << kvdl::ToUtf8(name);
  });
  EXPECT_EQ(setting.applicationName, L"None");
  EXPECT_EQ(setting.agentName, L"None");
  EXPECT_EQ(setting.peerSource, L"None");
  EXPECT_EQ(setting.MaxConnection, L"200");
  EXPECT_EQ(setting.HalfConnection, L"128");
  EXPECT_EQ(setting.listenPort, L"");
}

TEST(ParseConfig, SampleDeploymentFillsEveryField) {
  kvdl::DownLoaderSetting setting;
  setting.listenPort = L"6001";
  auto config = setting.ParseConfig(ReadFixture("sample-config.txt"));
  int fields = 0;
  kvdl::ForEachConfigField(*config, [&](const wchar_t* section, const wchar_t* key, const wchar_t*,
                                        std::wstring& value) {
    ++fields;
    EXPECT_NE(value, L"None") << kvdl::ToUtf8(section) << "." << kvdl::ToUtf8(key);
  });
  // The count shows that the walk visited the whole record, since a loop over nothing would pass
  // as well. A field added to the record needs a new figure here and a value in the sample file.
  EXPECT_EQ(fields, 49);
  EXPECT_EQ(config->downloadersize.width, L"580");
  // The address holds a second '=', so this also pins that a value runs on past the first one.
  EXPECT_EQ(config->reportUrl.urlLog, L"http://127.0.0.1:8080/reportlog.aspx?src=kv");
  EXPECT_EQ(config->applicationName.name, L"KV Rezidazuda");
  EXPECT_EQ(setting.applicationName, L"KV Rezidazuda");
  EXPECT_EQ(setting.agentName, config->agentName.name);
  EXPECT_EQ(setting.peerSource, config->peerSource.source);
  EXPECT_EQ(setting.listenPort, L"6001");  // never touched by the parser
  // The record stays writable for the stored session identity.
  config->SessionID.ID = L"stored";
  EXPECT_EQ(config->SessionID.ID, L"stored");
}

// A key present with nothing after '=' gives an empty string, not the default None. IsYes compares
// case too, so Yes and YES both count as no.
TEST(ParseConfig, EmptyValueAndCaseOfYes) {
  kvdl::DownLoaderSetting setting;
  auto config = setting.ParseConfig(L"[agentName]\r\nname=\r\n[httpEnalbe]\r\nenable=Yes\r\n"
                                    L"[IfUseBanner]\r\nbool=YES\r\n");
  EXPECT_EQ(config->agentName.name, L"");
  EXPECT_EQ(setting.agentName, L"");
  EXPECT_FALSE(kvdl::IsYes(config->httpEnalbe.enable));
  EXPECT_FALSE(kvdl::IsYes(config->IfUseBanner.bool_));
  EXPECT_TRUE(kvdl::IsYes(L"yes"));
}

TEST(ConfigLint, WarnsAboutWhatMakesThePageFallBackToDefaults) {
  auto lfOnly = kvdl::LintConfig(L"[agentName]\nname=x\n");
  ASSERT_EQ(lfOnly.size(), 1u);
  EXPECT_NE(lfOnly[0].find(L"LF only"), std::wstring::npos);

  // One text sets off several warnings at once. They are joined below and searched by phrase, so
  // neither their order nor their number is fixed.
  auto warnings = kvdl::LintConfig(
      L"stray=1\r\n[navUrlOld]\r\nurl=a\r\n[AgentName]\r\nname=b\r\n[agentName]\r\nName=c\r\n"
      L"[timePos]\r\npos=1:2:3:4\r\n[agentName]\r\nname=d\r\n");
  std::wstring all;
  for (const auto& w : warnings) all += w + L"\n";
  EXPECT_NE(all.find(L"before any section"), std::wstring::npos);
  EXPECT_NE(all.find(L"[navUrlOld] opens section navUrl only by prefix"), std::wstring::npos);
  EXPECT_NE(all.find(L"unknown section [AgentName]"), std::wstring::npos);
  EXPECT_NE(all.find(L"did you mean agentName"), std::wstring::npos);
  EXPECT_NE(all.find(L"unknown key Name in section agentName"), std::wstring::npos);
  EXPECT_NE(all.find(L"section agentName opens again"), std::wstring::npos);
  EXPECT_EQ(all.find(L"timePos"), std::wstring::npos);  // known, read into nothing
  EXPECT_TRUE(kvdl::LintConfig(ReadFixture("sample-config.txt")).empty());
}

// What counts is whether the page sets the key, not what it holds: num=200 equals the built-in
// default yet is not marked as one, and an empty name is a setting too.
TEST(ConfigLint, DescribeMarksOnlyMissingSettingsAsDefaults) {
  auto fields = kvdl::DescribeConfig(L"[MaxConnection]\r\nnum=200\r\n[agentName]\r\nname=\r\n");
  for (const auto& f : fields) {
    if (f.section == L"MaxConnection") {
      EXPECT_FALSE(f.isDefault);
      EXPECT_EQ(f.value, L"200");
    } else if (f.section == L"agentName") {
      EXPECT_FALSE(f.isDefault);
      EXPECT_EQ(f.value, L"");
    } else {
      EXPECT_TRUE(f.isDefault);
    }
  }
}

}  // namespace
