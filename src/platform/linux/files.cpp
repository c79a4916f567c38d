#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/read_only_file.h"
#include "util/text.h"

namespace kvdl::platform {

bool FileExists(const std::wstring& path) {
  struct stat st{};
  return ::stat(kvdl::ToUtf8(path).c_str(), &st) == 0;
}

bool RemoveFile(const std::wstring& path) {
  return ::unlink(kvdl::ToUtf8(path).c_str()) == 0 || errno == ENOENT;
}

std::wstring ResolvedPath(const std::wstring& path) {
  char* resolved = ::realpath(kvdl::ToUtf8(path).c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::wstring text = kvdl::FromUtf8(resolved);
  std::free(resolved);
  return text;
}

SmallFile ReadSmallFile(const std::string& path, std::size_t limit) {
  SmallFile result;
  const ReadOnlyFile file = ReadOnlyFile::Open(path, ReadOnlyFile::Links::kRefuse);
  if (!file.IsOpen()) {
    result.error = file.ErrorText();
    return result;
  }
  const std::string tooLarge = "larger than " + std::to_string(limit) + " bytes";
  if (file.Size() > static_cast<long long>(limit)) {
    result.error = tooLarge;
    return result;
  }
  // Read to the end, not to the size: the file may change meanwhile.
  std::string text(limit + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const long long got = file.ReadAt(text.data() + length, text.size() - length, static_cast<long long>(length));
    if (got < 0) {
      result.error = std::strerror(errno);
      return result;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > limit) {
    result.error = tooLarge;
    return result;
  }
  text.resize(length);
  result.text = std::move(text);
  return result;
}

}  // namespace kvdl::platform
