// The off-screen composition: every drawing changes it and then copies the
// whole of it to the window, so the screen never shows a half-drawn page.
#include <algorithm>

#include "platform/program_path.h"
#include "platform/user_folders.h"
#include "ui/save_folder.h"
#include "ui/skinned_window.h"

namespace kvdl {

void SkinnedWindow::ComposeWindow() {
  m_pCompositionBitmap.reset();
  shownTexts_.clear();
  m_rcClient = ClientRect();
  m_pCompositionBitmap = std::make_unique<Image>(m_rcClient.Width(), m_rcClient.Height());
  platform::CopyImage(*m_pCompositionBitmap, 0, 0, m_bmBackground.Width(), m_bmBackground.Height(), m_bmBackground,
                      0, 0);
  DrawSetupPage();
}

void SkinnedWindow::PresentComposition() {
  if (!m_pCompositionBitmap) return;
  PresentKeyed(*m_pCompositionBitmap, kPresentationKey);
  // The focus ring and what screen readers see follow every change on screen.
  std::vector<platform::AccessibleItem> controls = PageControls();
  for (const platform::AccessibleItem& control : controls) {
    if (control.focused) PresentFocusRing(control.rect);
  }
  SetAccessibleItems(std::move(controls));
}

void SkinnedWindow::DrawElement(const Image& image, const Rect& rect) {
  if (!m_pCompositionBitmap) return;
  platform::CopyImage(*m_pCompositionBitmap, rect.left, rect.top, rect.Width(), rect.Height(), image, 0, 0);
  ForgetTextsUnder(rect);
  PresentComposition();
}

void SkinnedWindow::DrawProgressFill(const Image& image, const Rect& rect) {
  if (!m_pCompositionBitmap) return;
  // Computed in double so that exactly 100 gives the full width; values
  // outside 0..100 (or not a number) are held to the bar instead of reaching past it.
  const double value = static_cast<double>(m_fProgress);
  const double progress = value >= 0.0 ? std::min(value, 100.0) : 0.0;
  const int width = static_cast<int>(rect.Width() * progress / 100.0);
  platform::CopyImage(*m_pCompositionBitmap, rect.left, rect.top, width, rect.Height(), image, 0, 0);
  PresentComposition();
}

platform::Point SkinnedWindow::BackdropOrigin(const Image& backdrop) const {
  if (&backdrop == &m_bmStrip) return {m_rcStrip.left, m_rcStrip.top};
  return {0, 0};
}

void SkinnedWindow::DrawTextBox(const Image& backdrop, const platform::Font& font, platform::Color colour,
                                const std::wstring& text, const Rect& box) {
  if (!m_pCompositionBitmap) return;
  const platform::Point origin = BackdropOrigin(backdrop);
  platform::CopyImage(*m_pCompositionBitmap, box.left, box.top, box.Width(), box.Height(), backdrop,
                      box.left - origin.x, box.top - origin.y);
  platform::DrawText(*m_pCompositionBitmap, font, colour, text, box, platform::TextAlign::Left);
  RecordText(box, text);
  PresentComposition();
}

void SkinnedWindow::DrawPageTexts() {
  const std::wstring appName = m_pConfig ? m_pConfig->applicationName.name : std::wstring();
  DrawTextBox(m_bmBackground, m_fontText, kTextColour, appName, m_rcClientName);
  DrawTextBox(m_bmBackground, m_fontLink, kLinkColour, L"Help", m_rcHelp);
  DrawTextBox(m_bmBackground, m_fontText, kTextColour, kAgreementText, m_rcTerm);
  DrawTextBox(m_bmBackground, m_fontLink, kLinkColour, L"Terms & Services", m_rcTermsLink);
}

void SkinnedWindow::DrawSetupPage() {
  DrawElement(m_bmStrip, m_rcStrip);
  DrawElement(m_bmMinimize, m_rcMinimize);
  DrawElement(m_bmClose, m_rcClose);
  DrawElement(m_bmBrowse, m_rcBrowse);
  DrawElement(m_bmCancel, m_rcCancel);
  DrawElement(m_bmNext, m_rcNext);
  DrawPageTexts();
  const std::wstring programFolder = platform::ProgramFolder();
  m_strSaveFolder = OfferedSaveFolder(m_strCommandLine, programFolder, platform::CanWriteFolder(programFolder),
                                      platform::HomeFolder(), m_pConfig->applicationName.name);
  DrawTextBox(m_bmStrip, m_fontText, kTextColour, m_strSaveFolder, m_rcPathText);
  SetPage(PAGE_SETUP);
}

bool SkinnedWindow::SetPage(int page) {
  if (page < m_nPage) return false;
  const bool ringShown = focused_ != Control::kNone;
  // The focused control belongs to the page it was on.
  if (page != m_nPage) focused_ = Control::kNone;
  m_nPage = page;
  // Screen readers learn of the new page now; a ring still on screen goes.
  if (ringShown && focused_ == Control::kNone) {
    PresentComposition();
  } else {
    SetAccessibleItems(PageControls());
  }
  return true;
}

void SkinnedWindow::DrawDownloadPage() {
  DrawElement(m_bmBackground, m_rcBackground);
  DrawElement(m_bmProgressFrame, m_rcProgressFrame);
  DrawElement(m_bmMinimize, m_rcMinimize);
  DrawElement(m_bmClose, m_rcClose);
  DrawElement(m_bmPause, m_rcPauseResume);
  DrawElement(m_bmStop, m_rcStop);
  DrawPageTexts();
}

}  // namespace kvdl
