#pragma once
// A web page shown inside a window (the banner): no border, no scroll bars,
// no context menu, keyboard input reaching the page. Pages that ask for a
// new window open in the user's browser instead. A page that fails to load
// shows the engine's own error page. Cookies and caches are kept per user
// under the XDG data and cache folders. Place it with Window::PlaceChildView.
#include <functional>
#include <memory>
#include <string>

#include "platform/window_backend.h"

namespace kvdl::platform {

class WebView : public ChildView {
 public:
  // Starts loading `url` (UTF-8) in place of the current page; returns at once.
  virtual void Load(const std::string& url) = 0;
  // Called on the window thread whenever a page load has finished, also
  // one that failed or that a click inside the page started.
  virtual void SetLoadFinishedHandler(std::function<void()> handler) = 0;
};

using WebViewFactory = std::function<std::unique_ptr<WebView>()>;

// The system's web view, or null when it cannot be made (the reason on
// standard error): the banner area then shows the skin.
// Linux: WebKitGTK, null before InitWindowing succeeded or when the web
// view's module (linux/web_view_module.h) cannot be loaded; its data lives in
// $XDG_DATA_HOME/kvdl/web/ and $XDG_CACHE_HOME/kvdl/web/.
// Windows: the system's web browser control in a container of our own, on
// the window thread, which must have made the window first.
std::unique_ptr<WebView> MakeSystemWebView();

}  // namespace kvdl::platform
