/*
 * Fetches one page with a short-lived CWebGrab, then reads its status text and code, which
 * describe the latest fetch.
 */
#include "net/page_fetch.h"

#include "net/web_grab.h"

namespace kvdl {

PageFetch FetchPageWithWebGrab(const std::wstring& url) {
  CWebGrab grab;
  PageFetch fetched;
  fetched.ok = grab.FetchPage(url, fetched.text);
  fetched.statusText = grab.LastStatusText();
  fetched.statusCode = grab.StatusCode();
  return fetched;
}

}  // namespace kvdl
