#pragma once
// The small window shown near the top right of the screen while the main
// window is minimised to the notification area: the download speed over a
// progress fill, or a short status text, and a right-click menu to pause,
// resume, show the main window, hide itself or close the program.
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/image.h"
#include "platform/text.h"
#include "platform/window.h"

namespace kvdl {

// What the floating window needs from the main window. The main window
// implements it; the floating window never reaches the workflow otherwise.
class FloatOwner {
 public:
  virtual ~FloatOwner() = default;
  // The main window has ended, is closing or has completed: no command of
  // the floating window acts any more (its menu may return after that).
  virtual bool Ended() const = 0;
  // The main window's page (PAGE_*).
  virtual int FloatPage() const = 0;
  // Whether the download task exists; the engine is asked about pausing only then.
  virtual bool HasTask() const = 0;
  virtual bool IsTaskPaused() const = 0;
  // The main window's text font, which the floating window draws in.
  virtual const platform::Font& FloatFont() const = 0;
  // Pause or resume the task when it exists, send the event report and turn
  // the main window's Pause/Resume button; both run even without a task.
  virtual void PauseFromFloat() = 0;
  virtual void ResumeFromFloat() = 0;
  // Shows the main window if hidden and clears its tray-icon flag.
  virtual void ShowFromFloat() = 0;
  // Close without a task: the main window closes.
  virtual void CloseMainWindow() = 0;
  // Close with a task: the stop prompt; Cancel changes nothing.
  virtual void StopPromptFromFloat() = 0;
};

class CFloatWnd : public platform::Window {
 public:
  // Menu command numbers.
  static constexpr unsigned ID_PAUSE = 32771;
  static constexpr unsigned ID_CLOSE = 32773;
  static constexpr unsigned ID_RESUME = 32775;
  static constexpr unsigned ID_HIDE = 32776;
  static constexpr unsigned ID_SHOW = 32777;

  static constexpr platform::Color kStatusTextColour = platform::Rgb(255, 255, 245);
  static constexpr platform::Color kSpeedTextColour = platform::Rgb(255, 255, 255);
  // The text box, client coordinates.
  static constexpr platform::Rect kTextBox{35, 0, 135, 35};
  static constexpr const wchar_t* kTitle = L"Download progress";

  // `backend` comes from the main window's backend (CreateTopLevel);
  // `dialogs` shows the right-click menu. Neither owner nor dialogs is owned.
  CFloatWnd(FloatOwner& owner, platform::Dialogs& dialogs, std::unique_ptr<platform::WindowBackend> backend);
  ~CFloatWnd() override;

  // Loads the images, places and shapes the window (hidden). False when the
  // window could not be created.
  bool OnInitDialog();

  // The program's own close (completion, the Close command): the close
  // message, then the window's end, which frees its drawing resources. The
  // object stays usable as a closed window.
  void CloseWindow();

  void ShowFloatText(const std::wstring& text);
  void ShowFloatProgress(std::uint64_t bytesPerSecond, float progress);

  // The placement on a screen of the given size: (0.7 W, 0.15 H), truncated.
  static platform::Point Placement(platform::Point screen);
  // Width of the progress fill for a percentage: 32 + p * 103 / 100,
  // truncated, exactly 135 at 100.
  static int FillWidth(float progress);
  // The right-click menu for the owner's page and task state.
  std::vector<platform::MenuItem> MenuItems() const;

  // The menu commands.
  void OnPause();
  void OnResume();
  void OnShow();
  void OnHide();
  void OnCloseCommand();

  // The back image every drawing is composed in (empty after close).
  const platform::Image& BackImage() const { return back_; }

 protected:
  platform::LRESULT HandleMessage(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) override;

 private:
  void OnRButtonUp();
  void OnDoubleClick();
  void PresentBack();
  void DispatchCommand(unsigned command);

  FloatOwner& m_pMain;
  platform::Dialogs& dialogs_;
  platform::Image m_bmFloatBack;
  platform::Image m_bmFloatFill;
  platform::Image back_;
};

}  // namespace kvdl
