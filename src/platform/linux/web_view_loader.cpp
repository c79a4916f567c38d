// MakeSystemWebView for the program: loads the web view's module on the first
// call and asks it for each view. The module is looked for only at fixed
// places derived from the program's own file (beside it in the build tree,
// the installed lib/kvdl folder), never from the environment or the
// configuration, so nothing outside can put code into the process.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/module.h"
#include "platform/program_path.h"
#include "platform/linux/web_view_module.h"
#include "util/log_text.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

// Relative to the program's folder; set by the install rules.
constexpr char kInstalledModule[] = KVDL_WEBVIEW_MODULE_INSTALLED;

// Beside the program first (the build tree), then the installed place.
std::vector<std::string> WebViewModulePlaces() {
  const std::string folder = kvdl::ToUtf8(ProgramFolder());
  if (folder.empty()) return {};
  return {folder + kWebViewModuleFile, folder + kInstalledModule};
}

// The module's entry point, null when it cannot be loaded; the reason goes to
// standard error once. The module stays loaded for the rest of the process:
// views, their GTK widgets and signal handlers run its code, and WebKit
// cannot be unloaded safely.
MakeWebViewFunction LoadWebViewModule() {
  const std::vector<std::string> places = WebViewModulePlaces();
  const auto found = std::find_if(places.begin(), places.end(),
                                  [](const std::string& place) { return FileExists(kvdl::FromUtf8(place)); });
  if (found == places.end()) {
    std::string tried;
    for (const std::string& place : places) tried += (tried.empty() ? "" : ", ") + place;
    kvdl::Log({"no banner: the web view's module is missing (looked for ",
               tried.empty() ? "the program's own folder" : tried, ")"});
    return nullptr;
  }
  const std::string& path = *found;
  static Module& module = *new Module();  // never unloaded, see above
  MakeWebViewFunction make = nullptr;
  if (module.Load(path)) make = module.Function<MakeWebViewFunction>(kMakeWebViewSymbol);
  if (!make) kvdl::Log({"no banner: ", path, ": ", module.ErrorText()});
  return make;
}

}  // namespace

std::unique_ptr<WebView> MakeSystemWebView() {
  // Without windowing (no display, or tests with a recording window) there
  // is nothing to show a page in, and WebKit is not loaded at all.
  if (!gdk_display_get_default()) return nullptr;
  static const MakeWebViewFunction make = LoadWebViewModule();
  return std::unique_ptr<WebView>(make ? make() : nullptr);
}

}  // namespace kvdl::platform
