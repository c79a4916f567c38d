/*
 * Keeps one issued time per address in an ini file and reads it anew on each call, so the object
 * holds only the path. Accept asks NewestIssued first and writes only a later time.
 */
#include "app/accepted_pages.h"

#include "platform/digest.h"
#include "platform/ini_file.h"
#include "platform/user_folders.h"
#include "util/text.h"

namespace kvdl {

namespace {

constexpr wchar_t kSection[] = L"issued";
constexpr std::size_t kValueLength = 32;

std::wstring Key(const std::wstring& url) { return FromUtf8(platform::Sha256Hex(std::string_view(ToUtf8(url)))); }

}  // namespace

AcceptedPages::AcceptedPages() : file_(platform::DataFolder() + L"/kvdl/accepted-pages.ini") {}

std::optional<std::int64_t> AcceptedPages::NewestIssued(const std::wstring& url) const {
  const std::wstring value = platform::ReadProfileString(file_, kSection, Key(url), L"", kValueLength);
  if (value.empty()) return std::nullopt;
  return LenientInt(value);
}

bool AcceptedPages::Accept(const std::wstring& url, std::int64_t issued) {
  const std::optional<std::int64_t> newest = NewestIssued(url);
  // True here means that nothing had to be written: with 200 kept, 100 returns true and 200 stays.
  if (newest && *newest >= issued) return true;
  platform::MakeFolders(file_.substr(0, file_.rfind(L'/')));
  return platform::WriteProfileString(file_, kSection, Key(url), std::to_wstring(issued));
}

}  // namespace kvdl
