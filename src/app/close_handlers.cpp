// The close handlers: a close request, the window's end and a discarded
// download all end in ReleaseAll, exactly once.
#include "app/main_dlg.h"
#include "config/name_hash.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace kvdl {

void CKVReziDazudaDlg::OnClose() {
  // A second request (a late signal, a queued close, a failure's close after
  // completion ended the window) finds everything released.
  if (m_bClosing || !IsCreated()) return;
  m_bClosing = true;
  if (!m_bCompleted) SendEventReport(m_bResume ? kReportClosedResumed : kReportClosed);
  ReleaseAll();
  // The default processing (the base window) then ends the modal run.
}

void CKVReziDazudaDlg::OnDestroy() {
  // A window ending without a close request still releases everything once.
  if (m_bClosing) return;
  if (!m_bCompleted) SendEventReport(kReportDestroyed);
  ReleaseAll();
}

std::wstring CKVReziDazudaDlg::SessionFile() const {
  const std::wstring temp = platform::TempFolder();
  if (temp.empty() || m_pConfig == nullptr) return L"";
  return SessionFilePath(temp, m_pConfig->agentName.name);
}

platform::LRESULT CKVReziDazudaDlg::OnDiscardDownload(platform::WPARAM, platform::LPARAM) {
  if (Ended()) return 0;
  // Only the launcher this program wrote for this download: a file of that
  // name from anyone else stays.
  if (const std::wstring shortcut = ResumeShortcutPath(); IsOwnResumeShortcut(shortcut)) {
    platform::RemoveFile(shortcut);
  }
  if (const std::wstring session = SessionFile(); !session.empty()) platform::RemoveFile(session);
  m_bResume = false;
  task_.ShutDownEngine(DownloadTask::TaskFiles::kDelete);
  Send(platform::WM_CLOSE, 0, 0);
  return 0;
}

void CKVReziDazudaDlg::ReleaseAll() {
  ++releaseCount_;
  // A prompt, message or menu still open ends now and answers as closed.
  dialogs_->EndAll();
  // No worker may outlive the window: the getter's thread is stopped and joined.
  torrent_.StopAndWait();
  // The floating window's object stays (a command of it may still be on
  // its way out of the menu's loop); only its window goes from the screen.
  if (floatWnd_) floatWnd_->Show(false);
  m_pFloatWnd = nullptr;
  ReleaseBanner();
  m_fontText = platform::Font();
  m_fontStatus = platform::Font();
  m_fontLink = platform::Font();
  m_pCompositionBitmap.reset();
  m_pConfig = nullptr;
  configRecord_.reset();
  task_.ShutDownEngine(DownloadTask::TaskFiles::kKeep);  // for a later resume
  task_.Unload();
  // Whether or not it was added; a desktop without a notification area never showed it.
  if (trayIcon_) trayIcon_->Remove();
  KillTimer(TIMER_PROGRESS);
  KillTimer(TIMER_PEER_SOURCE);
}

}  // namespace kvdl
