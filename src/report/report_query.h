#pragma once
// The addresses of the statistics reports: base address, "?", then the
// keys in their fixed order. Every value is encoded by EncodeQueryValue;
// numbers are written in the C locale whatever the user's locale is.
#include <cstdint>
#include <string>

#include "dlbt_api.h"
#include "report/report_inputs.h"

namespace kvdl {

// The periodic report, from the kernel record and the task's downloader
// record (only when DLBT_GetDownloaderInfo filled it: returned 0).
std::wstring PeriodicReportAddress(const ReportInputs& inputs, const DLBT_KERNEL_INFO& kernel,
                                   const DLBT_DOWNLOADER_INFO& downloader);

// The event report while a task exists. Averages divide the engine's byte
// counts by max(1, m_nDownloadTicks).
std::wstring EventReportAddress(const ReportInputs& inputs, std::int32_t status, const DLBT_KERNEL_INFO& kernel,
                                const DownloadStatistics& statistics);

// The event report without a task: every figure 0; ends "&avguploadspeed=0".
std::wstring ZeroReportAddress(const ReportInputs& inputs, std::int32_t status);

}  // namespace kvdl
