// The statistics reports as the main window sends them: it gathers what
// the reports carry and fills the engine's records.
#include "app/main_dlg.h"
#include "report/statistics_report.h"

namespace kvdl {

void CKVReziDazudaDlg::SendPeriodicReport() {
  DLBT_KERNEL_INFO kernel{};
  DLBT_DOWNLOADER_INFO task{};
  task_.Module().DLBT_GetKernelInfo(&kernel);
  if (task_.Module().DLBT_GetDownloaderInfo(task_.Handle(), &task) != 0) return;
  kvdl::SendPeriodicReport(ReportInputsOf(m_pConfig, m_strMacText, torrent_.TorrentPath()), kernel, task);
}

void CKVReziDazudaDlg::SendEventReport(ReportStatus status) {
  if (!task_.Exists()) {
    kvdl::SendEventReport(ReportInputsOf(m_pConfig, m_strMacText, torrent_.TorrentPath()), status, nullptr, m_statistics, m_bConnectFailed, m_eventReports);
    return;
  }
  DLBT_KERNEL_INFO kernel{};
  task_.Module().DLBT_GetKernelInfo(&kernel);
  kvdl::SendEventReport(ReportInputsOf(m_pConfig, m_strMacText, torrent_.TorrentPath()), status, &kernel, m_statistics, m_bConnectFailed, m_eventReports);
}

}  // namespace kvdl
