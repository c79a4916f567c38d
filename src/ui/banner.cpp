#include "ui/banner.h"

#include "util/text.h"

namespace kvdl {

std::unique_ptr<Banner> Banner::Show(platform::Window& window, const DownloaderConfig& config,
                                     const platform::Rect& rect, const platform::WebViewFactory& makeView) {
  if (!IsYes(config.IfUseBanner.bool_) || !makeView) return nullptr;
  std::unique_ptr<platform::WebView> view = makeView();
  if (!view) return nullptr;
  std::unique_ptr<Banner> banner(new Banner(window, std::move(view), ToUtf8(config.navUrl.url)));
  window.PlaceChildView(*banner->view_, rect);
  banner->view_->Load(banner->url_);
  return banner;
}

Banner::Banner(platform::Window& window, std::unique_ptr<platform::WebView> view, std::string url)
    : window_(window), view_(std::move(view)), url_(std::move(url)) {
  view_->SetLoadFinishedHandler([this] { OnNavigateComplete(); });
}

Banner::~Banner() {
  view_->SetLoadFinishedHandler(nullptr);
  window_.RemoveChildView(*view_);
}

void Banner::OnNavigateComplete() {
  if (m_nNavigateCompletes != 0) return;
  m_nNavigateCompletes = 1;
  view_->Load(url_);
}

}  // namespace kvdl
