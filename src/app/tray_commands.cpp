// Minimising to the notification area: the icon with its balloon and menu,
// the floating progress window, and the way back to the main window. A
// desktop without a notification area keeps the floating window as the way back.
#include "app/main_dlg.h"
#include "app/resource_strings.h"
#include "platform/tray_icon.h"

namespace kvdl {

namespace {
constexpr wchar_t kBalloonTitle[] = L"Downloader is still running";
constexpr int kBalloonTimeoutMs = 5000;
}  // namespace

void CKVReziDazudaDlg::MinimiseToTray() {
  if (!m_bTrayIcon) {
    const std::wstring name = m_pConfig != nullptr ? m_pConfig->applicationName.name : std::wstring();
    m_trayIconData = {kTrayIconId, name, kBalloonTitle, name};
    // The balloon belongs to the icon's first appearance; an icon still
    // there from an earlier minimise is refused and brings none.
    if (AddTrayIcon() && services_.showNotification) {
      services_.showNotification({m_trayIconData.balloonTitle, m_trayIconData.balloonText, kBalloonTimeoutMs,
                                  m_hAppIcon});
    }
    m_bTrayIcon = true;
  }
  Show(false);
  EnsureFloatWnd();
  if (m_pFloatWnd != nullptr) m_pFloatWnd->Show(true);
}

bool CKVReziDazudaDlg::AddTrayIcon() {
  if (!trayIcon_ && services_.makeTrayIcon) trayIcon_ = services_.makeTrayIcon();
  if (!trayIcon_) return false;
  platform::TrayIcon::Callbacks callbacks;
  callbacks.onDoubleClick = [this] { Send(WM_TRAY_NOTIFY, kTrayIconId, platform::WM_LBUTTONDBLCLK); };
  callbacks.onRightClick = [this] { Send(WM_TRAY_NOTIFY, kTrayIconId, platform::WM_RBUTTONUP); };
  // A menu the desktop draws: the choice is posted, so "Close" ends the
  // window after the desktop's request has returned, not inside it.
  callbacks.onMenuCommand = [this](unsigned command) { Post(platform::WM_COMMAND, command, 0); };
  return trayIcon_->Add(m_hAppIcon, m_trayIconData.tip, std::move(callbacks));
}

void CKVReziDazudaDlg::EnsureFloatWnd() {
  if (m_pFloatWnd != nullptr || !IsCreated()) return;
  floatWnd_ = std::make_unique<CFloatWnd>(*this, *dialogs_, Backend().CreateTopLevel(platform::TopLevelKind::kFloating));
  if (!floatWnd_->OnInitDialog()) {
    floatWnd_.reset();
    return;
  }
  m_pFloatWnd = floatWnd_.get();
}

platform::LRESULT CKVReziDazudaDlg::OnTrayNotify(platform::WPARAM wParam, platform::LPARAM lParam) {
  if (wParam != kTrayIconId) return 1;
  if (lParam == platform::WM_LBUTTONDBLCLK) {
    // The icon stays; the next minimise asks for it again and gets no balloon.
    m_bTrayIcon = false;
    Show(true);
    if (m_pFloatWnd != nullptr) m_pFloatWnd->Show(false);
  } else if (lParam == platform::WM_RBUTTONUP) {
    // Without an owner the menu opens at the pointer, where the icon was clicked.
    const unsigned chosen = dialogs_->TrackPopupMenu(nullptr, platform::TrayMenuItems());
    if (Ended()) return 0;
    BringToForeground();
    if (chosen != 0) Send(platform::WM_COMMAND, chosen, 0);
  }
  return 0;
}

void CKVReziDazudaDlg::OnTrayShow() {
  Show(true);
  EnsureFloatWnd();
  if (m_pFloatWnd != nullptr) m_pFloatWnd->Show(false);
  m_bTrayIcon = false;
}

void CKVReziDazudaDlg::ShowFromFloat() {
  if (!IsVisible()) Show(true);
  m_bTrayIcon = false;
}

void CKVReziDazudaDlg::OnCommand(unsigned command) {
  if (command == platform::kTrayShowCommand) {
    OnTrayShow();
  } else if (command == platform::kTrayCloseCommand) {
    // The dialog's cancel command: the window ends without a close request,
    // so its destroy handling reports status 7.
    EndModal(IDCANCEL);
    Destroy();
  }
}

}  // namespace kvdl
