/*
 * Fixes the exact text of the three report addresses (periodic, event and zero) and of the values
 * inside them. Identity fields come from ReportInputs, counters from a kernel sample and a
 * DownloadStatistics, and EncodeQueryValue escapes the text values. Whole addresses are compared
 * so that key names, their spelling and their order are pinned too. MacTextOf makes the MAC text
 * that goes into the inputs.
 */
#include "report/report_query.h"

#include <gtest/gtest.h>

#include "report/mac_text.h"
#include "report/query_encoding.h"
#include "comma_locale.h"
#include "report_samples.h"

namespace {

kvdl::ReportInputs Inputs() { return SampleReportInputs(L"http://r", "02-FC-00-00-00-01;"); }

kvdl::DownloadStatistics Statistics(std::int32_t ticks, double finished) {
  kvdl::DownloadStatistics s;
  s.m_nDownloadTicks = ticks;
  // The maxima differ from one another, so two swapped fields change the address.
  s.m_nMaxP2PSpeed = 300;
  s.m_nMaxP2PSSpeed = 200;
  s.m_nMaxP2SPSpeed = 100;
  // 2^32 + 16: the event report sends the low 32 bits, so maxuploadspeed reads 16.
  s.m_nMaxUploadSpeed = 4294967312ULL;
  s.m_nMaxConnections = 12;
  // Too large for a signed 32-bit number; a signed format would print it as negative.
  s.m_nMaxTotalSpeed = 4000000000u;
  s.m_dFinished = finished;
  return s;
}

TEST(EncodeQueryValue, EncodesEverythingButUnreservedAndSemicolon) {
  // The semicolon stays because it ends each address in the MAC text. Other characters are escaped
  // per UTF-8 byte in upper-case hex: U+00FC becomes %C3%BC.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"Agent-1.0_x~;", L"Agent-1.0_x~;"},
      {L"", L""},
      {L"a&b c", L"a%26b%20c"},
      {L"=?/+%#", L"%3D%3F%2F%2B%25%23"},
      {L"Spiel \u00FC\u4E2D", L"Spiel%20%C3%BC%E4%B8%AD"},
      {L"Get MAC failed, code: 111\n", L"Get%20MAC%20failed%2C%20code%3A%20111%0A"},
  };
  for (const auto& [value, encoded] : cases) EXPECT_EQ(kvdl::EncodeQueryValue(value), encoded) << value;
}

TEST(ReportAddress, PeriodicKeysInOrder) {
  DLBT_DOWNLOADER_INFO d{};
  d.finished = 99.5f;
  d.connections = 5;
  // 2^32 + 1, which would read 1 if the count were cut to 32 bits.
  d.uploaded = 4294967297ULL;
  d.uploadSpeed = 1000;
  EXPECT_EQ(kvdl::PeriodicReportAddress(Inputs(), LargeKernel(10), d),
            L"http://r/rep?name=game&finished=99.50&connected=5&uploaded=4294967297&dP2PSpeed=300"
            L"&dP2SPSpeed=100&dP2PSSpeed=200&uSpeed=1000&MAC=02-FC-00-00-00-01;&agent=Agent&sessionId=S1");
}

TEST(ReportAddress, EventAveragesDivideByTheTicks) {
  // 64-bit counts divide unsigned and truncate; the connection figure
  // divides as a signed 32-bit number; three fields send only the low 32 bits.
  EXPECT_EQ(kvdl::EventReportAddress(Inputs(), 2, LargeKernel(10), Statistics(4, 37.5)),
            L"http://r/log?http=5368709121&serverP2P=4294967296&agent=Agent&peerP2P=6442450945"
            L"&mac=02-FC-00-00-00-01;&status=2&sessionID=S1&avgP2PSpeed=1610612736&maxP2PSpeed=300"
            L"&avgP2PSSpeed=1073741824&maxP2PSSpeed=200&avgP2SPSpeed=1342177280&maxP2SPSpeed=100"
            L"&name=game&finished=37.50&maxConn=12&avgConn=2&uploaded=4294967396&maxuploadspeed=16"
            L"&avguploadspeed=1073741849&avgTotalspeed=-268435456&maxTotalspeed=4000000000");
}

TEST(ReportAddress, EventWithoutTicksCountsOne) {
  // Zero ticks divide as one, so the averages equal the totals: 6442450945 bytes and 10
  // connections. The closing & in each search text keeps a longer number from matching.
  const std::wstring address = kvdl::EventReportAddress(Inputs(), 4, LargeKernel(10), Statistics(0, 0));
  EXPECT_NE(address.find(L"&avgP2PSpeed=6442450945&"), std::wstring::npos) << address;
  EXPECT_NE(address.find(L"&finished=0.00&"), std::wstring::npos) << address;
  EXPECT_NE(address.find(L"&avgConn=10&"), std::wstring::npos) << address;
}

TEST(ReportAddress, ZeroReportHasNoTotalSpeedKeys) {
  // The name and the percentage are a plain 0 here, not the torrent's name and not 0.00; agent,
  // MAC and session id still come from the inputs.
  EXPECT_EQ(kvdl::ZeroReportAddress(Inputs(), 1),
            L"http://r/log?http=0&serverP2P=0&agent=Agent&peerP2P=0&mac=02-FC-00-00-00-01;&status=1"
            L"&sessionID=S1&avgP2PSpeed=0&maxP2PSpeed=0&avgP2PSSpeed=0&maxP2PSSpeed=0&avgP2SPSpeed=0"
            L"&maxP2SPSpeed=0&name=0&finished=0&maxConn=0&avgConn=0&uploaded=0&maxuploadspeed=0"
            L"&avguploadspeed=0");
}

// The agent name, session id, torrent name and MAC text are encoded in
// every kind of report; the keys stay as they are.
TEST(ReportAddress, ValuesCannotSplitTheQuery) {
  kvdl::ReportInputs inputs = Inputs();
  // Unescaped, the & would start a new key in the middle of the agent name.
  inputs.agentName = L"A&b=c d";
  inputs.macText = "Get MAC failed, code: 111\n";
  const std::wstring zero = kvdl::ZeroReportAddress(inputs, 7);
  EXPECT_NE(zero.find(L"&agent=A%26b%3Dc%20d&peerP2P="), std::wstring::npos) << zero;
  EXPECT_NE(zero.find(L"&mac=Get%20MAC%20failed%2C%20code%3A%20111%0A&status=7"), std::wstring::npos) << zero;
  const std::wstring periodic = kvdl::PeriodicReportAddress(inputs, LargeKernel(10), DLBT_DOWNLOADER_INFO{});
  EXPECT_NE(periodic.find(L"&agent=A%26b%3Dc%20d&sessionId=S1"), std::wstring::npos) << periodic;
}

TEST(ReportAddress, NumbersIgnoreTheUsersLocale) {
  CommaLocale locale;
  // Without such a locale installed the checks would pass without proving anything, so the test is
  // skipped.
  if (!locale.Active()) GTEST_SKIP() << "no comma locale on this system";
  DLBT_DOWNLOADER_INFO d{};
  d.finished = 1.5f;
  const std::wstring periodic = kvdl::PeriodicReportAddress(Inputs(), LargeKernel(10), d);
  // A printf-style format that follows the locale would write 1,50 here.
  EXPECT_NE(periodic.find(L"&finished=1.50&"), std::wstring::npos) << periodic;
  const std::wstring event = kvdl::EventReportAddress(Inputs(), 3, LargeKernel(10), Statistics(4, 37.5));
  EXPECT_NE(event.find(L"&finished=37.50&"), std::wstring::npos) << event;
  EXPECT_NE(event.find(L"&maxTotalspeed=4000000000"), std::wstring::npos) << event;
}

TEST(MacText, GroupsFailureAndLimit) {
  kvdl::platform::HardwareAddressList two;
  two.ok = true;
  two.addresses = {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  EXPECT_EQ(kvdl::MacTextOf(two), "00-1A-2B-3C-4D-5E;AA-BB-CC-DD-EE-FF;");

  kvdl::platform::HardwareAddressList failed;
  // ok is left at its default; the error number ends up in the text.
  failed.error = 111;
  EXPECT_EQ(kvdl::MacTextOf(failed), "Get MAC failed, code: 111\n");

  kvdl::platform::HardwareAddressList none;
  none.ok = true;
  // Success without adapters gives an empty text, not the failure message.
  EXPECT_EQ(kvdl::MacTextOf(none), "");

  // The text holds 511 characters: 28 whole groups.
  kvdl::platform::HardwareAddressList many;
  many.ok = true;
  many.addresses.assign(40, {1, 2, 3, 4, 5, 6});
  // A group is 17 characters and a semicolon. 511 / 18 leaves 28 whole groups, or 504 characters;
  // a 29th would have to be cut in the middle, so it is dropped.
  EXPECT_EQ(kvdl::MacTextOf(many).size(), 28u * 18u);
}

}  // namespace
