#pragma once
// The configuration page in one call: what CWebGrab::FetchPage gives, kept
// together so it can be handed around (and replaced in tests).
#include <cstdint>
#include <functional>
#include <string>

namespace kvdl {

struct PageFetch {
  bool ok = false;            // read with a status in 200..299
  std::wstring text;          // what was read, also on failure
  std::wstring statusText;    // empty when the transfer ran to its end, else why not
  std::uint32_t statusCode = 0;
};

using PageFetcher = std::function<PageFetch(const std::wstring& url)>;

// The real fetcher: a fresh CWebGrab for the one page.
PageFetch FetchPageWithWebGrab(const std::wstring& url);

}  // namespace kvdl
