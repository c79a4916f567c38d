// The page's values as the download uses them, read from a real page
// through the reader: numbers within their declared ranges, the mirror list
// split and normalised once, the yes/no switch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/downloader_setting.h"
#include "config/page_values.h"
#include "util/text.h"

namespace {

// The values of a page holding the one setting section.key = value.
kvdl::PageValues ValuesOf(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  kvdl::DownLoaderSetting setting;
  const auto config = setting.ParseConfig(L"[" + section + L"]\r\n" + key + L"=" + value + L"\r\n");
  return kvdl::ReadPageValues(*config);
}

TEST(ReadPageValues, NumbersAreClampedToTheirDeclaredRanges) {
  using Number = std::optional<std::int32_t>;
  using Read = Number (*)(const kvdl::PageValues&);
  const Read maxConnections = [](const kvdl::PageValues& v) -> Number { return v.maxConnections; };
  const Read halfOpen = [](const kvdl::PageValues& v) -> Number { return v.maxHalfOpenConnections; };
  const Read sessions = [](const kvdl::PageValues& v) -> Number { return v.sessionsPerMirror; };
  // The port every peer source without its own is given (the default "None" is one such source).
  const Read port = [](const kvdl::PageValues& v) -> Number {
    return static_cast<std::int32_t>(v.peerSources.sources.at(0).port);
  };
  const Read minutes = [](const kvdl::PageValues& v) { return v.reportMinutes; };
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;  // nullptr: the setting is missing
    Read read;
    Number want;
  };
  const Case cases[] = {
      {L"MaxConnection", L"num", nullptr, maxConnections, 200},
      {L"MaxConnection", L"num", L"350", maxConnections, 350},
      {L"MaxConnection", L"num", L"1000", maxConnections, 1000},
      {L"MaxConnection", L"num", L"1001", maxConnections, 1000},
      {L"MaxConnection", L"num", L"99999999999", maxConnections, 1000},
      {L"MaxConnection", L"num", L"-5", maxConnections, 0},
      {L"MaxConnection", L"num", L"many", maxConnections, 0},
      {L"HalfConnection", L"num", nullptr, halfOpen, 128},
      {L"HalfConnection", L"num", L"512", halfOpen, 512},
      {L"HalfConnection", L"num", L"4096", halfOpen, 512},
      {L"HalfConnection", L"num", L"-1", halfOpen, 0},
      {L"httpSessionNumber", L"number", nullptr, sessions, 1},
      {L"httpSessionNumber", L"number", L"4", sessions, 4},
      {L"httpSessionNumber", L"number", L"0", sessions, 1},
      {L"httpSessionNumber", L"number", L"16", sessions, 16},
      {L"httpSessionNumber", L"number", L"64", sessions, 16},
      {L"serverport", L"number", L"7001x", port, 7001},
      {L"serverport", L"number", L"65535", port, 65535},
      {L"serverport", L"number", L"70000", port, 65535},
      {L"serverport", L"number", L"-1", port, 0},
      {L"ReportTime", L"time", nullptr, minutes, 2},
      {L"ReportTime", L"time", L"0", minutes, std::nullopt},
      {L"ReportTime", L"time", L"00", minutes, 0},
      {L"ReportTime", L"time", L"x", minutes, 0},
      {L"ReportTime", L"time", L"1440", minutes, 1440},
      {L"ReportTime", L"time", L"2147483647", minutes, 1440},
      {L"ReportTime", L"time", L"-3", minutes, 0},
  };
  for (const Case& c : cases) {
    // A missing setting: a page with only an unrelated section.
    const kvdl::PageValues values =
        c.value ? ValuesOf(c.section, c.key, c.value) : ValuesOf(L"agentName", L"name", L"kv");
    EXPECT_EQ(c.read(values), c.want) << kvdl::ToUtf8(c.section) << " = " << (c.value ? kvdl::ToUtf8(c.value) : "");
  }
}

TEST(ReadPageValues, MirrorsAreSplitOnceAndReachTheEngineInOneForm) {
  struct Case {
    const wchar_t* urls;  // nullptr: the setting is missing
    std::vector<std::wstring> want;
  };
  const Case cases[] = {
      // One trailing '/' goes (the engine puts it back for a folder); a
      // trailing '|' leaves a last, empty mirror.
      {L"http://m/a/|http://m/b//|http://m/c|", {L"http://m/a", L"http://m/b/", L"http://m/c", L""}},
      // The scheme in any case, given to the engine in lower case; the rest
      // of the address as it stands.
      {L"HTTPS://Mirror.Example/Game/", {L"https://Mirror.Example/Game"}},
      {L"Http://m/A|hTTp://m/B", {L"http://m/A", L"http://m/B"}},
      // What is no web address passes as it stands: the engine refuses it.
      {L"FTP://m/a/", {L"FTP://m/a"}},
      {L"HTTPS:///x", {L"HTTPS:///x"}},
      {nullptr, {L"None"}},
      {L"", {L""}},
      {L"/", {L""}},
  };
  for (const Case& c : cases) {
    const kvdl::PageValues values =
        c.urls ? ValuesOf(L"httpDLUrl", L"Urls", c.urls) : ValuesOf(L"agentName", L"name", L"kv");
    EXPECT_EQ(values.mirrors, c.want) << (c.urls ? kvdl::ToUtf8(c.urls) : "missing");
  }
}

TEST(ReadPageValues, OnlyAnExactYesEnablesTheMirrors) {
  for (const wchar_t* value : {L"yes", L"Yes", L"YES", L"no", L""}) {
    EXPECT_EQ(ValuesOf(L"httpEnalbe", L"enable", value).mirrorsEnabled, std::wstring(value) == L"yes")
        << kvdl::ToUtf8(value);
  }
  EXPECT_FALSE(ValuesOf(L"agentName", L"name", L"kv").mirrorsEnabled) << "the default \"None\"";
}

TEST(ReadPageValues, OnlyAnExactFillMakesTheMirrorsFill) {
  for (const wchar_t* value : {L"fill", L"Fill", L"filled", L"all", L""}) {
    EXPECT_EQ(ValuesOf(L"httpUse", L"mode", value).mirrorsFill, std::wstring(value) == L"fill")
        << kvdl::ToUtf8(value);
  }
  EXPECT_FALSE(ValuesOf(L"agentName", L"name", L"kv").mirrorsFill) << "the default \"None\"";
}

}  // namespace
