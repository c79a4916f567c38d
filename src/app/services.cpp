#include "app/services.h"

#include "app/resource_strings.h"
#include "util/text.h"

namespace kvdl {

Services DefaultServices() {
  Services services;
  services.fetchPage = FetchPageWithWebGrab;
  services.makeFileGetter = [] { return std::make_unique<CAsyncGetHttpFile>(); };
  services.fetchCoreFile = FetchCoreFile;
  services.loadEngineModule = [](DlbtModule& module, platform::ReadOnlyFile& file, std::string& error) {
    return module.Load(file, error);
  };
  services.sendReport = SendReportGet;
  services.makeWebView = platform::MakeWebView;
  services.makeTrayIcon = platform::MakeDesktopTrayIcon;
  services.showNotification = [](const platform::Notification& notification) {
    return platform::ShowDesktopNotification(ToUtf8(kProductName), notification);
  };
  return services;
}

}  // namespace kvdl
