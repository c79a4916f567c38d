#pragma once
// Between WinHTTP's threads and the thread that drives a request: WinHTTP
// reports on threads of its own, while a request tells its progress on the
// caller's thread (HttpStatusCallback). The callback only queues what it
// is told; the request takes it from the queue while it waits.
//
// The exchange lives as long as either side needs it: each request handle
// holds a share (its context value) that the handle's last notification,
// its closing, gives back. So a request may end at once, even while a call
// of WinHTTP's is still under way, and what that call still reports or
// reads lands here.
#include <windows.h>
#include <winhttp.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvdl::platform {

struct HttpNote {
  DWORD status = 0;  // WINHTTP_CALLBACK_STATUS_*
  DWORD value = 0;   // bytes available or read; the flags of a secure failure
  DWORD error = 0;   // of WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
  std::wstring text; // a host name or address
};

class HttpExchange {
 public:
  HttpExchange();
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Gives `handle` a share of `exchange`: its notifications come here.
  // Returns the handle's context value; 0 when it could not be set.
  static DWORD_PTR Bind(HINTERNET handle, const std::shared_ptr<HttpExchange>& exchange);
  // The session's status callback (every handle inherits it).
  static void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* info, DWORD length);

  // Wakes the waiting thread; any thread.
  void Wake() { SetEvent(wake_); }
  // Waits until something is queued or Wake is called, at most `milliseconds`
  // (INFINITE: no bound). False when the time ran out.
  bool Wait(DWORD milliseconds) { return WaitForSingleObject(wake_, milliseconds) == WAIT_OBJECT_0; }
  // Takes what has been queued, oldest first.
  std::deque<HttpNote> Take();
  // Where WinHTTP reads the body to: here, since an abandoned read may still write.
  std::vector<char>& Piece() { return piece_; }

 private:
  void Post(HttpNote note);

  HANDLE wake_;  // auto-reset: a wake while nobody waits is kept for the next wait
  std::mutex mutex_;  // guards notes_ (WinHTTP's threads add, the request takes)
  std::deque<HttpNote> notes_;
  std::vector<char> piece_;
};

}  // namespace kvdl::platform
