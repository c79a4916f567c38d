#include "ui/float_wnd.h"

#include <algorithm>

#include "platform/messages.h"
#include "platform/resources.h"
#include "ui/skin_constants.h"
#include "ui/window_shape.h"
#include "util/size_text.h"

namespace kvdl {

namespace {
// The face's size when its image is missing, so the window keeps its place.
constexpr int kFaceWidth = 135;
constexpr int kFaceHeight = 35;
}  // namespace

CFloatWnd::CFloatWnd(FloatOwner& owner, platform::Dialogs& dialogs, std::unique_ptr<platform::WindowBackend> backend)
    : Window(std::move(backend)), m_pMain(owner), dialogs_(dialogs) {}

CFloatWnd::~CFloatWnd() {
  if (IsCreated()) Destroy();
}

platform::Point CFloatWnd::Placement(platform::Point screen) {
  return {static_cast<int>(screen.x * 0.7), static_cast<int>(screen.y * 0.15)};
}

int CFloatWnd::FillWidth(float progress) {
  // In double, so that exactly 100 reaches 135; values outside 0..100 (or
  // not a number) stay within the face.
  const double value = static_cast<double>(progress);
  const double p = value >= 0.0 ? std::min(value, 100.0) : 0.0;
  return 32 + static_cast<int>(p * 103.0 / 100.0);
}

bool CFloatWnd::OnInitDialog() {
  m_bmFloatBack = platform::LoadBitmapResource(IDB_FLOAT_BACK);
  m_bmFloatFill = platform::LoadBitmapResource(IDB_FLOAT_FILL);
  const int width = m_bmFloatBack.Width() > 0 ? m_bmFloatBack.Width() : kFaceWidth;
  const int height = m_bmFloatBack.Height() > 0 ? m_bmFloatBack.Height() : kFaceHeight;
  if (!IsCreated() && !Create(kTitle, 0, 0, width, height)) return false;
  back_ = platform::Image(width, height);
  platform::CopyImage(back_, 0, 0, m_bmFloatBack.Width(), m_bmFloatBack.Height(), m_bmFloatBack, 0, 0);
  const platform::Point at = Placement(ScreenSize());
  MoveWindow(at.x, at.y, width, height);
  MakeLayered(*this, m_bmFloatBack);
  return true;
}

void CFloatWnd::CloseWindow() {
  Send(platform::WM_CLOSE, 0, 0);
  Destroy();
}

void CFloatWnd::PresentBack() {
  if (back_.Width() == 0) return;
  PresentKeyed(back_, kShapeKey);
}

void CFloatWnd::ShowFloatText(const std::wstring& text) {
  if (back_.Width() == 0) return;
  platform::CopyImage(back_, 0, 0, m_bmFloatBack.Width(), m_bmFloatBack.Height(), m_bmFloatBack, 0, 0);
  platform::DrawText(back_, m_pMain.FloatFont(), kStatusTextColour, text, kTextBox, platform::TextAlign::Center);
  PresentBack();
}

void CFloatWnd::ShowFloatProgress(std::uint64_t bytesPerSecond, float progress) {
  if (back_.Width() == 0) return;
  const std::wstring text = FormatSpeed(bytesPerSecond);
  platform::CopyImage(back_, 0, 0, m_bmFloatBack.Width(), m_bmFloatBack.Height(), m_bmFloatBack, 0, 0);
  platform::CopyImage(back_, 0, 0, FillWidth(progress), m_bmFloatFill.Height(), m_bmFloatFill, 0, 0);
  platform::DrawText(back_, m_pMain.FloatFont(), kSpeedTextColour, text, kTextBox, platform::TextAlign::Center);
  PresentBack();
}

std::vector<platform::MenuItem> CFloatWnd::MenuItems() const {
  // "Hide " ends with a blank: the program's own text.
  if (m_pMain.FloatPage() == PAGE_SETUP) return {{ID_SHOW, L"Show"}, {ID_CLOSE, L"Close"}, {ID_HIDE, L"Hide "}};
  const bool paused = m_pMain.HasTask() && m_pMain.IsTaskPaused();
  return {paused ? platform::MenuItem{ID_RESUME, L"Resume"} : platform::MenuItem{ID_PAUSE, L"Pause"},
          {ID_SHOW, L"Show"},
          {ID_HIDE, L"Hide "},
          {ID_CLOSE, L"Close"}};
}

void CFloatWnd::OnPause() {
  m_pMain.PauseFromFloat();
  ShowFloatText(L"Paused...");
}

// Redrawn by the next progress tick.
void CFloatWnd::OnResume() { m_pMain.ResumeFromFloat(); }

void CFloatWnd::OnShow() {
  m_pMain.ShowFromFloat();
  Show(false);
}

void CFloatWnd::OnHide() { Show(false); }

void CFloatWnd::OnCloseCommand() {
  if (m_pMain.HasTask()) {
    m_pMain.StopPromptFromFloat();
    return;
  }
  CloseWindow();
  m_pMain.CloseMainWindow();
}

void CFloatWnd::OnDoubleClick() {
  m_pMain.ShowFromFloat();
  Show(false);
}

void CFloatWnd::OnRButtonUp() {
  // Without an owner window the menu opens at the pointer, which is the click point.
  DispatchCommand(dialogs_.TrackPopupMenu(nullptr, MenuItems()));
}

void CFloatWnd::DispatchCommand(unsigned command) {
  // The download may have completed, or the program been closed, while the
  // menu was up: its command then finds nothing left to act on.
  if (m_pMain.Ended()) return;
  switch (command) {
    case ID_PAUSE: OnPause(); break;
    case ID_RESUME: OnResume(); break;
    case ID_SHOW: OnShow(); break;
    case ID_HIDE: OnHide(); break;
    case ID_CLOSE: OnCloseCommand(); break;
    default: break;
  }
}

platform::LRESULT CFloatWnd::HandleMessage(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  switch (msg) {
    case platform::WM_LBUTTONDOWN:
      // Pressing anywhere and moving drags the window.
      BeginMoveDrag();
      return 0;
    case platform::WM_LBUTTONDBLCLK:
      OnDoubleClick();
      return 0;
    case platform::WM_RBUTTONUP:
      OnRButtonUp();
      return 0;
    case platform::WM_COMMAND:
      DispatchCommand(static_cast<unsigned>(wParam & 0xFFFF));
      return 0;
    case platform::WM_PAINT:
      PresentBack();
      return 0;
    case platform::WM_CLOSE:
      // A window manager's close ends the modeless window as Hide does: the
      // next minimise shows it again.
      Show(false);
      return 0;
    case platform::WM_DESTROY:
      // The drawing resources live until the window ends.
      back_ = platform::Image();
      m_bmFloatBack = platform::Image();
      m_bmFloatFill = platform::Image();
      break;
    default:
      break;
  }
  return Window::HandleMessage(msg, wParam, lParam);
}

}  // namespace kvdl
