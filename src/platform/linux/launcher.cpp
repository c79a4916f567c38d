#include "platform/launcher.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "util/log_text.h"
#include "util/web_address.h"

namespace kvdl::platform {

namespace {

void StartOwnSession(gpointer) { setsid(); }

// GLib's answer as a result; its error's text is the reason.
LaunchResult Outcome(gboolean started, GError* error) {
  LaunchResult result{started != FALSE, {}};
  if (!result.started) result.reason = error != nullptr ? error->message : "failed without a reason";
  if (error != nullptr) g_error_free(error);
  return result;
}

// Adds one failed attempt's "what: why" to the reasons gathered so far.
void AddAttempt(LaunchResult& all, const std::string& what, const LaunchResult& attempt) {
  all.started = attempt.started;
  if (attempt.started) {
    all.reason.clear();
    return;
  }
  if (!all.reason.empty()) all.reason += "; ";
  all.reason += what + ": " + attempt.reason;
}

// GLib's spawn forks twice unless told to keep the child, so the program
// is handed to init at once; the error pipe tells whether exec succeeded.
LaunchResult Spawn(std::vector<std::string> argv, const std::string& workingFolder, bool searchPath) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const auto flags = static_cast<GSpawnFlags>((searchPath ? G_SPAWN_SEARCH_PATH : 0) | G_SPAWN_STDIN_FROM_DEV_NULL);
  GError* error = nullptr;
  const gboolean started = g_spawn_async(workingFolder.empty() ? nullptr : workingFolder.c_str(), args.data(),
                                         nullptr, flags, &StartOwnSession, nullptr, nullptr, &error);
  return Outcome(started, error);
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

LaunchResult StartExecutable(const std::string& path) {
  struct stat info{};
  if (path.empty()) return {false, "no path"};
  if (stat(path.c_str(), &info) != 0) return {false, std::strerror(errno)};
  if (!S_ISREG(info.st_mode)) return {false, "not a regular file"};
  if (access(path.c_str(), X_OK) != 0) return {false, "not executable"};
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return Spawn({absolute.string()}, absolute.parent_path().string(), false);
}

LaunchResult OpenWithDefaultHandler(const std::string& pathOrUri) {
  const std::string uri = UriOf(pathOrUri);
  if (uri.empty()) return {false, "not a path or URI"};
  GError* error = nullptr;
  const gboolean opened = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  return Outcome(opened, error);
}

// The programs listed in $BROWSER (separated by ':'), then x-www-browser,
// else the desktop's default handler.
LaunchResult OpenInBrowser(const std::string& url) {
  // Addresses come from the configuration page or a banner page: an option
  // such as "--renderer-cmd-prefix=..." or a file: or custom-scheme address
  // must never reach a browser or the desktop's opener. A web address
  // cannot start with '-', so it is never read as an option.
  if (!IsWebAddress(url)) return {false, "not an http or https address"};
  LaunchResult result;
  if (const char* browsers = std::getenv("BROWSER")) {
    std::string list = browsers;
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      const std::string browser = list.substr(start, end - start);
      if (!browser.empty()) {
        AddAttempt(result, browser, Spawn({browser, url}, {}, true));
        if (result) return result;
      }
      start = end + 1;
    }
  }
  AddAttempt(result, "x-www-browser", Spawn({"x-www-browser", url}, {}, true));
  if (result) return result;
  AddAttempt(result, "default handler", OpenWithDefaultHandler(url));
  return result;
}

}  // namespace kvdl::platform
