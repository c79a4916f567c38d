#include "app/services.h"

namespace kvdl {

Services DefaultServices() {
  Services services;
  services.fetchPage = FetchPageWithWebGrab;
  services.makeFileGetter = [] { return std::make_unique<CAsyncGetHttpFile>(); };
  services.loadEngineModule = [](DlbtModule& module, const std::string& path, std::string& error) {
    return module.Load(path, error);
  };
  services.sendReport = SendReportGet;
  services.makeWebView = platform::MakeWebKitView;
  return services;
}

}  // namespace kvdl
