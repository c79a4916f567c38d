// The close handlers: a close request and the window's end both release
// everything, exactly once.
#include "app/main_dlg.h"

namespace kvdl {

void CKVReziDazudaDlg::OnClose() {
  m_bClosing = true;
  ReleaseAll();
  // The default processing (the base window) then ends the modal run.
}

void CKVReziDazudaDlg::OnDestroy() {
  // A window ending without a close request still releases everything once.
  if (!m_bClosing) ReleaseAll();
}

void CKVReziDazudaDlg::ReleaseAll() {
  ++releaseCount_;
  m_pFloatWnd = nullptr;
  m_fontText = platform::Font();
  m_fontStatus = platform::Font();
  m_fontLink = platform::Font();
  m_pCompositionBitmap.reset();
  m_pConfig = nullptr;
  configRecord_.reset();
}

}  // namespace kvdl
