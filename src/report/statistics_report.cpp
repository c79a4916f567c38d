#include "report/statistics_report.h"

#include "report/report_query.h"
#include "report/report_requests.h"

namespace kvdl {

void SendPeriodicReport(const ReportInputs& inputs, const DLBT_KERNEL_INFO& kernel,
                        const DLBT_DOWNLOADER_INFO& downloader) {
  SendPeriodicReportRequest(PeriodicReportAddress(inputs, kernel, downloader));
}

void SendEventReport(const ReportInputs& inputs, std::int32_t status, const DLBT_KERNEL_INFO* kernel,
                     DownloadStatistics& statistics, bool connectFailed, EventReportQueue& queue) {
  if (kernel == nullptr) {
    if (!connectFailed) queue.Add(ZeroReportAddress(inputs, status));
    return;
  }
  if (statistics.m_nDownloadTicks == 0) statistics.m_nDownloadTicks = 1;
  queue.Add(EventReportAddress(inputs, status, *kernel, statistics));
}

}  // namespace kvdl
