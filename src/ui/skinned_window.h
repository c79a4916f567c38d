#pragma once
// The skinned main window's look: images, fonts and rectangles placed by the
// settings record, the window's outline cut from the background, the
// off-screen composition every drawing goes through, and hover feedback.
// The main window derives from it and adds the workflow.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/downloader_config.h"
#include "platform/image.h"
#include "platform/region.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/window.h"
#include "ui/skin_constants.h"

namespace kvdl {

using platform::Image;
using platform::Rect;

// The painted controls and texts by name: the ids of the accessible items,
// and what a key or a screen reader presses.
enum class Control : unsigned {
  kNone = 0,
  kMinimize,
  kClose,
  kHelp,
  kTerms,
  kBrowse,
  kCancel,
  kNext,
  kPauseResume,
  kStop,
  kAppName,
  kAgreement,
  kFolder,
  kClientLine,
  kStatusLine,
  kProgress,
};

class SkinnedWindow : public platform::Window {
 public:
  explicit SkinnedWindow(std::unique_ptr<platform::WindowBackend> backend = nullptr);

  // One-time set-up from *m_pConfig, after the window has its configured size.
  void SetUpSkin();
  // "top:left:bottom:right"; missing or non-numeric fields read as 0.
  static Rect ParseBox(const std::wstring& text);
  // The agreement sentence drawn in m_rcTerm, followed by the terms link.
  static constexpr const wchar_t* kAgreementText = L"By Installing I agree to the ";
  static constexpr int kTermsLinkOffset = 131;
  // The terms link's box after the agreement box `term` whose text is
  // `agreementWidth` pixels wide in the text font.
  static Rect TermsLinkBox(const Rect& term, int agreementWidth);

  void ComposeWindow();
  void PresentComposition();
  void DrawElement(const Image& image, const Rect& rect);
  void DrawProgressFill(const Image& image, const Rect& rect);
  void DrawTextBox(const Image& backdrop, const platform::Font& font, platform::Color colour,
                   const std::wstring& text, const Rect& box);
  void DrawSetupPage();
  void DrawDownloadPage();
  void UpdateHover();

  // What the shown page offers, in reading order (top to bottom, then left
  // to right): its buttons and links (those that do nothing on this page
  // are not enabled), the progress bar with its percentage, and the texts
  // on screen (the folder box, the name, the agreement, the status lines).
  std::vector<platform::AccessibleItem> PageControls() const;
  // The keyboard focus: Tab moves it over the page's pressable controls
  // (backwards with Shift), with a ring around the focused one. None until
  // the first Tab and again on every new page.
  void MoveFocus(bool backwards);
  Control FocusedControl() const;
  // Does what a press on the control does on the shown page; nothing for a
  // control that is not pressable there. The main window gives the commands.
  virtual void PressControl(Control control);

  // The only way m_nPage changes outside tests. Pages only move forward:
  // a request for an earlier page is refused (false) and changes nothing.
  bool SetPage(int page);

  // Settings record the skin is placed by; not owned (the main window owns it).
  DownloaderConfig* m_pConfig = nullptr;
  // The command-line text; when not empty, the initial download folder.
  std::wstring m_strCommandLine;
  std::wstring m_strSaveFolder;

  platform::Font m_fontText;
  platform::Font m_fontStatus;
  platform::Font m_fontLink;

  Image m_bmBackground, m_bmProgressFrame, m_bmProgressFill, m_bmBanner;
  Image m_bmBrowse, m_bmBrowseHot, m_bmCancel, m_bmCancelHot, m_bmNext, m_bmNextHot;
  Image m_bmStop, m_bmStopHot, m_bmPause, m_bmPauseHot, m_bmResume, m_bmResumeHot;
  Image m_bmMinimize, m_bmMinimizeHot, m_bmClose, m_bmCloseHot, m_bmStrip;

  Rect m_rcBackground, m_rcProgressFrame, m_rcProgressFill, m_rcBanner;
  Rect m_rcBrowse, m_rcCancel, m_rcNext, m_rcStop, m_rcPauseResume, m_rcMinimize, m_rcClose, m_rcStrip;
  Rect m_rcClientName, m_rcHelp, m_rcTerm, m_rcClientDl, m_rcDlStatus, m_rcTermsLink, m_rcPathText;
  // Where the banner control sits: m_rcBanner when the banner is used, else empty at (0, 0).
  Rect m_rcBannerControl;

  platform::Cursor m_hLinkCursor;

  // The off-screen composition and the client rectangle it was made for.
  std::unique_ptr<Image> m_pCompositionBitmap;
  Rect m_rcClient;

  // Written only through SetPage.
  int m_nPage = PAGE_NONE;
  int m_nPauseButton = PAUSE_NORMAL;
  float m_fProgress = 0.0f;
  bool m_bCloseHot = false, m_bMinimizeHot = false, m_bBrowseHot = false, m_bCancelHot = false,
       m_bNextHot = false, m_bStopHot = false;
  bool m_bTrackingMouse = false;

 protected:
  // Mouse moves and leaves drive the hover feedback; WM_PAINT presents.
  // Overrides handle their own messages and pass the rest here.
  platform::LRESULT HandleMessage(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) override;

  // Called by SetUpSkin once the banner's place is known: `placement` is
  // m_rcBannerControl; `enabled` tells whether the banner is used at all.
  virtual void PlaceBanner(const Rect& placement, bool enabled);

 private:
  // Which text box holds which text now: DrawTextBox records, an element
  // drawn over a box forgets it.
  void RecordText(const Rect& box, const std::wstring& text);
  void ForgetTextsUnder(const Rect& rect);
  Control TextControl(const Rect& box) const;
  std::vector<std::pair<Rect, std::wstring>> shownTexts_;
  Control focused_ = Control::kNone;

  // Draws the hot or normal image when the pointer's being inside changed.
  void UpdateButton(bool inside, bool& hot, const Image& hotImage, const Image& normalImage, const Rect& rect);
  void UpdatePauseResume(bool inside);
  void DrawPageTexts();
  platform::Point BackdropOrigin(const Image& backdrop) const;
};

}  // namespace kvdl
