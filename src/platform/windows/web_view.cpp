// The system's web browser control is not built for Windows yet: no banner
// view, so the skin stays where it would be.
#include "platform/web_view.h"

#include "platform/windows/not_built.h"

namespace kvdl::platform {

std::unique_ptr<WebView> MakeWebKitView() {
  SayNotBuilt("web view");
  return nullptr;
}

}  // namespace kvdl::platform
