// The dialogs on Win32: the program's prompts and messages as one modal
// dialog made in memory (lines of text above a row of buttons, in the dark
// look of the skin), menus through TrackPopupMenuEx and the folder chooser
// through the system's IFileOpenDialog. Each runs the system's modal loop,
// which dispatches the thread's messages, so timers and posted messages keep
// arriving while one is up.
#include <algorithm>
#include <functional>
#include <list>

#include "platform/dialogs.h"
#include "platform/window.h"
#include "platform/windows/win32.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

// The skin's colours for the dialogs' background and text.
constexpr COLORREF kDarkBackground = RGB(0x1e, 0x1f, 0x24);
constexpr COLORREF kLightText = RGB(0xff, 0xff, 0xfd);
constexpr int kMargin = 18;
constexpr int kLineGap = 10;
constexpr int kButtonHeight = 26;
constexpr int kButtonMinWidth = 80;
constexpr int kButtonGap = 8;

HWND HandleOf(Window* owner) {
  if (owner == nullptr || !owner->IsCreated()) return nullptr;
  return static_cast<HWND>(owner->Backend().NativeHandle());
}

// What one prompt shows and how it answers.
struct Prompt {
  std::wstring caption;
  std::vector<std::wstring> lines;
  std::vector<DialogButton> buttons;
  int defaultId = 0;
  int cancelId = 0;
  HFONT font = nullptr;
  HBRUSH background = nullptr;
  HWND window = nullptr;  // while it runs
};

bool HasButton(const Prompt& prompt, int id) {
  return std::any_of(prompt.buttons.begin(), prompt.buttons.end(),
                     [id](const DialogButton& b) { return b.id == id; });
}

SIZE TextExtent(HDC dc, const std::wstring& text) {
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

// Lays the prompt out in pixels of the message font, then sizes and centres
// the dialog on the screen.
void BuildPrompt(HWND dialog, Prompt& prompt) {
  SetWindowTextW(dialog, prompt.caption.c_str());
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, prompt.font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  int width = 0;
  for (const std::wstring& line : prompt.lines) width = std::max<int>(width, TextExtent(dc, line).cx);
  std::vector<int> buttonWidths;
  int buttonsWidth = 0;
  for (const DialogButton& button : prompt.buttons) {
    // The mnemonic's "&" takes no room.
    std::wstring shown = button.text;
    shown.erase(std::remove(shown.begin(), shown.end(), L'&'), shown.end());
    buttonWidths.push_back(std::max<int>(kButtonMinWidth, TextExtent(dc, shown).cx + 24));
    buttonsWidth += buttonWidths.back() + (buttonWidths.size() > 1 ? kButtonGap : 0);
  }
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  width = std::max(width, buttonsWidth);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  int y = kMargin;
  for (const std::wstring& line : prompt.lines) {
    HWND label = CreateWindowExW(0, L"STATIC", line.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX,
                                 kMargin, y, width, metrics.tmHeight, dialog, nullptr, instance, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(prompt.font), FALSE);
    y += metrics.tmHeight + kLineGap;
  }
  y += kLineGap;
  // The buttons in a row at the right, as GTK's dialogs place them.
  int x = kMargin + width - buttonsWidth;
  for (size_t i = 0; i < prompt.buttons.size(); ++i) {
    const DialogButton& button = prompt.buttons[i];
    const bool isDefault = button.id == prompt.defaultId;
    HWND control = CreateWindowExW(0, L"BUTTON", button.text.c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                   x, y, buttonWidths[i], kButtonHeight, dialog,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(button.id)), instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(prompt.font), FALSE);
    if (isDefault) {
      SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(button.id), 0);
      SetFocus(control);
    }
    x += buttonWidths[i] + kButtonGap;
  }
  RECT frame{0, 0, kMargin + width + kMargin, y + kButtonHeight + kMargin};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  // Centred and kept above other windows, as on Linux.
  SetWindowPos(dialog, HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2,
               w, h, 0);
}

INT_PTR CALLBACK PromptProcedure(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* prompt = reinterpret_cast<Prompt*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      reinterpret_cast<Prompt*>(lParam)->window = dialog;
      BuildPrompt(dialog, *reinterpret_cast<Prompt*>(lParam));
      return FALSE;  // the focus is set already
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (!prompt) return FALSE;
      SetTextColor(reinterpret_cast<HDC>(wParam), kLightText);
      SetBkColor(reinterpret_cast<HDC>(wParam), kDarkBackground);
      return reinterpret_cast<INT_PTR>(prompt->background);
    case WM_COMMAND: {
      if (!prompt) return FALSE;
      const int id = LOWORD(wParam);
      // Escape and the close box send IDCANCEL without a control: a close.
      const bool fromButton = lParam != 0;
      if (fromButton && HasButton(*prompt, id)) {
        EndDialog(dialog, id);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, prompt->cancelId);
      } else if (HasButton(*prompt, id)) {
        EndDialog(dialog, id);  // Enter: the default button
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// An empty modal dialog with a caption; the prompt adds its controls.
std::vector<DWORD> PromptTemplate() {
  std::vector<DWORD> words(8, 0);  // DWORD-aligned, as the system requires
  auto* dialog = reinterpret_cast<DLGTEMPLATE*>(words.data());
  dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  // No items, menu, class or title follow: the zero words after it say so.
  return words;
}

class Win32Dialogs : public Dialogs {
 public:
  Win32Dialogs() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    background_ = CreateSolidBrush(kDarkBackground);
  }
  ~Win32Dialogs() override {
    if (menuOwner_) DestroyWindow(menuOwner_);
    DeleteObject(font_);
    DeleteObject(background_);
  }

  void EndAll() override {
    ended_ = true;
    // Each end only asks its loop to leave; the loops return as the stack unwinds.
    const std::list<std::function<void()>> open = open_;
    for (const auto& end : open) end();
  }

  void MessageBox(Window* owner, const std::wstring& text, const std::wstring& caption) override {
    Run(owner, caption, kvdl::SplitList(text, L'\n'), {{IDOK, L"OK"}}, IDOK, IDCANCEL);
  }

  void AboutBox(Window* owner, const std::wstring& productName) override {
    Run(owner, L"About " + productName,
        {productName, L"Game client downloader", L"Version " + kvdl::FromUtf8(KVDL_VERSION)}, {{IDOK, L"&OK"}}, IDOK,
        IDCANCEL);
  }

  int Ask(Window* owner, const std::vector<std::wstring>& lines, const std::vector<DialogButton>& buttons,
          int defaultId, int cancelId) override {
    // The owner's title names the program, as a message box's caption does.
    std::wstring caption;
    if (HWND parent = HandleOf(owner)) {
      wchar_t title[256] = {};
      GetWindowTextW(parent, title, 256);
      caption = title;
    }
    return Run(owner, caption, lines, buttons, defaultId, cancelId);
  }

  unsigned TrackPopupMenu(Window* owner, const std::vector<MenuItem>& items) override {
    if (ended_) return 0;
    HMENU menu = CreatePopupMenu();
    for (const MenuItem& item : items)
      AppendMenuW(menu, item.command == 0 ? MF_SEPARATOR : MF_STRING, item.command, item.text.c_str());
    HWND parent = HandleOf(owner);
    POINT at{};
    if (parent) {
      RECT frame;
      GetWindowRect(parent, &frame);
      at = {frame.left, frame.top};
    } else {
      GetCursorPos(&at);
      parent = MenuOwner();
    }
    // Without the foreground the menu would not close on a click elsewhere.
    SetForegroundWindow(parent);
    unsigned chosen = 0;
    {
      const OpenLoop open(*this, [] { EndMenu(); });
      chosen = static_cast<unsigned>(::TrackPopupMenuEx(
          menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, parent,
          nullptr));
    }
    // Lets the menu's owner leave the foreground state the menu needed.
    PostMessageW(parent, WM_NULL, 0, 0);
    DestroyMenu(menu);
    return ended_ ? 0 : chosen;
  }

  std::optional<std::wstring> ChooseFolder(Window* owner, const std::wstring& title,
                                           const std::wstring& start) override {
    if (ended_) return std::nullopt;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<std::wstring> chosen;
    IFileOpenDialog* chooser = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   reinterpret_cast<void**>(&chooser)))) {
      FILEOPENDIALOGOPTIONS options = 0;
      chooser->GetOptions(&options);
      // A folder with a path: a library or a remote place cannot hold the files.
      chooser->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
      chooser->SetTitle(title.c_str());
      IShellItem* folder = nullptr;
      if (!start.empty() &&
          SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&folder)))) {
        chooser->SetFolder(folder);
        folder->Release();
      }
      HRESULT shown = E_ABORT;
      {
        // Closing a running chooser ends its run without an answer.
        const OpenLoop open(*this, [chooser] { chooser->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED)); });
        shown = chooser->Show(HandleOf(owner));
      }
      IShellItem* result = nullptr;
      if (shown == S_OK && !ended_ && SUCCEEDED(chooser->GetResult(&result))) {
        wchar_t* path = nullptr;
        if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          chosen = std::wstring(path);
          CoTaskMemFree(path);
        }
        result->Release();
      }
      chooser->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
  }

 private:
  // An open dialog or menu: how to end it stays listed while it runs.
  class OpenLoop {
   public:
    OpenLoop(Win32Dialogs& dialogs, std::function<void()> end)
        : dialogs_(dialogs), at_(dialogs.open_.insert(dialogs.open_.end(), std::move(end))) {}
    ~OpenLoop() { dialogs_.open_.erase(at_); }
    OpenLoop(const OpenLoop&) = delete;
    OpenLoop& operator=(const OpenLoop&) = delete;

   private:
    Win32Dialogs& dialogs_;
    std::list<std::function<void()>>::iterator at_;
  };

  // Runs one prompt's modal loop; EndAll answers it as closed.
  int Run(Window* owner, const std::wstring& caption, const std::vector<std::wstring>& lines,
          const std::vector<DialogButton>& buttons, int defaultId, int cancelId) {
    if (ended_) return cancelId;
    Prompt prompt{caption, lines, buttons, defaultId, cancelId, font_, background_, nullptr};
    const std::vector<DWORD> form = PromptTemplate();
    const OpenLoop open(*this, [&prompt] {
      if (prompt.window) EndDialog(prompt.window, prompt.cancelId);
    });
    const INT_PTR response =
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(form.data()),
                                HandleOf(owner), PromptProcedure, reinterpret_cast<LPARAM>(&prompt));
    if (ended_ || response <= 0) return cancelId;
    return HasButton(prompt, static_cast<int>(response)) ? static_cast<int>(response) : cancelId;
  }

  // A hidden window that owns a menu shown without a window of ours.
  HWND MenuOwner() {
    if (!menuOwner_)
      menuOwner_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    return menuOwner_;
  }

  HFONT font_ = nullptr;
  HBRUSH background_ = nullptr;
  HWND menuOwner_ = nullptr;
  std::list<std::function<void()>> open_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Dialogs> MakeSystemDialogs() { return std::make_unique<Win32Dialogs>(); }

}  // namespace kvdl::platform
