#pragma once
// The program's icon in the desktop's notification area and the desktop
// notification shown beside it. Both do nothing, and fail nothing, on a
// desktop without a notification area or notification service.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/image.h"

namespace kvdl::platform {

// How much text the notification area keeps, in characters.
inline constexpr std::size_t kTrayTipLimit = 127;
inline constexpr std::size_t kNotificationBodyLimit = 255;
inline constexpr std::size_t kNotificationTitleLimit = 63;

// The first `limit` characters of `text` (never half a character).
std::wstring CutToCharacters(const std::wstring& text, std::size_t limit);

// The icon's menu: "Close" is the dialog's cancel command, "Show" brings the
// main window back.
inline constexpr unsigned kTrayCloseCommand = 2;
inline constexpr unsigned kTrayShowCommand = 45575;
std::vector<MenuItem> TrayMenuItems();

class TrayIcon {
 public:
  // Events arrive on the main loop thread. Where the desktop draws the
  // menu itself there is no right click: the chosen item arrives as
  // onMenuCommand, and the icon's activation as the "Show" command. onMenuCommand may run inside the desktop's request, so
  // it should post rather than act.
  struct Callbacks {
    std::function<void()> onDoubleClick;
    std::function<void()> onRightClick;
    std::function<void(unsigned command)> onMenuCommand;
  };

  virtual ~TrayIcon() = default;
  // Puts the icon in the notification area; the tip is cut to kTrayTipLimit.
  // False when the icon is there already (as the notification area refuses
  // a second copy).
  virtual bool Add(const Image& icon, const std::wstring& tip, Callbacks callbacks) = 0;
  // Takes the icon away; nothing when it is not there.
  virtual void Remove() = 0;
  virtual bool Added() const = 0;
  // Whether a notification area shows the icon now (false without one).
  virtual bool Embedded() const = 0;
};

// The icon in the notification area the desktop runs now, in the protocol
// that area speaks.
std::unique_ptr<TrayIcon> MakeDesktopTrayIcon();

struct Notification {
  std::wstring title;  // cut to kNotificationTitleLimit
  std::wstring body;   // cut to kNotificationBodyLimit
  int timeoutMs = 5000;
  Image icon;
};

// Sends a desktop notification without waiting for the notification
// service: the answer (or its absence) is never waited for, so a service
// that hangs cannot freeze the caller. False when there is nothing to send
// it to.
bool ShowDesktopNotification(const std::string& appName, const Notification& notification);

}  // namespace kvdl::platform
