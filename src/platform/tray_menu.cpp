// The tray's texts and menu, the same on every system.
#include "platform/tray_icon.h"

namespace kvdl::platform {

std::wstring CutToCharacters(const std::wstring& text, std::size_t limit) {
  // A wide string holds one character per element here, so any cut falls
  // between characters.
  return text.size() <= limit ? text : text.substr(0, limit);
}

std::vector<MenuItem> TrayMenuItems() { return {{kTrayCloseCommand, L"Close"}, {kTrayShowCommand, L"Show"}}; }

}  // namespace kvdl::platform
