#include "config/config_page_check.h"

#include "util/text.h"

namespace kvdl {

std::string ConfigPageProblem(std::uint32_t statusCode, const DownloaderConfig& config) {
  if (statusCode >= 400) return "the server answered with HTTP status " + std::to_string(statusCode);
  if (LenientInt32(config.downloadersize.width) <= 0 || LenientInt32(config.downloadersize.height) <= 0) {
    return "the page sets no window size (downloadersize.width and downloadersize.height); check the page "
           "with kvdl-config, which also reports LF-only line ends";
  }
  return {};
}

}  // namespace kvdl
