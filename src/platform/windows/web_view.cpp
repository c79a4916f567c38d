// The banner's web view on Windows: none. Hosting the system's web browser
// control takes an OLE container of its own (site, in-place frame, document
// host handler, an event sink) for a picture the skin already draws in its
// place; without it the banner area shows the skin, as where no web engine is
// installed. The one line below tells the operator why.
#include "platform/web_view.h"

#include "util/log_text.h"

namespace kvdl::platform {

std::unique_ptr<WebView> MakeWebKitView() {
  kvdl::Log({"banner: no web view on Windows; the skin shows in its place"});
  return nullptr;
}

}  // namespace kvdl::platform
