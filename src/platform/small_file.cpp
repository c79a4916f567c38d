// Reading a small file, the same on every system: on ReadOnlyFile, which
// refuses links, FIFOs and devices.
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/read_only_file.h"

namespace kvdl::platform {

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
