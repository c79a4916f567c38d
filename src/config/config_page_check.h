#pragma once
// Whether a fetched configuration page can start the program.
#include <cstdint>
#include <string>

#include "config/downloader_config.h"

namespace kvdl {

// Why the page cannot lay out the window, in words for the operator; empty
// when it can. An error status, or a page that sets no positive window size,
// would otherwise leave the player with an invisible 1 x 1 window.
std::string ConfigPageProblem(std::uint32_t statusCode, const DownloaderConfig& config);

}  // namespace kvdl
