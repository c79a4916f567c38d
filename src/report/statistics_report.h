#pragma once
// The statistics reports as the main window sends them. The window fills
// the engine records (DLBT_GetKernelInfo, DLBT_GetDownloaderInfo) and passes
// its statistics; these build the address and send it. Nothing is sent
// unless the configured address is an http:// or https:// URL (the page's
// default "None" sends nothing).
#include <cstdint>

#include "dlbt_api.h"
#include "report/event_report_queue.h"
#include "report/report_inputs.h"

namespace kvdl {

// Event report status codes.
enum ReportStatus : std::int32_t {
  kReportCompleted = 0,
  kReportClosed = 1,
  kReportPaused = 2,
  kReportResumed = 3,
  kReportEngineStarted = 4,
  kReportTaskFailed = 6,
  kReportDestroyed = 7,
  kReportEngineStartedResumed = 8,
  kReportClosedResumed = 9,
};

// Sent by the progress tick. Call only when DLBT_GetDownloaderInfo filled
// `downloader` (returned 0); otherwise the tick sends nothing. Blocks for
// at most about 5 s.
void SendPeriodicReport(const ReportInputs& inputs, const DLBT_KERNEL_INFO& kernel,
                        const DLBT_DOWNLOADER_INFO& downloader);

// Built on the calling thread from the figures as they are now, and queued
// on `queue`, which sends it. `kernel` is the filled kernel record while a
// task exists (m_hDownloader != 0), null without a task. With a task,
// m_nDownloadTicks is raised from 0 to 1 first. Without a task the zero
// report goes out, or nothing when the configuration fetch failed
// (`connectFailed`, m_bConnectFailed).
void SendEventReport(const ReportInputs& inputs, std::int32_t status, const DLBT_KERNEL_INFO* kernel,
                     DownloadStatistics& statistics, bool connectFailed, EventReportQueue& queue);

}  // namespace kvdl
