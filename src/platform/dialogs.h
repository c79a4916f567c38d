#pragma once
// Modal dialogs and menus owned by a window: message boxes, the about box,
// pop-up menus and the folder chooser. The program's own dialogs share a dark
// look matching the skin. Each runs a nested main loop, so timers keep firing
// and the window may end while one is up: then EndAll makes every open one
// answer as closed, and its caller must check that its window still stands
// before acting on the answer. Tests substitute a scripted implementation.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvdl::platform {

class Window;

// A button of a question dialog: the result it ends the dialog with.
struct DialogButton {
  int id = 0;
  std::wstring text;
};

struct MenuItem {
  unsigned command = 0;  // 0 marks a separator
  std::wstring text;     // "&" marks the mnemonic; "&&" is a literal "&"
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A message with an OK button; returns when it is dismissed.
  virtual void MessageBox(Window* owner, const std::wstring& text, const std::wstring& caption) = 0;
  // The product name and an OK button.
  virtual void AboutBox(Window* owner, const std::wstring& productName) = 0;
  // Shows the menu at the owner's top-left corner (without an owner: at the
  // pointer) and returns the chosen command, 0 when dismissed.
  virtual unsigned TrackPopupMenu(Window* owner, const std::vector<MenuItem>& items) = 0;
  // Lines of text above a row of buttons; returns the chosen button's id,
  // `cancelId` when the dialog is closed without one.
  // Implementations without dialogs answer as if it was closed.
  virtual int Ask(Window* owner, const std::vector<std::wstring>& lines, const std::vector<DialogButton>& buttons,
                  int defaultId, int cancelId) {
    (void)owner, (void)lines, (void)buttons, (void)defaultId;
    return cancelId;
  }
  // A folder chosen by the user, starting in `start`; nothing when cancelled.
  // Implementations without a chooser answer as if it was cancelled.
  virtual std::optional<std::wstring> ChooseFolder(Window* owner, const std::wstring& title,
                                                   const std::wstring& start) {
    (void)owner, (void)title, (void)start;
    return std::nullopt;
  }
  // The window they belong to has ended: every open dialog and menu ends,
  // answering as closed (cancel, no command, no folder), and every later one
  // answers so at once, so no nested loop outlives the program's window.
  virtual void EndAll() {}
};

std::unique_ptr<Dialogs> MakeSystemDialogs();

}  // namespace kvdl::platform
