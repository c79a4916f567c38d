#include "app/main_dlg.h"

#include "app/config_url.h"
#include "app/page_signature_check.h"
#include "app/resource_strings.h"
#include "app/window_placement.h"
#include "config/config_page_check.h"
#include "config/name_hash.h"
#include "config/session_file.h"
#include "net/download_notify.h"
#include "platform/resources.h"
#include "platform/user_folders.h"
#include "report/mac_text.h"
#include "ui/window_title.h"
#include "util/log_text.h"
#include "util/text.h"

namespace kvdl {

CKVReziDazudaDlg::CKVReziDazudaDlg(std::wstring commandLine, std::unique_ptr<platform::WindowBackend> backend,
                                   std::unique_ptr<platform::Dialogs> dialogs, Services services)
    : SkinnedWindow(std::move(backend)),
      m_hAppIcon(platform::LoadIconResource(IDI_APP)),
      dialogs_(dialogs ? std::move(dialogs) : platform::MakeSystemDialogs()),
      services_(std::move(services)),
      torrent_(services_.makeFileGetter()) {
  m_strCommandLine = std::move(commandLine);
}

CKVReziDazudaDlg::~CKVReziDazudaDlg() {
  // Ending here still runs the destroy handling (and so ReleaseAll) once.
  if (IsCreated()) Destroy();
}

int CKVReziDazudaDlg::DoModal() {
  if (!CreateAndInitialise()) return 0;
  return RunModal();
}

bool CKVReziDazudaDlg::CreateAndInitialise() {
  // The template: 320 x 200 dialog units at the screen origin. The page,
  // when it comes, names the game in the title.
  if (!Create(kProductName, 0, 0, kTemplateWidth, kTemplateHeight)) return false;
  OnInitDialog();
  if (!IsCreated()) return false;
  if (pendingActivation_) {
    // A later copy asked while the page was on its way: show the window now.
    const platform::ActivationRequest request = *pendingActivation_;
    pendingActivation_.reset();
    BringForward(request);
  }
  return true;
}

void CKVReziDazudaDlg::BringForward(const platform::ActivationRequest& request) {
  if (!setUp_) {
    // Not set up yet (page on its way, or the failure message showing): a
    // half-made window must never appear. The newest request is kept.
    if (!pendingActivation_ || request.timeMs >= pendingActivation_->timeMs) pendingActivation_ = request;
    return;
  }
  if (!IsCreated()) return;
  Show(true);
  BringToForeground(request.token);
}

bool CKVReziDazudaDlg::OnInitDialog() {
  // The about item lives in the window menu (Alt+Space or a right click on
  // the background); see ShowWindowMenu.
  // The link cursor is loaded with the skin when the window is constructed.
  SetIcon(m_hAppIcon);
  m_strMacText = BuildMacText();

  const std::wstring url = ConfigPageUrl();
  // The fetch's own result is not used: the status text tells.
  const PageFetch fetched = services_.fetchPage(url);
  std::string problem;
  if (!fetched.statusText.empty()) {
    problem = "cannot fetch the page: " + ToUtf8(fetched.statusText);
  } else {
    configRecord_ = m_setting.ParseConfig(fetched.text);
    m_pConfig = configRecord_.get();
    problem = ConfigPageProblem(fetched.statusCode, *m_pConfig);
    if (problem.empty()) problem = ConfigPageRefusal(fetched.text);
  }
  if (!problem.empty()) {
    // The player sees the connection message; the operator needs the reason.
    Log({"configuration page ", ToUtf8(url), ": ", problem});
    m_bConnectFailed = true;
    CloseAfterMessage(kConnectFailedText);
    return true;
  }

  pageValues_ = ReadPageValues(*m_pConfig);
  SettleSession();
  ShowTitle(std::nullopt);
  PlaceWindow();
  SetUpSkin();
  ComposeWindow();
  setUp_ = true;
  return true;
}

void CKVReziDazudaDlg::SettleSession() {
  const std::wstring temp = platform::TempFolder();
  if (temp.empty()) return;  // no private folder: the run simply has no session file
  m_bResume = SettleSessionIdentity(*m_pConfig, SessionFilePath(temp, m_pConfig->agentName.name));
}

void CKVReziDazudaDlg::ShowTitle(std::optional<int> percent) {
  std::wstring title = MainWindowTitle(m_pConfig->applicationName.name, percent, kProductName);
  if (title == title_) return;
  title_ = std::move(title);
  SetTitle(title_);
}

void CKVReziDazudaDlg::PlaceWindow() {
  const platform::Point screen = ScreenSize();
  const WindowPlacement p = PlaceMainWindow(screen.x, screen.y, LenientInt32(m_pConfig->downloadersize.width),
                                            LenientInt32(m_pConfig->downloadersize.height));
  MoveWindow(p.left, p.top, p.width, p.height);
}

void CKVReziDazudaDlg::OnPaint() {
  // The window is never minimised in place (minimising hides it to the
  // notification area), so painting always presents the composition.
  if (m_pCompositionBitmap) PresentComposition();
  StartBannerAfterPaint();
}

void CKVReziDazudaDlg::OnSysCommand(unsigned command, platform::LPARAM) {
  if ((command & 0xFFF0u) == IDM_ABOUTBOX) dialogs_->AboutBox(this, kProductName);
}

bool CKVReziDazudaDlg::PreTranslateMessage(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  // Return and Escape would end a dialog; here they press the page's
  // controls, as do Space and Tab.
  if (msg != platform::WM_KEYDOWN) return false;
  OnKeyDown(static_cast<unsigned>(wParam), lParam);
  return true;
}

void CKVReziDazudaDlg::ShowMessage(const std::wstring& text) { dialogs_->MessageBox(this, text, kProductName); }

void CKVReziDazudaDlg::CloseAfterMessage(const std::wstring& text) {
  ShowMessage(text);
  if (IsCreated()) Send(platform::WM_CLOSE, 0, 0);
}

void CKVReziDazudaDlg::ShowWindowMenu() {
  const unsigned chosen = dialogs_->TrackPopupMenu(this, {{IDM_ABOUTBOX, kAboutMenuText}});
  if (chosen != 0 && !Ended()) Send(platform::WM_SYSCOMMAND, chosen, 0);
}

platform::LRESULT CKVReziDazudaDlg::HandleMessage(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (PreTranslateMessage(msg, wParam, lParam)) return 0;
  switch (msg) {
    case platform::WM_SYSCOMMAND:
      OnSysCommand(static_cast<unsigned>(wParam), lParam);
      return 0;
    case platform::WM_SYSKEYDOWN:
      if (wParam == platform::VK_SPACE) ShowWindowMenu();
      return 0;
    case platform::WM_PAINT:
      OnPaint();
      return 0;
    case platform::WM_LBUTTONDOWN:
      HandleClick();
      return SkinnedWindow::HandleMessage(msg, wParam, lParam);
    case platform::WM_RBUTTONUP:
      OnRButtonUp();
      return 0;
    case WM_TRAY_NOTIFY:
      return OnTrayNotify(wParam, lParam);
    case platform::WM_COMMAND:
      OnCommand(platform::LowWord(wParam));
      return 0;
    case platform::WM_TIMER:
      OnTimer(static_cast<unsigned>(wParam));
      return 0;
    case platform::WM_CLOSE:
      OnClose();
      return SkinnedWindow::HandleMessage(msg, wParam, lParam);
    case WM_DOWNLOAD_NOTIFY:
      return OnDownloadNotify(wParam, lParam);
    case WM_DISCARD_DOWNLOAD:
      return OnDiscardDownload(wParam, lParam);
    case WM_PEER_SOURCES_FOUND:
      OnPeerSourcesFound();
      return 0;
    case WM_START_BANNER:
      if (banner_) banner_->Start();
      return 0;
    case platform::WM_DESTROY:
      OnDestroy();
      return SkinnedWindow::HandleMessage(msg, wParam, lParam);
    default:
      return SkinnedWindow::HandleMessage(msg, wParam, lParam);
  }
}

// The banner. The page loads inside the web view without blocking the
// window thread, so no navigation thread is needed.

void CKVReziDazudaDlg::PlaceBanner(const Rect& placement, bool enabled) {
  if (!enabled || banner_ || !m_pConfig) return;
  banner_ = Banner::Show(*this, *m_pConfig, placement, services_.makeWebView);
}

void CKVReziDazudaDlg::StartBannerAfterPaint() {
  // Posted, not started here: the painted page reaches the screen first.
  if (!banner_ || banner_->Started() || bannerStartPosted_) return;
  bannerStartPosted_ = true;
  Post(WM_START_BANNER, 0, 0);
}

void CKVReziDazudaDlg::ReleaseBanner() { banner_.reset(); }

}  // namespace kvdl
