#include "app/accepted_pages.h"

#include "platform/digest.h"
#include "platform/ini_file.h"
#include "platform/user_folders.h"
#include "util/text.h"

namespace kvdl {

namespace {

constexpr wchar_t kSection[] = L"issued";
constexpr std::size_t kValueLength = 32;

// The key's 32 bytes, then the name: a fixed-length key cannot run into the name.
std::wstring Key(std::string_view publicKey, std::string_view pageName) {
  return FromUtf8(platform::Sha256Hex(std::string_view(std::string(publicKey) + std::string(pageName))));
}

}  // namespace

AcceptedPages::AcceptedPages() : file_(platform::DataFolder() + L"/kvdl/accepted-pages.ini") {}

std::optional<std::int64_t> AcceptedPages::NewestIssued(std::string_view publicKey, std::string_view pageName) const {
  const std::wstring value =
      platform::ReadProfileString(file_, kSection, Key(publicKey, pageName), L"", kValueLength);
  if (value.empty()) return std::nullopt;
  return LenientInt(value);
}

bool AcceptedPages::Accept(std::string_view publicKey, std::string_view pageName, std::int64_t issued) {
  const std::optional<std::int64_t> newest = NewestIssued(publicKey, pageName);
  if (newest && *newest >= issued) return true;
  platform::MakeFolders(file_.substr(0, file_.rfind(L'/')));
  return platform::WriteProfileString(file_, kSection, Key(publicKey, pageName), std::to_wstring(issued));
}

}  // namespace kvdl
