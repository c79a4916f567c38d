#include "platform/desktop_entry.h"

#include <cairo.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/user_folders.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

// The general escapes every string value takes.
std::string EscapeValue(const std::string& value) {
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\s");
  return escaped;
}

constexpr char kOwnerKey[] = "X-KVDL-Folder=";
// Far larger than any launcher of ours; a bigger file is someone else's.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// The inverse of EscapeValue.
std::string UnescapeValue(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      default: text += value[i];
    }
  }
  return text;
}

// A regular file's bytes, never through a link; nothing past the bound.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= kMaxEntryBytes) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    if (::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

void MarkTrusted(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  // Desktops without a metadata store refuse this; the entry still works there.
  g_file_set_attribute_string(file, "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(file);
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // field codes start with '%'
    quoted += c;
  }
  return quoted + "\"";
}

std::string DesktopEntryText(const DesktopEntry& entry) {
  std::string exec;
  for (const std::string& argument : entry.exec) {
    if (!exec.empty()) exec += ' ';
    exec += QuoteExecArgument(argument);
  }
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + EscapeValue(entry.name) + "\n";
  text += "Exec=" + EscapeValue(exec) + "\n";
  text += "Path=" + EscapeValue(entry.workingFolder) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + EscapeValue(entry.icon) + "\n";
  text += "Terminal=false\n";
  if (!entry.ownerFolder.empty()) text += kOwnerKey + EscapeValue(entry.ownerFolder) + "\n";
  return text;
}

bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry) {
  const std::string text = DesktopEntryText(entry);
  AtomicFile file(path);
  if (!file.SetMode(0755) || !file.Write(text.data(), text.size()) || !file.Commit()) return false;
  MarkTrusted(path);
  return true;
}

std::optional<std::string> DesktopEntryOwnerFolder(const std::string& path) {
  const std::optional<std::string> text = ReadSmallFile(path);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with(kOwnerKey)) return UnescapeValue(line.substr(sizeof kOwnerKey - 1));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string InstallIcon(const Image& icon, const std::string& name) {
  const std::string folder = kvdl::ToUtf8(DataFolder()) + "/icons";
  const std::string path = folder + "/" + name + ".png";
  if (access(path.c_str(), R_OK) == 0) return path;
  if (icon.Width() <= 0 || icon.Height() <= 0 || !MakeFolders(kvdl::FromUtf8(folder))) return {};
  Image copy = icon;  // cairo wants writable pixels
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.Data()), CAIRO_FORMAT_RGB24,
                                          copy.Width(), copy.Height(), copy.Stride());
  const std::string temp = path + ".part";
  const bool written = cairo_surface_write_to_png(surface, temp.c_str()) == CAIRO_STATUS_SUCCESS &&
                       std::rename(temp.c_str(), path.c_str()) == 0;
  cairo_surface_destroy(surface);
  if (!written) std::remove(temp.c_str());
  return written ? path : std::string();
}

}  // namespace kvdl::platform
