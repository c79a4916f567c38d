// The statistics reports as the main window sends them: it gathers what
// the reports carry and fills the engine's records.
#include "app/main_dlg.h"
#include "report/statistics_report.h"
#include "util/path_name.h"
#include "util/size_text.h"

namespace kvdl {

namespace {

// With no settings record the URLs, agent name and session ID keep their defaults, while the MAC
// text and torrent name are still filled in.
ReportInputs ReportInputsOf(const CKVReziDazudaDlg& dlg) {
  ReportInputs inputs;
  if (dlg.m_pConfig != nullptr) {
    inputs.url = dlg.m_pConfig->reportUrl.url;
    inputs.urlLog = dlg.m_pConfig->reportUrl.urlLog;
    inputs.agentName = dlg.m_pConfig->agentName.name;
    inputs.sessionId = dlg.m_pConfig->SessionID.ID;
  }
  inputs.macText = dlg.m_strMacText;
  inputs.torrentName = BaseNameOf(dlg.m_strTorrentPath);
  return inputs;
}

}  // namespace

void CKVReziDazudaDlg::SendPeriodicReport() {
  DLBT_KERNEL_INFO kernel{};
  DLBT_DOWNLOADER_INFO task{};
  m_hEngineModule.DLBT_GetKernelInfo(&kernel);
  // A nonzero result means the task record cannot be relied on, so this report is dropped.
  if (m_hEngineModule.DLBT_GetDownloaderInfo(m_hDownloader, &task) != 0) return;
  // The kvdl:: prefix is required: inside the class the plain name finds the member, which takes
  // no arguments.
  kvdl::SendPeriodicReport(ReportInputsOf(*this), kernel, task);
}

void CKVReziDazudaDlg::SendEventReport(ReportStatus status) {
  // Without a task the kernel record goes in as null, and this path makes no engine call.
  if (m_hDownloader == 0) {
    kvdl::SendEventReport(ReportInputsOf(*this), status, nullptr, m_statistics, m_bConnectFailed, m_eventReports);
    return;
  }
  DLBT_KERNEL_INFO kernel{};
  m_hEngineModule.DLBT_GetKernelInfo(&kernel);
  kvdl::SendEventReport(ReportInputsOf(*this), status, &kernel, m_statistics, m_bConnectFailed, m_eventReports);
}

}  // namespace kvdl
