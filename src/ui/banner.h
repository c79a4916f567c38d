#pragma once
// The banner: a web page shown inside the skin at the banner rectangle. The
// page is loaded, and loaded once more when that first load has finished
// (the second load is the one the user keeps); later loads, also those
// started by clicks inside the page, change nothing. The load runs inside
// the web view without blocking the window thread.
#include <memory>
#include <string>

#include "config/downloader_config.h"
#include "platform/web_view.h"
#include "platform/window.h"

namespace kvdl {

class Banner {
 public:
  // Null unless IfUseBanner.bool is exactly "yes"; otherwise a view made by
  // `makeView`, shown in `window` at `rect` and loading navUrl.url (also the
  // text "None", unchanged, when the page sets no address).
  static std::unique_ptr<Banner> Show(platform::Window& window, const DownloaderConfig& config,
                                      const platform::Rect& rect, const platform::WebViewFactory& makeView);
  // Takes the view out of the window and ends it.
  ~Banner();
  Banner(const Banner&) = delete;
  Banner& operator=(const Banner&) = delete;

  // 0 until the first load has finished, then 1 for good.
  int m_nNavigateCompletes = 0;

 private:
  Banner(platform::Window& window, std::unique_ptr<platform::WebView> view, std::string url);
  void OnNavigateComplete();

  platform::Window& window_;
  std::unique_ptr<platform::WebView> view_;
  const std::string url_;
};

}  // namespace kvdl
