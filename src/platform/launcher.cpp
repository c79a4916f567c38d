#include "platform/launcher.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "util/log_text.h"
#include "util/web_address.h"

namespace kvdl::platform {

namespace {

void StartOwnSession(gpointer) { setsid(); }

// GLib's spawn forks twice unless told to keep the child, so the program
// is handed to init at once; the error pipe tells whether exec succeeded.
bool Spawn(std::vector<std::string> argv, const std::string& workingFolder, bool searchPath) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const auto flags = static_cast<GSpawnFlags>((searchPath ? G_SPAWN_SEARCH_PATH : 0) | G_SPAWN_STDIN_FROM_DEV_NULL);
  GError* error = nullptr;
  const gboolean started = g_spawn_async(workingFolder.empty() ? nullptr : workingFolder.c_str(), args.data(),
                                         nullptr, flags, &StartOwnSession, nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return started;
}

// A URI has a scheme; anything else is taken as a path.
std::string UriOf(const std::string& pathOrUri) {
  if (!pathOrUri.starts_with('/')) {
    if (char* scheme = g_uri_parse_scheme(pathOrUri.c_str())) {
      g_free(scheme);
      return pathOrUri;
    }
  }
  std::error_code ignored;
  const std::string absolute = std::filesystem::absolute(pathOrUri, ignored).string();
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  if (uri == nullptr) return {};
  std::string text = uri;
  g_free(uri);
  return text;
}

}  // namespace

bool StartExecutable(const std::string& path) {
  struct stat info{};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) {
    return false;
  }
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return Spawn({absolute.string()}, absolute.parent_path().string(), false);
}

bool OpenWithDefaultHandler(const std::string& pathOrUri) {
  const std::string uri = UriOf(pathOrUri);
  if (uri.empty()) return false;
  GError* error = nullptr;
  const gboolean opened = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return opened;
}

bool OpenInBrowser(const std::string& url) {
  // Addresses come from the configuration page or a banner page: an option
  // such as "--renderer-cmd-prefix=..." or a file: or custom-scheme address
  // must never reach a browser or the desktop's opener. A web address
  // cannot start with '-', so it is never read as an option.
  if (!IsWebAddress(url)) {
    std::fprintf(stderr, "kvdl: not opening \"%s\": not an http or https address\n", LogSafeText(url, 512).c_str());
    return false;
  }
  if (const char* browsers = std::getenv("BROWSER")) {
    std::string list = browsers;
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      const std::string browser = list.substr(start, end - start);
      if (!browser.empty() && Spawn({browser, url}, {}, true)) return true;
      start = end + 1;
    }
  }
  if (Spawn({"x-www-browser", url}, {}, true)) return true;
  return OpenWithDefaultHandler(url);
}

}  // namespace kvdl::platform
