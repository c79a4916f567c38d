// The player's controls: every painted button and link is found by testing
// the press point against its rectangle, by the page the window shows.
#include <algorithm>
#include <initializer_list>

#include "app/main_dlg.h"
#include "app/resource_strings.h"
#include "platform/launcher.h"
#include "util/text.h"

namespace kvdl {

namespace {

constexpr wchar_t kQuitText[] = L"Are you sure you want to quit?";
constexpr wchar_t kChooseFolderTitle[] = L"Please select a folder to save the files.";

bool InAny(platform::Point pt, std::initializer_list<const Rect*> rects) {
  for (const Rect* r : rects) {
    if (r->Contains(pt.x, pt.y)) return true;
  }
  return false;
}

}  // namespace

void CKVReziDazudaDlg::HandleClick() {
  // Pressed before the skin is set up or after the window was released: nothing is on screen.
  if (m_pConfig == nullptr) return;
  // The pointer now, not the message's point.
  const platform::Point pt = CursorPos();
  auto in = [&](const Rect& r) { return r.Contains(pt.x, pt.y); };

  // Links and minimise on every page, each independently of the others.
  if (in(m_rcHelp)) OpenLink(m_pConfig->helpUrl.url);
  if (in(m_rcTermsLink)) OpenLink(m_pConfig->termUrl.url);
  if (in(m_rcMinimize)) MinimiseToTray();

  switch (m_nPage) {
    case PAGE_SETUP:
      if (!InAny(pt, {&m_rcProgressFrame, &m_rcProgressFill, &m_rcStrip, &m_rcBrowse, &m_rcClose, &m_rcTermsLink,
                      &m_rcHelp, &m_rcCancel, &m_rcNext, &m_rcMinimize})) {
        BeginMoveDrag();
      }
      // A confirmed quit, or whatever ended the window while the prompt was
      // up: nothing after it may run on the released state.
      if ((in(m_rcClose) || in(m_rcCancel)) && AskQuit()) return;
      if (in(m_rcBrowse)) ChooseSaveFolder();
      if (Ended()) return;
      if (in(m_rcNext)) BeginDownload();
      break;
    case PAGE_STARTING:
    case PAGE_DONE:
      // Nothing but Close reacts, without asking; the window does not move.
      if (in(m_rcClose)) Send(platform::WM_CLOSE, 0, 0);
      break;
    case PAGE_DOWNLOADING:
      if (!InAny(pt, {&m_rcProgressFrame, &m_rcProgressFill, &m_rcPauseResume, &m_rcClose, &m_rcTermsLink,
                      &m_rcHelp, &m_rcStop, &m_rcMinimize})) {
        BeginMoveDrag();
      }
      if (in(m_rcClose) || in(m_rcStop)) StopPrompt();
      // "Yes", a discard, or whatever ended the window while the prompt was
      // up; Cancel leaves the download running.
      if (Ended()) return;
      if (in(m_rcPauseResume)) TogglePauseResume(true);
      break;
    default:
      break;
  }
}

void CKVReziDazudaDlg::PressControl(Control control) {
  if (m_pConfig == nullptr) return;
  const auto shown = PageControls();
  const bool pressable = std::any_of(shown.begin(), shown.end(), [&](const platform::AccessibleItem& item) {
    return item.id == static_cast<unsigned>(control) && item.Pressable();
  });
  if (!pressable) return;
  switch (control) {
    case Control::kHelp: OpenLink(m_pConfig->helpUrl.url); break;
    case Control::kTerms: OpenLink(m_pConfig->termUrl.url); break;
    case Control::kMinimize: MinimiseToTray(); break;
    case Control::kClose:
      // Close asks on the first page, opens the stop prompt while
      // downloading, and closes at once on the others.
      if (m_nPage == PAGE_SETUP) {
        AskQuit();
      } else if (m_nPage == PAGE_DOWNLOADING) {
        StopPrompt();
      } else {
        Send(platform::WM_CLOSE, 0, 0);
      }
      break;
    case Control::kCancel: AskQuit(); break;
    case Control::kBrowse: ChooseSaveFolder(); break;
    case Control::kNext: BeginDownload(); break;
    case Control::kStop: StopPrompt(); break;
    case Control::kPauseResume: TogglePauseResume(false); break;
    default: break;
  }
}

void CKVReziDazudaDlg::OnKeyDown(unsigned key, platform::LPARAM flags) {
  if (m_pConfig == nullptr) return;
  if (key == platform::VK_TAB) {
    MoveFocus((flags & platform::kKeyShift) != 0);
    return;
  }
  const Control focused = FocusedControl();
  if ((key == platform::VK_RETURN || key == platform::VK_SPACE) && focused != Control::kNone) {
    PressControl(focused);
  } else if (key == platform::VK_RETURN && m_nPage == PAGE_SETUP) {
    PressControl(Control::kNext);
  } else if (key == platform::VK_ESCAPE && m_nPage == PAGE_SETUP) {
    PressControl(Control::kCancel);
  } else if (key == platform::VK_ESCAPE && m_nPage == PAGE_DOWNLOADING) {
    PressControl(Control::kStop);
  } else if (key == platform::VK_SPACE && m_nPage == PAGE_DOWNLOADING) {
    PressControl(Control::kPauseResume);
  }
}

bool CKVReziDazudaDlg::AskQuit() {
  const bool quit = QuitDlg() == IDOK;
  if (Ended()) return true;
  if (!quit) return false;
  Send(platform::WM_CLOSE, 0, 0);
  return true;
}

void CKVReziDazudaDlg::TogglePauseResume(bool pointerOnButton) {
  if (m_nPauseButton > PAUSE_HOT) {
    ResumeTask(pointerOnButton);
  } else {
    PauseTask(pointerOnButton);
  }
}

int CKVReziDazudaDlg::QuitDlg() {
  return dialogs_->Ask(this, {kQuitText}, {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}}, IDOK, IDCANCEL);
}

void CKVReziDazudaDlg::ChooseSaveFolder() {
  const auto chosen = dialogs_->ChooseFolder(this, kChooseFolderTitle, m_strSaveFolder);
  if (Ended()) return;
  if (chosen) m_strSaveFolder = *chosen;
  // Redrawn also after a cancel, with the folder as it was.
  DrawElement(m_bmStrip, m_rcStrip);
  DrawTextBox(m_bmStrip, m_fontText, kTextColour, m_strSaveFolder, m_rcPathText);
}

void CKVReziDazudaDlg::OpenLink(const std::wstring& url) {
  // The browser, else the desktop's opener; the address is one argument,
  // never shell text, and only an http(s) URL is opened at all. A failure
  // leaves the window as it is and tells the operator why.
  const std::string address = ToUtf8(url);
  platform::SayWhyNotStarted("open " + address + " in a browser", platform::OpenInBrowser(address));
}

void CKVReziDazudaDlg::PauseTask(bool pointerOnButton) {
  m_nPauseButton = RESUME_NORMAL;
  DrawElement(pointerOnButton ? m_bmResumeHot : m_bmResume, m_rcPauseResume);
  // Before the task exists (the torrent still on its way) there is nothing to pause.
  task_.Pause();
  SendEventReport(kReportPaused);
}

void CKVReziDazudaDlg::ResumeTask(bool pointerOnButton) {
  m_nPauseButton = PAUSE_NORMAL;
  DrawElement(pointerOnButton ? m_bmPauseHot : m_bmPause, m_rcPauseResume);
  task_.Resume();
  SendEventReport(kReportResumed);
}

bool CKVReziDazudaDlg::OnControl(platform::Point pt) const {
  if (InAny(pt, {&m_rcHelp, &m_rcTermsLink, &m_rcMinimize, &m_rcClose, &m_rcClientName, &m_rcTerm, &m_rcClientDl,
                 &m_rcDlStatus})) {
    return true;
  }
  switch (m_nPage) {
    case PAGE_SETUP:
      return InAny(pt, {&m_rcBrowse, &m_rcCancel, &m_rcNext, &m_rcStrip, &m_rcPathText});
    case PAGE_DOWNLOADING:
      return InAny(pt, {&m_rcStop, &m_rcPauseResume});
    default:
      return false;
  }
}

void CKVReziDazudaDlg::OnRButtonUp() {
  // Window managers take Alt+Space for their own menu; the background's
  // right button reaches the window menu (and its about item) there too.
  if (m_pConfig == nullptr || OnControl(CursorPos())) return;
  ShowWindowMenu();
}

}  // namespace kvdl
