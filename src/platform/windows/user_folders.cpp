// The user's folders on Windows: the shell's known folders. Installed
// program files and caches live under %LOCALAPPDATA%, which a player's own
// account can write (Program Files it cannot).
#include "platform/user_folders.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <memory>
#include <string>

namespace kvdl::platform {

namespace {

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) folder = path;
  CoTaskMemFree(path);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Where the path's folders start: after "X:\" or "\\server\share\" (those
// are never made), else at the beginning.
std::size_t FirstMadeComponent(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::size_t at = path.find_first_of(L"\\/", 2);                         // end of the server
    at = at == std::wstring::npos ? at : path.find_first_of(L"\\/", at + 1);  // end of the share
    return at == std::wstring::npos ? path.size() : at + 1;
  }
  return IsSeparator(path[0]) ? 1 : 0;
}

// The token's user: the owner files made by this process get.
struct ProcessUser {
  std::unique_ptr<char[]> buffer;
  PSID Sid() const { return buffer ? reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid : nullptr; }
};

ProcessUser CurrentUser() {
  ProcessUser user;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size > 0) {
    user.buffer = std::make_unique<char[]>(size);
    if (!GetTokenInformation(token, TokenUser, user.buffer.get(), size, &size)) user.buffer.reset();
  }
  CloseHandle(token);
  return user;
}

// The accounts that may write where the user keeps program files: the user,
// the system itself and the administrators (who can change anything anyway).
bool IsTrustedWriter(PSID sid, PSID user) {
  if (user != nullptr && EqualSid(sid, user)) return true;
  for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

constexpr ACCESS_MASK kWritingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | FILE_WRITE_EA |
                                       DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Whether any entry of the list lets someone untrusted put, replace or
// remove files in the folder. A missing list lets everyone do anything.
bool OthersMayWrite(const ACL* list, PSID user) {
  if (list == nullptr) return true;
  for (DWORD index = 0; index < list->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(list), index, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Entries only for what is made inside do not apply to the folder itself;
    // files made there inherit them, and they are checked when asked about.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & kWritingRights) != 0 && !IsTrustedWriter(sid, user)) return true;
  }
  return false;
}

}  // namespace

bool MakeFolders(const std::wstring& path) {
  if (path.empty()) return false;
  for (std::size_t at = FirstMadeComponent(path); at <= path.size(); ++at) {
    if (at != path.size() && !IsSeparator(path[at])) continue;
    if (at == 0 || IsSeparator(path[at - 1])) continue;
    const std::wstring part = path.substr(0, at);
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return IsFolder(path);
}

std::wstring DataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

std::wstring TempFolder() {
  const std::wstring local = DataFolder();
  if (local.empty()) return L"";
  const std::wstring folder = local + L"\\kvdl\\cache";
  if (!MakeFolders(folder)) return L"";
  // Refuse a folder that is a link elsewhere or one others may change.
  const DWORD attributes = Attributes(folder);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !IsOwnUnsharedFolder(folder)) return L"";
  return folder + L"\\";
}

std::wstring DesktopFolder() { return KnownFolder(FOLDERID_Desktop); }

std::wstring HomeFolder() { return KnownFolder(FOLDERID_Profile); }

bool CanWriteFolder(const std::wstring& path) {
  if (path.empty() || !IsFolder(path)) return false;
  // The file system's permissions, read-only media and the program's own
  // folder under Program Files all answer one question: can a file be made?
  std::wstring probe = path;
  if (!IsSeparator(probe.back())) probe += L'\\';
  probe += L".kvdl-write-check-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool IsOwnUnsharedFolder(const std::wstring& path) {
  if (!IsFolder(path)) return false;
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const ProcessUser user = CurrentUser();
  const bool own = owner != nullptr && IsTrustedWriter(owner, user.Sid()) && !IsWellKnownSid(owner, WinCreatorOwnerSid);
  const bool unshared = own && !OthersMayWrite(list, user.Sid());
  LocalFree(descriptor);
  return unshared;
}

}  // namespace kvdl::platform
