// The window backend on Win32: a frameless popup window painted from the
// owner's surface through a DIB section, shaped by a window region, with
// pointer and key messages handed on as the rest of the program reads them.
// Everything the owner sees is in skin pixels; on a screen set to a larger
// size each is a square of whole screen pixels (platform/display_scale.h),
// following the window's monitor when it moves to another one.
#include "platform/window_backend.h"

#include <cstring>
#include <map>

#include "platform/display_scale.h"
#include "platform/window.h"
#include "platform/windows/gdi_image.h"
#include "platform/windows/painted_accessible.h"
#include "platform/windows/win32.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"kvdl window";
// The program icon of the resource script (res/kvdl.rc).
constexpr int kProgramIconResource = 128;

// Virtual-key numbers as the Linux backend gives them: Enter, Escape, Tab,
// Space, letters and digits; nothing else.
unsigned VirtualKey(WPARAM key) {
  switch (key) {
    case 0x0D: return VK_RETURN;
    case 0x1B: return VK_ESCAPE;
    case 0x09: return VK_TAB;
    default: break;
  }
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == ' ') return static_cast<unsigned>(key);
  return 0;
}

LPARAM KeyFlags() { return (GetKeyState(0x10 /* VK_SHIFT */) & 0x8000) != 0 ? kKeyShift : 0; }

// The DPI of the window's monitor: GetDpiForWindow where the system has it
// (Windows 10 1607 on), else the screen's.
unsigned WindowDpi(HWND hwnd) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow) return getDpiForWindow(hwnd);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

// Per-monitor aware, so that the system leaves the scaling to us and tells
// us of a monitor with another DPI (WM_DPICHANGED); system aware where the
// system has no per-monitor awareness.
void DeclareDpiAwareness() {
  using SetContextFunction = BOOL(WINAPI*)(HANDLE);
  const auto setContext = reinterpret_cast<SetContextFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; fails harmlessly when the manifest set it already.
  if (setContext && setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
  SetProcessDPIAware();
}

// Mouse coordinates in lParam, screen pixels of the client area to skin pixels.
LPARAM ToSkinPoint(LPARAM lParam, int scale) {
  return MakePointLParam(UnscaleCoordinate(GET_X_LPARAM(lParam), scale),
                         UnscaleCoordinate(GET_Y_LPARAM(lParam), scale));
}

class Win32WindowBackend : public WindowBackend {
 public:
  explicit Win32WindowBackend(TopLevelKind kind) : kind_(kind) {}
  ~Win32WindowBackend() override {
    Destroy();
    if (linkCursor_) DestroyCursor(linkCursor_);
    if (icon_) DestroyIcon(icon_);
  }

  bool Create(Window& owner, const std::string& title, const Rect& frame) override {
    if (!InitWindowing()) return false;
    owner_ = &owner;
    // A floating window stays out of the task bar and window switcher.
    const DWORD exStyle = kind_ == TopLevelKind::kFloating ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    // A popup has no frame; the minimise box lets the task bar minimise it.
    // Painting leaves a child view's area (the banner) to the view.
    hwnd_ = CreateWindowExW(exStyle, kWindowClass, kvdl::FromUtf8(title).c_str(),
                            WS_POPUP | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
                            frame.left, frame.top, frame.Width(), frame.Height(), nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (!hwnd_) return false;
    // The monitor is known once the window is there.
    scale_ = ScaleForDpi(WindowDpi(hwnd_));
    SetFrame(frame);
    return true;
  }

  void Destroy() override {
    if (!hwnd_) return;
    HWND hwnd = hwnd_;
    // Nothing reaches the owner from here on.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    accessible_.Detach();
    DestroyWindow(hwnd);
    if (dib_) DeleteObject(dib_);
    dib_ = nullptr;
  }

  void SetFrame(const Rect& frame) override {
    frame_ = frame;
    if (!hwnd_) return;
    const Rect screen = ScaleRect(frame, scale_);
    SetWindowPos(hwnd_, nullptr, screen.left, screen.top, screen.Width(), screen.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void SetVisible(bool visible) override {
    if (hwnd_) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
  }

  void SetShape(const Region& shape) override {
    shape_ = shape;
    ApplyShape();
  }

  void ApplyShape() {
    if (!hwnd_ || shape_.Empty()) return;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    const Region scaled = ScaleRegion(shape_, scale_);
    for (const Rect& r : scaled.Rects()) {
      HRGN part = CreateRectRgn(r.left, r.top, r.right, r.bottom);
      CombineRgn(region, region, part, RGN_OR);
      DeleteObject(part);
    }
    // The system owns the region from here; it also limits where the pointer hits.
    if (!SetWindowRgn(hwnd_, region, TRUE)) DeleteObject(region);
  }

  void Invalidate() override {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
  }

  void SetCursor(const Cursor& cursor) override {
    wanted_ = cursor;
    // At once when the pointer is over the window, as WM_SETCURSOR would.
    POINT at;
    if (hwnd_ && GetCursorPos(&at) && WindowFromPoint(at) == hwnd_) ApplyCursor();
  }

  Point PointerPosition() const override {
    POINT at;
    if (!hwnd_ || !GetCursorPos(&at) || !ScreenToClient(hwnd_, &at)) return {-1, -1};
    return {UnscaleCoordinate(at.x, scale_), UnscaleCoordinate(at.y, scale_)};
  }

  // The system's own move loop, as a press on a caption starts it; posted,
  // so that it runs after the press's handler has returned.
  void BeginMoveDrag() override {
    if (!hwnd_ || (GetKeyState(0x01 /* VK_LBUTTON */) & 0x8000) == 0) return;
    ReleaseCapture();
    POINT at;
    GetCursorPos(&at);
    PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
  }

  // In skin pixels, so that the owner's placements scale with its sizes.
  Point ScreenSize() const override {
    return {GetSystemMetrics(SM_CXSCREEN) / scale_, GetSystemMetrics(SM_CYSCREEN) / scale_};
  }

  void SetTitle(const std::string& title) override {
    if (hwnd_) SetWindowTextW(hwnd_, kvdl::FromUtf8(title).c_str());
  }

  void SetIcon(const Image& icon) override {
    if (!hwnd_ || icon.Empty()) return;
    HICON made = IconFromImage(icon);
    if (!made) return;
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made));
    if (icon_) DestroyIcon(icon_);
    icon_ = made;
  }

  // A layered window only while it is see-through: an opaque one paints as
  // any other window does.
  void SetOpacity(double opacity) override {
    if (!hwnd_) return;
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    if (opacity >= 1.0) {
      SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
      return;
    }
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    SetLayeredWindowAttributes(hwnd_, 0, static_cast<BYTE>(opacity * 255 + 0.5), LWA_ALPHA);
  }

  // Raising never shows a hidden window; a minimised one comes back.
  void Raise(const std::string&) override {
    if (!hwnd_ || !IsWindowVisible(hwnd_)) return;
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
    BringWindowToTop(hwnd_);
  }

  void* NativeHandle() const override { return hwnd_; }

  void SetAccessibleItems(const std::vector<AccessibleItem>& items) override {
    accessibleItems_ = items;
    ApplyAccessibleItems();
  }

  // Screen readers locate items and hit-test in screen pixels.
  void ApplyAccessibleItems() {
    if (!hwnd_) return;
    std::vector<AccessibleItem> scaled = accessibleItems_;
    for (AccessibleItem& item : scaled) item.rect = ScaleRect(item.rect, scale_);
    accessible_.SetItems(scaled);
  }

  void PlaceChildView(ChildView& view, const Rect& rect) override {
    HWND child = static_cast<HWND>(view.NativeWidget());
    if (!hwnd_ || !child) return;
    if (GetParent(child) != hwnd_) {
      SetWindowLongPtrW(child, GWL_STYLE, (GetWindowLongPtrW(child, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
      SetParent(child, hwnd_);
    }
    children_.erase(child);
    children_.emplace(child, rect);
    MoveChild(child, rect);
  }

  void MoveChild(HWND child, const Rect& rect) {
    const Rect screen = ScaleRect(rect, scale_);
    SetWindowPos(child, HWND_TOP, screen.left, screen.top, screen.Width(), screen.Height(),
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }

  void RemoveChildView(ChildView& view) override {
    HWND child = static_cast<HWND>(view.NativeWidget());
    children_.erase(child);
    if (hwnd_ && child && GetParent(child) == hwnd_) {
      ShowWindow(child, SW_HIDE);
      SetParent(child, HWND_MESSAGE);
    }
  }

  std::unique_ptr<WindowBackend> CreateTopLevel(TopLevelKind kind) override {
    return std::make_unique<Win32WindowBackend>(kind);
  }

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
      auto* self = static_cast<Win32WindowBackend*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->hwnd_ = hwnd;
      self->accessible_.Attach(hwnd, [owner = self->owner_->Handle()](unsigned id) {
        // Posted: a screen reader's request returns before a prompt the press opens.
        owner.Post(WM_ACCESSIBLE_ACTION, id, 0);
      });
    }
    auto* self = reinterpret_cast<Win32WindowBackend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LRESULT result = 0;
    if (self && self->Handle(msg, wParam, lParam, result)) return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

 private:
  // True when the message is answered with `result`; false for the default.
  bool Handle(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    Window& owner = *owner_;
    switch (msg) {
      case WM_PAINT:
        Paint();
        return true;
      case WM_ERASEBKGND:
        result = 1;  // the paint covers every pixel
        return true;
      case WM_MOUSEMOVE:
        if (!trackingLeave_) {
          TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
          trackingLeave_ = TrackMouseEvent(&track) != FALSE;
        }
        owner.DispatchEvent(WM_MOUSEMOVE, wParam & (MK_LBUTTON | MK_RBUTTON), ToSkinPoint(lParam, scale_));
        return true;
      case WM_MOUSELEAVE:
        trackingLeave_ = false;
        owner.DispatchEvent(WM_MOUSELEAVE, 0, 0);
        return true;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        // The release comes here even off the window, as on Linux.
        SetCapture(hwnd_);
        owner.DispatchEvent(msg, MK_LBUTTON, ToSkinPoint(lParam, scale_));
        return true;
      case WM_LBUTTONUP:
        if (GetCapture() == hwnd_) ReleaseCapture();
        owner.DispatchEvent(WM_LBUTTONUP, 0, ToSkinPoint(lParam, scale_));
        return true;
      case WM_RBUTTONUP:
        owner.DispatchEvent(WM_RBUTTONUP, 0, ToSkinPoint(lParam, scale_));
        return true;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: {
        const unsigned key = VirtualKey(wParam);
        if (key == 0) return false;  // Alt+F4 and the rest: the system's
        owner.DispatchEvent(msg, key, KeyFlags());
        return true;
      }
      case WM_SYSCHAR:
        // Alt+Space went to the program as a key already; no system menu.
        return wParam == L' ';
      case WM_SETCURSOR:
        if (LOWORD(lParam) != HTCLIENT) return false;
        ApplyCursor();
        result = TRUE;
        return true;
      case WM_CLOSE:
        // The task bar's close asks; the program decides.
        owner.DispatchEvent(WM_CLOSE, 0, 0);
        return true;
      case WM_GETOBJECT:
        return accessible_.Answer(wParam, lParam, result);
      case WM_DPICHANGED:
        OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return true;
      default:
        return false;
    }
  }

  // Moved to a monitor of another DPI: the same skin at that monitor's
  // scale, at the place the system suggests (where the pointer dragged it).
  void OnDpiChanged(unsigned dpi, const RECT& suggested) {
    const int scale = ScaleForDpi(dpi);
    if (scale == scale_) return;
    scale_ = scale;
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, frame_.Width() * scale_, frame_.Height() * scale_,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyShape();
    for (const auto& [child, rect] : children_) MoveChild(child, rect);
    ApplyAccessibleItems();
    InvalidateRect(hwnd_, nullptr, FALSE);
  }

  void Paint() {
    owner_->DispatchEvent(WM_PAINT, 0, 0);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    const Image scaledSurface = scale_ > 1 ? ScaleImage(owner_->Surface(), scale_) : Image();
    const Image& surface = scale_ > 1 ? scaledSurface : owner_->Surface();
    if (!surface.Empty()) {
      if (!dib_ || dibWidth_ != surface.Width() || dibHeight_ != surface.Height()) {
        if (dib_) DeleteObject(dib_);
        dib_ = DibSectionFromImage(surface, &dibBits_);
        dibWidth_ = surface.Width();
        dibHeight_ = surface.Height();
      } else {
        std::memcpy(dibBits_, surface.Data(), static_cast<size_t>(surface.Stride()) * surface.Height());
      }
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, dib_);
      BitBlt(dc, 0, 0, dibWidth_, dibHeight_, source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
    }
    EndPaint(hwnd_, &paint);
  }

  // The link cursor is made for the wanted image at the window's scale.
  void ApplyCursor() {
    if (wanted_ && (wanted_ != linkCursorImage_ || linkCursorScale_ != scale_)) {
      if (linkCursor_) DestroyCursor(linkCursor_);
      linkCursor_ = reinterpret_cast<HCURSOR>(IconFromImage(
          ScaleImage(wanted_->image, scale_), true, {wanted_->hotSpot.x * scale_, wanted_->hotSpot.y * scale_}));
      linkCursorImage_ = wanted_;
      linkCursorScale_ = scale_;
    }
    ::SetCursor(wanted_ && linkCursor_ ? linkCursor_ : LoadCursorW(nullptr, IDC_ARROW));
  }

  const TopLevelKind kind_;
  Window* owner_ = nullptr;
  HWND hwnd_ = nullptr;
  // Screen pixels per skin pixel, from the window's monitor.
  int scale_ = 1;
  // What the owner last asked for, in skin pixels, kept to scale it again.
  Rect frame_;
  Region shape_;
  std::map<HWND, Rect> children_;
  std::vector<AccessibleItem> accessibleItems_;
  HBITMAP dib_ = nullptr;
  std::uint32_t* dibBits_ = nullptr;
  int dibWidth_ = 0, dibHeight_ = 0;
  Cursor wanted_;
  Cursor linkCursorImage_;
  int linkCursorScale_ = 0;
  HCURSOR linkCursor_ = nullptr;
  HICON icon_ = nullptr;
  bool trackingLeave_ = false;
  PaintedAccessible accessible_;
};

}  // namespace

std::unique_ptr<WindowBackend> MakeSystemWindowBackend(TopLevelKind kind) {
  return std::make_unique<Win32WindowBackend>(kind);
}

bool InitWindowing() {
  static const bool ok = [] {
    // No scaling by the system on screens set to a larger size: we scale.
    DeclareDpiAwareness();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = Win32WindowBackend::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The program's icon where the program carries one.
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kProgramIconResource));
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return ok;
}

void FlushWindowing() { GdiFlush(); }

std::string WindowingBackendName() { return InitWindowing() ? "win32" : std::string(); }

}  // namespace kvdl::platform
