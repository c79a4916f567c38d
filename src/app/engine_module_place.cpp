#include "app/engine_module_place.h"

#include <cctype>
#include <cstdlib>

#include "app/engine_digest.h"
#include "app/resource_strings.h"
#include "net/fetch_bounds.h"
#include "platform/digest.h"
#include "platform/user_folders.h"
#include "util/text.h"

namespace kvdl {

std::wstring EngineModulePath() {
  const std::wstring shared = platform::DataFolder() + L"/" + kEngineFolderName;
  platform::MakeFolders(shared);
  if (platform::IsOwnUnsharedFolder(shared)) return shared + L"/" + kEngineFileName;
  // Someone else's folder, or one others may write in, could have the
  // module swapped under us: use a folder inside our private cache folder.
  const std::wstring temp = platform::TempFolder();
  if (temp.empty()) return {};
  const std::wstring own = temp + kEngineFolderName;
  platform::MakeFolders(own);
  return platform::IsOwnUnsharedFolder(own) ? own + L"/" + kEngineFileName : std::wstring();
}

std::string AcceptedEngineDigest() {
  const char* configured = std::getenv("KVDL_ENGINE_SHA256");
  std::string digest = configured != nullptr && *configured != '\0' ? configured : KVDL_BUILT_ENGINE_SHA256;
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return digest;
}

platform::ReadOnlyFile OpenAcceptedEngineModule(const std::wstring& path) {
  const std::string accepted = AcceptedEngineDigest();
  platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(ToUtf8(path));
  // Held before the check, so that the check holds until the load.
  if (accepted.empty() || !file.HoldAgainstChanges() || file.Size() > static_cast<long long>(kMaxCoreFileSize) ||
      platform::Sha256Hex(file) != accepted) {
    return {};
  }
  return file;
}

}  // namespace kvdl
