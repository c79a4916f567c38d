// The notification-area icon on Windows: Shell_NotifyIcon, with the balloon
// as the icon's own notification and the menu drawn here with
// TrackPopupMenu (as where the desktop draws it, the choice arrives as
// onMenuCommand). The icon talks to a hidden window of its own, a top-level
// one: "TaskbarCreated", which says that Explorer has restarted and forgotten
// every icon, is broadcast to top-level windows only.
#include "platform/tray_icon.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

namespace kvdl::platform {

namespace {

constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kIconId = 1;
constexpr wchar_t kWindowClass[] = L"kvdl notification area";

// The icon that is in the notification area now; the balloon belongs to it.
class WindowsTrayIcon;
WindowsTrayIcon* g_shown = nullptr;

// The image as an icon: an opaque colour bitmap over an all-showing mask.
HICON MakeIcon(const Image& image) {
  if (image.Empty()) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = image.Width();
  header.bV5Height = -image.Height();  // top-down rows, as the Image has them
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour =
      CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  const std::size_t count = static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Height());
  std::transform(image.Data(), image.Data() + count, pixels, [](std::uint32_t p) { return p | 0xFF000000u; });
  HBITMAP mask = CreateBitmap(image.Width(), image.Height(), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(colour);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

template <std::size_t N>
void CopyText(wchar_t (&field)[N], const std::wstring& text) {
  const std::wstring cut = CutToCharacters(text, N - 1);
  std::memcpy(field, cut.c_str(), (cut.size() + 1) * sizeof(wchar_t));
}

class WindowsTrayIcon : public TrayIcon {
 public:
  ~WindowsTrayIcon() override {
    *alive_ = false;
    Remove();
    if (window_ != nullptr) DestroyWindow(window_);
  }

  bool Add(const Image& icon, const std::wstring& tip, Callbacks callbacks) override {
    if (added_ || !MakeWindow()) return false;
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = MakeIcon(icon);
    tip_ = tip;
    callbacks_ = std::move(callbacks);
    added_ = true;
    g_shown = this;
    Show();
    return true;
  }

  void Remove() override {
    if (!added_) return;
    NOTIFYICONDATAW data = Data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
    embedded_ = false;
    if (g_shown == this) g_shown = nullptr;
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = nullptr;
  }

  bool Added() const override { return added_; }
  bool Embedded() const override { return embedded_; }

  // The balloon, handed to the notification area; nothing waits for it.
  bool ShowBalloon(const Notification& notification) {
    if (!embedded_) return false;
    NOTIFYICONDATAW data = Data();
    data.uFlags = NIF_INFO;
    CopyText(data.szInfoTitle, notification.title);
    CopyText(data.szInfo, notification.body);
    data.uTimeout = static_cast<UINT>(std::max(notification.timeoutMs, 0));
    data.dwInfoFlags = NIIF_INFO;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  }

 private:
  static UINT TaskbarCreated() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
  }

  NOTIFYICONDATAW Data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    return data;
  }

  // Puts the icon in the notification area: on Add, and again after
  // Explorer has restarted.
  void Show() {
    NOTIFYICONDATAW data = Data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = icon_;
    CopyText(data.szTip, CutToCharacters(tip_, kTrayTipLimit));
    // A notification area that kept the icon refuses to add it again.
    embedded_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  }

  bool MakeWindow() {
    if (window_ != nullptr) return true;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &WindowsTrayIcon::Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
    if (window_ == nullptr) return false;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Explorer may run at a lower integrity level than this program.
    ChangeWindowMessageFilterEx(window_, TaskbarCreated(), MSGFLT_ALLOW, nullptr);
    return true;
  }

  // The menu at the pointer. The window takes the foreground first and
  // gets a message after, or the menu would not close when the player
  // clicks elsewhere.
  void ShowMenu() {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    for (const MenuItem& item : TrayMenuItems()) {
      AppendMenuW(menu, item.command == 0 ? MF_SEPARATOR : MF_STRING, item.command, item.text.c_str());
    }
    POINT at{};
    GetCursorPos(&at);
    SetForegroundWindow(window_);
    // The icon may go while its menu is up (the download ends): the menu
    // then closes with its window, and its answer goes nowhere.
    const std::shared_ptr<bool> alive = alive_;
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
    DestroyMenu(menu);
    if (!*alive) return;
    PostMessageW(window_, WM_NULL, 0, 0);
    if (chosen != 0 && callbacks_.onMenuCommand) callbacks_.onMenuCommand(chosen);
  }

  void OnIconEvent(LPARAM event) {
    if (event == WM_LBUTTONDBLCLK && callbacks_.onDoubleClick) callbacks_.onDoubleClick();
    if (event == WM_RBUTTONUP) ShowMenu();
  }

  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WindowsTrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && msg == kIconMessage && wParam == kIconId) {
      self->OnIconEvent(lParam);
      return 0;
    }
    if (self != nullptr && msg == TaskbarCreated()) {
      if (self->added_) self->Show();
      return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
  }

  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  std::wstring tip_;
  Callbacks callbacks_;
  bool added_ = false;
  bool embedded_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<TrayIcon> MakeDesktopTrayIcon() { return std::make_unique<WindowsTrayIcon>(); }

bool ShowDesktopNotification(const std::string&, const Notification& notification) {
  return g_shown != nullptr && g_shown->ShowBalloon(notification);
}

}  // namespace kvdl::platform
