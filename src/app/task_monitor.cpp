// The download task: its creation, its sources, and the once-a-second tick
// that shows its progress and hands a finished download to the completion.
#include "app/main_dlg.h"
#include "config/peer_source_list.h"
#include "engine/engine_session_setup.h"
#include "engine/installer_path.h"
#include "engine/task_status.h"
#include "report/statistics_report.h"
#include "ui/status_lines.h"
#include "util/log_text.h"

namespace kvdl {

namespace {

constexpr wchar_t kInitializeFailedText[] = L"Initialize failed";

// The title's figure: whole percent, rounded down (99.9 is not done yet).
int WholePercent(float progress) {
  if (!(progress > 0.0f)) return 0;
  return progress >= 100.0f ? 100 : static_cast<int>(progress);
}

void KeepLargest(std::int32_t& largest, std::int32_t value) {
  if (value > largest) largest = value;
}

}  // namespace

bool CKVReziDazudaDlg::CreateTask() {
  EngineTaskSettings settings;
  settings.torrent = torrent_.Data();
  settings.torrentSize = torrent_.Size();
  settings.saveFolder = m_strSaveFolder;
  if (pageValues_.mirrorsEnabled) settings.sessionsPerMirror = pageValues_.sessionsPerMirror;
  settings.mirrorsFill = pageValues_.mirrorsFill;
  if (!task_.CreateTask(settings)) {
    ShowMessage(kInitializeFailedText);
    // A window that ended while the message was up has reported its end.
    if (Ended()) return false;
    SendEventReport(kReportTaskFailed);
    Send(platform::WM_CLOSE, 0, 0);
    return false;
  }
  if (const std::size_t ignored = pageValues_.peerSources.ignored; ignored != 0) {
    Log({"peerSource.source: ", std::to_string(ignored), " entries beyond the first ",
         std::to_string(kMaxPeerSources), " ignored"});
  }
  AddPeerSources();
  // The mirrors from the first second, not only from the first downloading
  // tick a second later: seeders that answer late would hold the start back.
  if (pageValues_.mirrorsEnabled) task_.AddHttpMirrors(pageValues_.mirrors);
  // Timer messages wait for the message loop, so neither fires before the set-up above has run.
  SetTimer(TIMER_PROGRESS, TIMER_PROGRESS_MS);
  SetTimer(TIMER_PEER_SOURCE, TIMER_PEER_SOURCE_MS);
  return true;
}

void CKVReziDazudaDlg::AddPeerSources() {
  std::vector<PeerSource> names;
  for (const PeerSource& source : pageValues_.peerSources.sources) {
    if (NeedsLookup(source.address)) {
      names.push_back(source);
    } else {
      task_.AddPeerSource(source.address, source.port);
    }
  }
  // A round still running skips this one: rounds never pile up.
  if (!names.empty()) peerLookup_.Start(std::move(names), Handle(), WM_PEER_SOURCES_FOUND);
}

void CKVReziDazudaDlg::OnPeerSourcesFound() {
  const std::vector<PeerSource> found = peerLookup_.TakeFound();
  if (!task_.Exists() || !task_.Module().IsLoaded()) return;
  for (const PeerSource& source : found) {
    task_.AddServerPeer(source.address);
    task_.AddPeerSource(source.address, source.port);
  }
}

void CKVReziDazudaDlg::OnTimer(unsigned id) {
  if (!task_.Exists()) return;
  if (id == TIMER_PROGRESS) {
    ProgressTick();
  } else if (id == TIMER_PEER_SOURCE) {
    AddPeerSources();
  }
}

void CKVReziDazudaDlg::ProgressTick() {
  const DlbtModule& engine = task_.Module();
  const std::uint32_t handle = task_.Handle();
  const DownloaderConfig& config = *m_pConfig;
  switch (engine.DLBT_Downloader_GetState(handle)) {
    case DLBT_STATE_CHECKING: {
      SetPage(PAGE_DOWNLOADING);
      const std::uint64_t counted = engine.DLBT_Downloader_GetDownloadedBytes(handle);
      // "No value" reads as -1 B, the bare scaled text of that count.
      m_strStatus = counted == DLBT_NO_VALUE
                        ? ScaledCountText(static_cast<std::int64_t>(counted))
                        : CheckingStatusLine(engine.DLBT_Downloader_GetProgress(handle),
                                             static_cast<std::int64_t>(counted));
      DrawTextBox(m_bmBackground, m_fontText, kCheckingColour, m_strStatus, m_rcClientDl);
      if (m_pFloatWnd != nullptr) m_pFloatWnd->ShowFloatText(kFloatCheckingText);
      break;
    }
    case DLBT_STATE_DOWNLOADING: {
      ++m_statistics.m_nDownloadTicks;
      SetPage(PAGE_DOWNLOADING);
      const ReportTiming timing = NextReportTiming(pageValues_.reportMinutes, m_nReportCountdown);
      if (timing.send) SendPeriodicReport();
      m_nReportCountdown = timing.countdown;
      if (pageValues_.mirrorsEnabled) task_.AddHttpMirrors(pageValues_.mirrors);
      const std::uint64_t total = engine.DLBT_Downloader_GetTotalFileSize(handle);
      const std::uint32_t speed = engine.DLBT_Downloader_GetDownloadSpeed(handle);

      DLBT_KERNEL_INFO kernel{};
      engine.DLBT_GetKernelInfo(&kernel);
      KeepLargest(m_statistics.m_nMaxP2SPSpeed, static_cast<std::int32_t>(kernel.httpSpeed));
      KeepLargest(m_statistics.m_nMaxP2PSSpeed, static_cast<std::int32_t>(kernel.serverPeerSpeed));
      KeepLargest(m_statistics.m_nMaxP2PSpeed, static_cast<std::int32_t>(kernel.peerSpeed));
      if (kernel.uploadSpeed > m_statistics.m_nMaxUploadSpeed) m_statistics.m_nMaxUploadSpeed = kernel.uploadSpeed;
      DLBT_DOWNLOADER_INFO task{};
      if (engine.DLBT_GetDownloaderInfo(handle, &task) == 0) {
        m_statistics.m_dFinished = task.finished;
        KeepLargest(m_statistics.m_nMaxConnections, task.connections);
        if (task.downloadSpeed > m_statistics.m_nMaxTotalSpeed) m_statistics.m_nMaxTotalSpeed = task.downloadSpeed;
      }

      const std::uint64_t downloaded = engine.DLBT_Downloader_GetDownloadedBytes(handle);
      m_fProgress = engine.DLBT_Downloader_GetProgress(handle);
      DrawProgressFill(m_bmProgressFill, m_rcProgressFill);
      m_strStatus = config.clientname.clientname;
      DrawTextBox(m_bmBackground, m_fontText, kTextColour, m_strStatus, m_rcClientDl);
      m_strStatus =
          DownloadingStatusLine(downloaded, total, engine.DLBT_Downloader_GetProgress(handle), speed);
      DrawTextBox(m_bmBackground, m_fontStatus, kProgressColour, m_strStatus, m_rcDlStatus);
      if (m_pFloatWnd != nullptr) m_pFloatWnd->ShowFloatProgress(speed, m_fProgress);
      ShowTitle(WholePercent(m_fProgress));
      break;
    }
    case DLBT_STATE_PAUSED:
      // A disk error pauses the task too; the player needs to know what to
      // free before pressing Resume.
      switch (engine.DLBT_Downloader_GetError(handle)) {
        case DLBT_ERROR_NONE:
          m_strStatus = kPausedText;
          break;
        case DLBT_ERROR_DISK_FULL:
          m_strStatus = DiskFullStatusLine(TrimmedSaveFolder(m_strSaveFolder));
          break;
        default:
          m_strStatus = DiskErrorStatusLine(TrimmedSaveFolder(m_strSaveFolder));
          break;
      }
      DrawTextBox(m_bmBackground, m_fontStatus, kPausedColour, m_strStatus, m_rcDlStatus);
      break;
    case DLBT_STATE_FINISHED:
    case DLBT_STATE_SEEDING:
      // No tick may follow the completion.
      KillTimer(TIMER_PROGRESS);
      KillTimer(TIMER_PEER_SOURCE);
      m_fProgress = 100.0f;
      SetPage(PAGE_DONE);
      m_strStatus = DoneText(config.clientname.clientname);
      DrawTextBox(m_bmBackground, m_fontStatus, kCheckingColour, m_strStatus, m_rcDlStatus);
      DrawProgressFill(m_bmProgressFill, m_rcProgressFill);
      CompleteDownload();
      break;
    default:
      break;
  }
}

}  // namespace kvdl
