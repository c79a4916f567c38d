// Starting programs and opening files and addresses through the shell's
// "open": it honours an installer's request for administrator rights
// (CreateProcess would refuse it) and the user's own choice of browser and
// file handlers. The shell runs nothing through a command interpreter; a
// handler gets the address in place of its "%1".
#include "platform/launcher.h"

#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cwctype>

#include "platform/windows/com_scope.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"
#include "util/web_address.h"

namespace kvdl::platform {

namespace {

LaunchResult ShellOpen(const std::wstring& target, const std::wstring& folder) {
  ComScope com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Done before returning (the caller may end right after), and failures
  // are told to the caller, not shown in a message box of the shell's.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {true, {}};
  return {false, SystemErrorText()};
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(length < size ? length : 0);
  return full.empty() ? path : full;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (std::towlower(text[text.size() - end.size() + i]) != end[i]) return false;
  }
  return true;
}

// A scheme of two characters or more: "C:" is a drive, not a scheme.
bool HasScheme(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A handler is registered as `"program" "%1"`: a quote or blank in the
// address would end its argument early, so they go percent-encoded, which
// means the same address.
std::wstring SafeUri(const std::string& uri) {
  std::string safe;
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || c == '"' || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      safe += '%';
      safe += kHex[byte >> 4];
      safe += kHex[byte & 0xF];
    } else {
      safe += c;
    }
  }
  return kvdl::FromUtf8(safe);
}

}  // namespace

LaunchResult StartExecutable(const std::string& path) {
  if (path.empty()) return {false, "no path"};
  const std::wstring full = FullPath(WidePath(path));
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {false, SystemErrorText()};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {false, "not a regular file"};
  // Scripts and documents go to their handlers (OpenWithDefaultHandler).
  if (!EndsWithNoCase(full, L".exe") && !EndsWithNoCase(full, L".com")) return {false, "not executable"};
  return ShellOpen(full, FolderOf(full));
}

LaunchResult OpenWithDefaultHandler(const std::string& pathOrUri) {
  if (pathOrUri.empty()) return {false, "not a path or URI"};
  if (HasScheme(pathOrUri)) return ShellOpen(SafeUri(pathOrUri), {});
  return ShellOpen(FullPath(WidePath(pathOrUri)), {});
}

// The shell's handler for the address: the user's default browser.
LaunchResult OpenInBrowser(const std::string& url) {
  // Addresses come from the configuration page or a banner page: a file:
  // or custom-scheme address must never reach the shell, which would run
  // whatever handles it.
  if (!IsWebAddress(url)) return {false, "not an http or https address"};
  LaunchResult result = ShellOpen(SafeUri(url), {});
  if (!result) result.reason = "default browser: " + result.reason;
  return result;
}

}  // namespace kvdl::platform
