// The desktop's launcher on Linux: a freedesktop desktop entry (.desktop)
// whose values are escaped by the Desktop Entry rules, written mode 0755;
// its icon installed as $XDG_DATA_HOME/icons/<name>.png.
#include "platform/desktop_entry.h"

#include <cairo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/files.h"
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
  // Key file readers drop blanks after the '=', so a leading space must be spelled out: " a"
  // becomes "\sa". Later spaces survive as they are.
  if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\s");
  return escaped;
}

constexpr char kEntryGroup[] = "Desktop Entry";
constexpr char kOwnerKey[] = "X-KVDL-Folder";
// Far larger than any launcher of ours; a bigger file is someone else's.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

void MarkTrusted(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  // Desktops without a metadata store refuse this; the entry still works there.
  g_file_set_attribute_string(file, "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(file);
}

}  // namespace

std::wstring LauncherExtension() { return L".desktop"; }

// Inside double quotes the four characters tested first need a backslash, and a percent sign is
// doubled: a$b% becomes "a\$b%%", quotes included.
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
  std::string text = "[" + std::string(kEntryGroup) + "]\nType=Application\n";
  text += "Name=" + EscapeValue(entry.name) + "\n";
  // Exec passes two layers, quoting first and the general escapes second, because a reader undoes
  // them in the opposite order. A '$' in an argument is '\$' after quoting and '\\$' in the file.
  text += "Exec=" + EscapeValue(exec) + "\n";
  text += "Path=" + EscapeValue(entry.workingFolder) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + EscapeValue(entry.icon) + "\n";
  text += "Terminal=false\n";
  if (!entry.ownerFolder.empty()) text += std::string(kOwnerKey) + "=" + EscapeValue(entry.ownerFolder) + "\n";
  return text;
}

bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry) {
  const std::string text = DesktopEntryText(entry);
  AtomicFile file(path);
  // The mode is set on the temporary, so the entry never appears under its final name without its
  // execute bits.
  if (!file.SetMode(0755) || !file.Write(text.data(), text.size()) || !file.Commit()) return false;
  MarkTrusted(path);
  return true;
}

// Returns nothing when the file yields no text, does not parse as a key file or lacks the owner
// key.
std::optional<std::string> DesktopEntryOwnerFolder(const std::string& path) {
  const SmallFile file = ReadSmallFile(path, kMaxEntryBytes);
  if (!file.text) return std::nullopt;
  GKeyFile* keys = g_key_file_new();
  std::optional<std::string> folder;
  if (g_key_file_load_from_data(keys, file.text->data(), file.text->size(), G_KEY_FILE_NONE, nullptr)) {
    // Only the entry's own group counts: a key of that name under an action
    // or another group is not our mark.
    if (gchar* value = g_key_file_get_string(keys, kEntryGroup, kOwnerKey, nullptr)) {
      folder = value;
      g_free(value);
    }
  }
  g_key_file_free(keys);
  return folder;
}

std::string InstallIcon(const Image& icon, const std::string& name) {
  const std::string folder = kvdl::ToUtf8(DataFolder()) + "/icons";
  const std::string path = folder + "/" + name + ".png";
  // A readable file of this name is returned without comparing pixels, so a changed picture needs
  // a new name.
  if (access(path.c_str(), R_OK) == 0) return path;
  if (icon.Width() <= 0 || icon.Height() <= 0 || !MakeFolders(kvdl::FromUtf8(folder))) return {};
  Image copy = icon;  // cairo wants writable pixels
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.Data()), CAIRO_FORMAT_RGB24,
                                          copy.Width(), copy.Height(), copy.Stride());
  const std::string temp = path + ".part";
  // The PNG gets its final name only once completely written; otherwise the check above could
  // accept half a picture on the next call.
  const bool written = cairo_surface_write_to_png(surface, temp.c_str()) == CAIRO_STATUS_SUCCESS &&
                       std::rename(temp.c_str(), path.c_str()) == 0;
  cairo_surface_destroy(surface);
  if (!written) std::remove(temp.c_str());
  return written ? path : std::string();
}

}  // namespace kvdl::platform
