#include "report/statistics_report.h"

#include "report/report_query.h"
#include "report/report_requests.h"
#include "util/text.h"
#include "util/web_address.h"

namespace kvdl {

namespace {

// Reports carry the player's hardware addresses and session: they go only to
// a web address, never to a host named by a default like "None".
bool IsReportAddress(const std::wstring& address) { return IsWebAddress(ToUtf8(address)); }

}  // namespace

void SendPeriodicReport(const ReportInputs& inputs, const DLBT_KERNEL_INFO& kernel,
                        const DLBT_DOWNLOADER_INFO& downloader) {
  if (!IsReportAddress(inputs.url)) return;
  SendPeriodicReportRequest(PeriodicReportAddress(inputs, kernel, downloader));
}

void SendEventReport(const ReportInputs& inputs, std::int32_t status, const DLBT_KERNEL_INFO* kernel,
                     DownloadStatistics& statistics, bool connectFailed, EventReportQueue& queue) {
  if (!IsReportAddress(inputs.urlLog)) return;
  if (kernel == nullptr) {
    if (!connectFailed) queue.Add(ZeroReportAddress(inputs, status));
    return;
  }
  if (statistics.m_nDownloadTicks == 0) statistics.m_nDownloadTicks = 1;
  queue.Add(EventReportAddress(inputs, status, *kernel, statistics));
}

}  // namespace kvdl
