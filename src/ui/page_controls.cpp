// The page's controls as the keyboard and screen readers reach them: what
// is on screen (from the page and the texts drawn), in reading order, the
// keyboard focus among the pressable ones, and the ring that shows it.
#include <algorithm>

#include "ui/skinned_window.h"

namespace kvdl {

using platform::AccessibleItem;
using platform::AccessibleRole;

namespace {

constexpr wchar_t kHelpText[] = L"Help";
constexpr wchar_t kTermsText[] = L"Terms & Services";

// Shared edges count as inside, so a rectangle lies inside itself.
bool Inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace

// Keeps one entry per box, so a status line redrawn in the same box replaces its old text. Boxes
// must match exactly; overlapping ones stay separate entries.
void SkinnedWindow::RecordText(const Rect& box, const std::wstring& text) {
  std::erase_if(shownTexts_, [&](const auto& shown) { return shown.first == box; });
  shownTexts_.emplace_back(box, text);
}

// A text goes only when the image covers its whole box; one partly covered is still reported.
void SkinnedWindow::ForgetTextsUnder(const Rect& rect) {
  std::erase_if(shownTexts_, [&](const auto& shown) { return Inside(shown.first, rect); });
}

// The caller skips kNone, which keeps Help and the terms link from being listed twice, as they are
// also recorded as drawn texts.
Control SkinnedWindow::TextControl(const Rect& box) const {
  if (box == m_rcPathText) return Control::kFolder;
  if (box == m_rcClientName) return Control::kAppName;
  if (box == m_rcTerm) return Control::kAgreement;
  if (box == m_rcClientDl) return Control::kClientLine;
  if (box == m_rcDlStatus) return Control::kStatusLine;
  return Control::kNone;  // the links' boxes: the links themselves
}

// The list is built anew on each call from the page, the button state, the progress and the
// recorded texts, so whatever changes one of these must present again or pass on a new list to be
// noticed.
std::vector<AccessibleItem> SkinnedWindow::PageControls() const {
  std::vector<AccessibleItem> items;
  if (m_nPage == PAGE_NONE || !m_pCompositionBitmap) return items;
  auto add = [&](Control id, AccessibleRole role, const std::wstring& name, const Rect& rect, bool enabled = true) {
    AccessibleItem item;
    item.id = static_cast<unsigned>(id);
    item.role = role;
    item.name = name;
    item.rect = rect;
    item.enabled = enabled;
    items.push_back(std::move(item));
  };
  const AccessibleRole button = AccessibleRole::kPushButton;
  add(Control::kMinimize, button, L"Minimize", m_rcMinimize);
  add(Control::kClose, button, L"Close", m_rcClose);
  add(Control::kHelp, AccessibleRole::kLink, kHelpText, m_rcHelp);
  add(Control::kTerms, AccessibleRole::kLink, kTermsText, m_rcTermsLink);
  if (m_nPage == PAGE_SETUP) {
    add(Control::kBrowse, button, L"Browse", m_rcBrowse);
    add(Control::kCancel, button, L"Cancel", m_rcCancel);
    add(Control::kNext, button, L"Next", m_rcNext);
  } else {
    // Pause/Resume and Stop are drawn from the starting page on but react
    // only once the engine runs; the download page alone has gone by done.
    if (m_nPage <= PAGE_DOWNLOADING) {
      const bool running = m_nPage == PAGE_DOWNLOADING;
      // RESUME_NORMAL and RESUME_HOT are the two highest states, so the name follows the face and
      // hovering does not alter it.
      add(Control::kPauseResume, button, m_nPauseButton >= RESUME_NORMAL ? L"Resume" : L"Pause", m_rcPauseResume,
          running);
      add(Control::kStop, button, L"Stop", m_rcStop, running);
    }
    add(Control::kProgress, AccessibleRole::kProgressBar, L"Progress", m_rcProgressFrame);
    const double value = static_cast<double>(m_fProgress);
    // This relies on the progress bar being the item just added. Not-a-number fails the comparison
    // and gives 0.
    items.back().value = value >= 0.0 ? std::min(value, 100.0) : 0.0;
  }
  for (const auto& [box, text] : shownTexts_) {
    const Control id = TextControl(box);
    if (id == Control::kNone || text.empty()) continue;
    add(id, id == Control::kFolder ? AccessibleRole::kText : AccessibleRole::kLabel, text, box);
  }
  // Rows are compared by exact top edge: an item at top 10 precedes one at top 11 even if it lies
  // further right. Items with the same corner keep the order they were added in.
  std::stable_sort(items.begin(), items.end(), [](const AccessibleItem& a, const AccessibleItem& b) {
    return a.rect.top != b.rect.top ? a.rect.top < b.rect.top : a.rect.left < b.rect.left;
  });
  for (AccessibleItem& item : items) item.focused = item.Pressable() && item.id == static_cast<unsigned>(focused_);
  return items;
}

// Read from the list instead of focused_, so a control that is no longer shown or pressable counts
// as no focus.
Control SkinnedWindow::FocusedControl() const {
  for (const AccessibleItem& item : PageControls()) {
    if (item.focused) return static_cast<Control>(item.id);
  }
  return Control::kNone;
}

void SkinnedWindow::MoveFocus(bool backwards) {
  std::vector<Control> order;
  for (const AccessibleItem& item : PageControls()) {
    if (item.Pressable()) order.push_back(static_cast<Control>(item.id));
  }
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), FocusedControl());
  const auto count = static_cast<std::ptrdiff_t>(order.size());
  std::ptrdiff_t next = 0;
  // With nothing focused, kNone is not found: forwards starts at the first control, backwards at
  // the last.
  if (at == order.end()) {
    next = backwards ? count - 1 : 0;
  } else {
    // Stepping back adds count - 1, which keeps the sum from going negative: with 7 controls,
    // index 0 goes back to (0 + 6) % 7 = 6, and index 6 goes forward to 7 % 7 = 0.
    next = ((at - order.begin()) + (backwards ? count - 1 : 1)) % count;
  }
  focused_ = order[static_cast<size_t>(next)];
  // Presenting rereads focused_ to draw the ring and update screen readers, so it must come after
  // the assignment.
  PresentComposition();
}

void SkinnedWindow::PressControl(Control) {}

}  // namespace kvdl
