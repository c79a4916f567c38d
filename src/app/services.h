#pragma once
// What the main window uses to reach the network, the disk and the engine
// module, handed to it at construction as the window backend and the
// dialogs are. Every service is one std::function; DefaultServices() holds
// the real ones. A test replaces only what it needs:
//
//   kvdl::Services services = kvdl::DefaultServices();
//   services.fetchPage = [](const std::wstring&) { return kvdl::PageFetch{true, pageText, L"", 200}; };
//   kvdl::CKVReziDazudaDlg dlg(L"", std::move(backend), std::move(dialogs), std::move(services));
//
// Integration and end-to-end tests keep the real ones against loopback servers.
#include <functional>
#include <memory>
#include <string>

#include "engine/dlbt_module.h"
#include "net/async_get_http_file.h"
#include "net/fetch_core_file.h"
#include "net/page_fetch.h"
#include "net/report_get.h"
#include "platform/read_only_file.h"
#include "platform/tray_icon.h"
#include "platform/web_view.h"

namespace kvdl {

struct Services {
  // The configuration page, fetched synchronously (real: CWebGrab).
  PageFetcher fetchPage;
  // A new asynchronous file getter for the torrent; the window drives it
  // through its messages (real: CAsyncGetHttpFile). A double derives from
  // CAsyncGetHttpFile and scripts its reports and results.
  std::function<std::unique_ptr<CAsyncGetHttpFile>()> makeFileGetter;
  // Fetches the engine module from `url` into `path`, installed only with
  // the accepted digest (real: FetchCoreFile).
  std::function<CoreFileFetch(const std::wstring& url, const std::wstring& path, const std::string& acceptedSha256)>
      fetchCoreFile;
  // Binds the engine module in the open, checked `file` into `module`;
  // false with `error` (real: DlbtModule::Load). A test may load the fake
  // module instead.
  std::function<bool(DlbtModule& module, platform::ReadOnlyFile& file, std::string& error)> loadEngineModule;
  // One statistics report GET (real: SendReportGet, bounded time-outs).
  ReportSender sendReport;
  // The banner's web view (real: the system's, platform/web_view.h).
  platform::WebViewFactory makeWebView;
  // The notification-area icon, made at the first minimise (real: a
  // StatusNotifierItem, or an XEmbed icon where no watcher runs; on a
  // desktop without a notification area it simply never shows).
  std::function<std::unique_ptr<platform::TrayIcon>()> makeTrayIcon;
  // The balloon beside the icon, sent without waiting for the notification
  // service; false without a session bus (real: a desktop notification).
  std::function<bool(const platform::Notification&)> showNotification;
};

Services DefaultServices();

}  // namespace kvdl
