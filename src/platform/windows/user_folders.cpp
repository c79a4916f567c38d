// The user's folders on Windows (known folders) are not built yet: none is
// known, and none is made.
#include "platform/user_folders.h"

namespace kvdl::platform {

std::wstring TempFolder() { return {}; }
std::wstring DesktopFolder() { return {}; }
std::wstring DataFolder() { return {}; }
bool MakeFolders(const std::wstring&) { return false; }
std::wstring HomeFolder() { return {}; }
bool CanWriteFolder(const std::wstring&) { return false; }
bool IsOwnUnsharedFolder(const std::wstring&) { return false; }

}  // namespace kvdl::platform
