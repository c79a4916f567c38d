/*
 * Builds the complete addresses of the statistics reports from records the caller hands in; it
 * sends nothing and keeps no state. Each builder turns its figures into text and lists them as
 * pairs of key text and value, and Address joins the pairs in list order behind the base. The
 * order and spelling of the keys are therefore fixed by the lists themselves.
 */
#include "report/report_query.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "report/query_encoding.h"
#include "util/size_text.h"
#include "util/text.h"

namespace kvdl {

namespace {

using Field = std::pair<const wchar_t*, std::wstring>;  // key text as sent, value

// The key text brings its own '&' and '=' and goes out as it stands; only the value is encoded.
// The first key has no '&' because the '?' precedes it: {name=, "a b"} and {&finished=, "1"} give
// "?name=a%20b&finished=1" after the base.
std::wstring Address(const std::wstring& base, std::initializer_list<Field> fields) {
  std::wstring address = base + L"?";
  for (const auto& [key, value] : fields) address += key + EncodeQueryValue(value);
  return address;
}

// Keeps the value modulo 2^32: 4294967297 becomes 1.
std::uint32_t Low32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

// Sends the figures as the two records hold them, with no averaging. The keys "MAC" and
// "sessionId" are spelled "mac" and "sessionID" in the event report, so the lists cannot share
// entries.
std::wstring PeriodicReportAddress(const ReportInputs& inputs, const DLBT_KERNEL_INFO& kernel,
                                   const DLBT_DOWNLOADER_INFO& downloader) {
  return Address(inputs.url, {
                                 {L"name=", inputs.torrentName},
                                 {L"&finished=", FloatText(downloader.finished)},
                                 {L"&connected=", IntText(downloader.connections)},
                                 {L"&uploaded=", U64Text(downloader.uploaded)},
                                 {L"&dP2PSpeed=", UIntText(kernel.peerSpeed)},
                                 {L"&dP2SPSpeed=", UIntText(kernel.httpSpeed)},
                                 {L"&dP2PSSpeed=", UIntText(kernel.serverPeerSpeed)},
                                 {L"&uSpeed=", UIntText(downloader.uploadSpeed)},
                                 {L"&MAC=", FromUtf8(inputs.macText)},
                                 {L"&agent=", inputs.agentName},
                                 {L"&sessionId=", inputs.sessionId},
                             });
}

std::wstring EventReportAddress(const ReportInputs& inputs, std::int32_t status, const DLBT_KERNEL_INFO& kernel,
                                const DownloadStatistics& statistics) {
  // At least 1, so the divisions below are defined before the first downloading tick; the average
  // is then the whole count.
  const std::int32_t ticks = std::max<std::int32_t>(statistics.m_nDownloadTicks, 1);
  // Taken after the clamp, since a negative count would turn into a huge unsigned divisor. The
  // averages round down: 1000000 bytes over 3 ticks give 333333.
  const auto t64 = static_cast<std::uint64_t>(ticks);
  // The connection figure is read as the signed number it was kept as.
  const auto connectionSeconds = static_cast<std::int32_t>(kernel.connectionSeconds);
  // Totals and averages come from the kernel record, while the maxima and the completion figure
  // come from the statistics the window has gathered.
  return Address(
      inputs.urlLog,
      {
          {L"http=", U64Text(kernel.httpDownloaded)},
          {L"&serverP2P=", U64Text(kernel.serverPeerDownloaded)},
          {L"&agent=", inputs.agentName},
          {L"&peerP2P=", U64Text(kernel.peerDownloaded)},
          {L"&mac=", FromUtf8(inputs.macText)},
          {L"&status=", IntText(status)},
          {L"&sessionID=", inputs.sessionId},
          {L"&avgP2PSpeed=", U64Text(kernel.peerDownloaded / t64)},
          {L"&maxP2PSpeed=", IntText(statistics.m_nMaxP2PSpeed)},
          {L"&avgP2PSSpeed=", U64Text(kernel.serverPeerDownloaded / t64)},
          {L"&maxP2PSSpeed=", IntText(statistics.m_nMaxP2PSSpeed)},
          {L"&avgP2SPSpeed=", U64Text(kernel.httpDownloaded / t64)},
          {L"&maxP2SPSpeed=", IntText(statistics.m_nMaxP2SPSpeed)},
          {L"&name=", inputs.torrentName},
          {L"&finished=", FloatText(static_cast<float>(statistics.m_dFinished))},
          {L"&maxConn=", IntText(statistics.m_nMaxConnections)},
          {L"&avgConn=", IntText(connectionSeconds / ticks)},
          {L"&uploaded=", U64Text(kernel.totalUploaded)},
          {L"&maxuploadspeed=", IntText(static_cast<std::int32_t>(Low32(statistics.m_nMaxUploadSpeed)))},
          {L"&avguploadspeed=", IntText(static_cast<std::int32_t>(Low32(kernel.totalUploaded / t64)))},
          {L"&avgTotalspeed=", IntText(static_cast<std::int32_t>(Low32(kernel.totalDownloaded / t64)))},
          {L"&maxTotalspeed=", UIntText(statistics.m_nMaxTotalSpeed)},
      });
}

// Only the agent, MAC text, status and session carry real values. The tail is appended after
// encoding because its '&' and '=' must stay as they are; it sends 0 even for the name and has no
// total speed keys.
std::wstring ZeroReportAddress(const ReportInputs& inputs, std::int32_t status) {
  return Address(inputs.urlLog, {
                                    {L"http=", L"0"},
                                    {L"&serverP2P=", L"0"},
                                    {L"&agent=", inputs.agentName},
                                    {L"&peerP2P=", L"0"},
                                    {L"&mac=", FromUtf8(inputs.macText)},
                                    {L"&status=", IntText(status)},
                                    {L"&sessionID=", inputs.sessionId},
                                }) +
         L"&avgP2PSpeed=0&maxP2PSpeed=0&avgP2PSSpeed=0&maxP2PSSpeed=0&avgP2SPSpeed=0&maxP2SPSpeed=0"
         L"&name=0&finished=0&maxConn=0&avgConn=0&uploaded=0&maxuploadspeed=0&avguploadspeed=0";
}

}  // namespace kvdl
