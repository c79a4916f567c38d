// One-time skin set-up: fonts, images, rectangles and the window's outline.
#include <algorithm>

#include "platform/resources.h"
#include "ui/skinned_window.h"
#include "ui/window_shape.h"
#include "util/text.h"

namespace kvdl {

namespace {

// Positions and boxes come from the page: clamped when read, so that no sum
// of them overflows and no loop over a box runs for billions of pixels.
constexpr int kMaxCoordinate = 32767;

int PageCoordinate(const std::wstring& text) {
  return std::clamp(LenientInt32(text), -kMaxCoordinate, kMaxCoordinate);
}

// The image's rectangle when its top-left corner is at (x, y).
Rect PlaceImage(const Image& image, int x, int y) { return {x, y, x + image.Width(), y + image.Height()}; }

Rect PlaceImage(const Image& image, const DownloaderConfig::Point& pos) {
  return PlaceImage(image, PageCoordinate(pos.posx), PageCoordinate(pos.posy));
}

}  // namespace

SkinnedWindow::SkinnedWindow(std::unique_ptr<platform::WindowBackend> backend)
    : platform::Window(std::move(backend)), m_hLinkCursor(platform::LoadCursorResource(IDC_LINK)) {}

Rect SkinnedWindow::ParseBox(const std::wstring& text) {
  const std::vector<std::wstring> fields = SplitList(text, L':');
  auto field = [&](std::size_t i) { return i < fields.size() ? PageCoordinate(fields[i]) : 0; };
  Rect box;
  box.top = field(0);
  box.left = field(1);
  box.bottom = field(2);
  box.right = field(3);
  return box;
}

void SkinnedWindow::PlaceBanner(const Rect&, bool) {}

Rect SkinnedWindow::TermsLinkBox(const Rect& term, int agreementWidth) {
  // The link follows the agreement text at a fixed offset, unless the text
  // as drawn is wider than that offset: then the link would cover its end.
  const int offset = agreementWidth > kTermsLinkOffset ? agreementWidth : kTermsLinkOffset;
  return {term.left + offset, term.top, term.right + 80, term.bottom};
}

void SkinnedWindow::SetUpSkin() {
  if (!m_pConfig) return;
  const DownloaderConfig& cfg = *m_pConfig;

  m_rcClientName = ParseBox(cfg.clientNamePos.pos);
  m_rcHelp = ParseBox(cfg.helpPos.pos);
  m_rcTerm = ParseBox(cfg.termPos.pos);
  m_rcClientDl = ParseBox(cfg.clientDlPos.pos);
  m_rcDlStatus = ParseBox(cfg.dlStatusPos.pos);

  m_fontText = platform::Font("Arial", 14, false, false);
  m_fontStatus = platform::Font("Arial", 14, false, false);
  m_fontLink = platform::Font("Arial", 13, true, true);

  m_bmBackground = platform::LoadBitmapResource(IDB_BACKGROUND);
  m_rcBackground = PlaceImage(m_bmBackground, 0, 0);

  m_bmProgressFrame = platform::LoadBitmapResource(IDB_PROGRESS_FRAME);
  const int barX = PageCoordinate(cfg.loadingbarPos.posx);
  const int barY = PageCoordinate(cfg.loadingbarPos.posy);
  // The frame sits one pixel up and left so the fill lies exactly inside it.
  m_rcProgressFrame = PlaceImage(m_bmProgressFrame, barX - 1, barY - 1);
  m_bmProgressFill = platform::LoadBitmapResource(IDB_PROGRESS_FILL);
  m_rcProgressFill = PlaceImage(m_bmProgressFill, barX, barY);

  ShapeWindowFromBitmap(*this, m_bmBackground);

  if (IsYes(cfg.IfUseBanner.bool_)) {
    m_bmBanner = platform::LoadBitmapResource(IDB_BANNER);
    m_rcBanner = PlaceImage(m_bmBanner, cfg.bannerPos);
    m_rcBannerControl = m_rcBanner;
    PlaceBanner(m_rcBannerControl, true);
  } else {
    m_rcBannerControl = {};
    PlaceBanner(m_rcBannerControl, false);
  }

  struct Button {
    Image& normal;
    int normalId;
    Image* hot;
    int hotId;
    Rect& rect;
    const DownloaderConfig::Point& pos;
  };
  const Button buttons[] = {
      {m_bmBrowse, IDB_BROWSE, &m_bmBrowseHot, IDB_BROWSE_HOT, m_rcBrowse, cfg.browsePos},
      {m_bmCancel, IDB_CANCEL, &m_bmCancelHot, IDB_CANCEL_HOT, m_rcCancel, cfg.cancelPos},
      {m_bmNext, IDB_NEXT, &m_bmNextHot, IDB_NEXT_HOT, m_rcNext, cfg.nextPos},
      {m_bmStop, IDB_STOP, &m_bmStopHot, IDB_STOP_HOT, m_rcStop, cfg.stopPos},
      {m_bmMinimize, IDB_MINIMIZE, &m_bmMinimizeHot, IDB_MINIMIZE_HOT, m_rcMinimize, cfg.miniPos},
      {m_bmStrip, IDB_STRIP, nullptr, 0, m_rcStrip, cfg.bFormPos},
      {m_bmClose, IDB_CLOSE, &m_bmCloseHot, IDB_CLOSE_HOT, m_rcClose, cfg.closePos},
  };
  for (const Button& b : buttons) {
    b.normal = platform::LoadBitmapResource(b.normalId);
    if (b.hot) *b.hot = platform::LoadBitmapResource(b.hotId);
    b.rect = PlaceImage(b.normal, b.pos);
  }
  // The Pause and Resume faces share one place, sized by the Resume face.
  m_bmPause = platform::LoadBitmapResource(IDB_PAUSE);
  m_bmPauseHot = platform::LoadBitmapResource(IDB_PAUSE_HOT);
  m_bmResume = platform::LoadBitmapResource(IDB_RESUME);
  m_bmResumeHot = platform::LoadBitmapResource(IDB_RESUME_HOT);
  m_rcPauseResume = PlaceImage(m_bmResume, cfg.resumePos);

  m_rcTermsLink = TermsLinkBox(m_rcTerm, platform::TextWidth(m_fontText, kAgreementText));
  m_rcPathText = m_rcStrip;
  m_rcPathText.left += 10;
}

}  // namespace kvdl
