#pragma once
// The banner: a web page shown inside the skin at the banner rectangle. The
// page is loaded, and loaded once more when that first load has finished
// (the second load is the one the user keeps); later loads, also those
// started by clicks inside the page, change nothing. The load runs inside
// the web view without blocking the window thread.
//
// The view is made only at Start(), which the window calls once its first
// page is on screen: making the first view starts the web engine (its
// settings, a probe of the display's GL, the page's process), about half a
// second on a loaded machine, which would otherwise hold back the window.
#include <memory>
#include <string>

#include "config/downloader_config.h"
#include "platform/web_view.h"
#include "platform/window.h"

namespace kvdl {

class Banner {
 public:
  // Null unless IfUseBanner.bool is exactly "yes"; otherwise the banner for
  // `window` at `rect`, whose view (made by `makeView`) will load navUrl.url
  // when it is an http(s) address, and stay empty otherwise.
  static std::unique_ptr<Banner> Show(platform::Window& window, const DownloaderConfig& config,
                                      const platform::Rect& rect, platform::WebViewFactory makeView);
  // Makes the view, shows it at the rectangle and starts the first load;
  // later calls do nothing. Without a view (no display) nothing shows.
  void Start();
  bool Started() const { return started_; }
  // Takes the view out of the window and ends it.
  ~Banner();
  Banner(const Banner&) = delete;
  Banner& operator=(const Banner&) = delete;

  // 0 until the first load has finished, then 1 for good.
  int m_nNavigateCompletes = 0;

 private:
  Banner(platform::Window& window, const platform::Rect& rect, platform::WebViewFactory makeView, std::string url);
  void OnNavigateComplete();

  platform::Window& window_;
  const platform::Rect rect_;
  platform::WebViewFactory makeView_;
  const std::string url_;
  bool started_ = false;
  std::unique_ptr<platform::WebView> view_;
};

}  // namespace kvdl
