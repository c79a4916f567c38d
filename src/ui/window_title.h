#pragma once
// The main window's title: the game's name from the page, so the taskbar
// and the window switcher name the game, with the progress in front while
// the download runs ("42% — Sky Online").
#include <optional>
#include <string>

namespace kvdl {

// Longest name a title carries; the page's value is outside input and a
// panel has room for a few dozen characters at most.
inline constexpr std::size_t kTitleNameLimit = 80;

// `name` made fit to display: control and direction-override characters
// dropped, white space runs folded to one blank and trimmed, cut to
// kTitleNameLimit characters. Empty when nothing printable is left.
std::wstring DisplayName(const std::wstring& name);

// The title for the page's `applicationName`; `percent` (0 … 100) while the
// download runs. A name with nothing printable gives `fallback`.
std::wstring MainWindowTitle(const std::wstring& applicationName, std::optional<int> percent,
                             const std::wstring& fallback);

}  // namespace kvdl
