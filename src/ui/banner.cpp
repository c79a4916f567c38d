/*
 * Sets the banner up in two stages: Show only checks the setting and stores its arguments, and
 * Start makes the view, hooks its load-finished handler, places it and loads the address. That
 * handler then loads the same address a second time.
 */
#include "ui/banner.h"

#include "util/log_text.h"
#include "util/text.h"
#include "util/web_address.h"

namespace kvdl {

std::unique_ptr<Banner> Banner::Show(platform::Window& window, const DownloaderConfig& config,
                                     const platform::Rect& rect, platform::WebViewFactory makeView) {
  if (!IsYes(config.IfUseBanner.bool_) || !makeView) return nullptr;
  return std::unique_ptr<Banner>(new Banner(window, rect, std::move(makeView), ToUtf8(config.navUrl.url)));
}

Banner::Banner(platform::Window& window, const platform::Rect& rect, platform::WebViewFactory makeView,
               std::string url)
    : window_(window), rect_(rect), makeView_(std::move(makeView)), url_(std::move(url)) {}

void Banner::Start() {
  if (started_) return;
  started_ = true;
  view_ = makeView_();
  if (!view_) return;
  view_->SetLoadFinishedHandler([this] { OnNavigateComplete(); });
  window_.PlaceChildView(*view_, rect_);
  // The page's address could name a local file, whose scripts would run
  // inside the window: only web pages are loaded.
  if (!IsWebAddress(url_)) {
    Log({"banner: not loading ", url_, ": not an http(s) address"});
    return;
  }
  view_->Load(url_);
}

Banner::~Banner() {
  if (!view_) return;
  // The handler captures this object, so it is cleared before the view goes.
  view_->SetLoadFinishedHandler(nullptr);
  window_.RemoveChildView(*view_);
}

void Banner::OnNavigateComplete() {
  if (m_nNavigateCompletes != 0) return;
  // Counted before the second Load, so the notice that load ends with finds 1 and cannot start a
  // third.
  m_nNavigateCompletes = 1;
  view_->Load(url_);
}

}  // namespace kvdl
