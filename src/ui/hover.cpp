// Hover feedback: hot images while the pointer is over a button, the link
// cursor over the two links, and a leave notification so nothing stays hot.
#include "ui/skinned_window.h"

namespace kvdl {

// The hot flag records which image is on screen, so only a crossing of the button's edge draws;
// each DrawElement presents the whole composition, too much for every pointer move.
void SkinnedWindow::UpdateButton(bool inside, bool& hot, const Image& hotImage, const Image& normalImage,
                                 const Rect& rect) {
  if (inside && !hot) {
    DrawElement(hotImage, rect);
    hot = true;
  } else if (!inside && hot) {
    DrawElement(normalImage, rect);
    hot = false;
  }
}

// The state holds both face and look, so hovering changes the look but keeps the face:
// RESUME_NORMAL (2) becomes RESUME_HOT (3) on entry and 2 again on leaving, never a Pause state.
// The else chain allows one change per call.
void SkinnedWindow::UpdatePauseResume(bool inside) {
  if (inside && m_nPauseButton == PAUSE_NORMAL) {
    DrawElement(m_bmPauseHot, m_rcPauseResume);
    m_nPauseButton = PAUSE_HOT;
  } else if (inside && m_nPauseButton == RESUME_NORMAL) {
    DrawElement(m_bmResumeHot, m_rcPauseResume);
    m_nPauseButton = RESUME_HOT;
  } else if (!inside && m_nPauseButton == PAUSE_HOT) {
    DrawElement(m_bmPause, m_rcPauseResume);
    m_nPauseButton = PAUSE_NORMAL;
  } else if (!inside && m_nPauseButton == RESUME_HOT) {
    DrawElement(m_bmResume, m_rcPauseResume);
    m_nPauseButton = RESUME_NORMAL;
  }
}

void SkinnedWindow::UpdateHover() {
  // The position is read afresh, not taken from a message, so the same code serves moves and the
  // leave notice.
  const platform::Point pt = CursorPos();
  auto in = [&](const Rect& r) { return r.Contains(pt.x, pt.y); };

  SetCursor(in(m_rcHelp) || in(m_rcTermsLink) ? m_hLinkCursor : nullptr);
  UpdateButton(in(m_rcClose), m_bCloseHot, m_bmCloseHot, m_bmClose, m_rcClose);
  UpdateButton(in(m_rcMinimize), m_bMinimizeHot, m_bmMinimizeHot, m_bmMinimize, m_rcMinimize);
  // On the other pages only Close and Minimize, handled above, react.
  if (m_nPage == PAGE_SETUP) {
    UpdateButton(in(m_rcBrowse), m_bBrowseHot, m_bmBrowseHot, m_bmBrowse, m_rcBrowse);
    UpdateButton(in(m_rcCancel), m_bCancelHot, m_bmCancelHot, m_bmCancel, m_rcCancel);
    UpdateButton(in(m_rcNext), m_bNextHot, m_bmNextHot, m_bmNext, m_rcNext);
  } else if (m_nPage == PAGE_DOWNLOADING) {
    UpdateButton(in(m_rcStop), m_bStopHot, m_bmStopHot, m_bmStop, m_rcStop);
    UpdatePauseResume(in(m_rcPauseResume));
  }
}

platform::LRESULT SkinnedWindow::HandleMessage(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  switch (msg) {
    case platform::WM_MOUSEMOVE:
      // The leave notice is asked for once per visit; clearing the flag on leaving lets the next
      // move ask again.
      if (!m_bTrackingMouse) {
        m_bTrackingMouse = true;
        TrackMouseLeave();
      }
      UpdateHover();
      break;
    case platform::WM_MOUSELEAVE:
      m_bTrackingMouse = false;
      UpdateHover();
      break;
    case platform::WM_PAINT:
      if (IsVisible()) PresentComposition();
      return 0;
    case platform::WM_ACCESSIBLE_ACTION:
      PressControl(static_cast<Control>(wParam));
      return 0;
    default:
      break;
  }
  return platform::Window::HandleMessage(msg, wParam, lParam);
}

}  // namespace kvdl
