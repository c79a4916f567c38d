/*
 * Carries WinHTTP's notifications from its threads to the thread driving a request. Bind ties a
 * request handle to an exchange, OnStatus turns each notification into an HttpNote, and Post
 * queues it and signals the event; the driving thread collects the notes with Take. Only the queue
 * is under the mutex.
 */
#include "platform/windows/http_exchange.h"

#include <utility>

namespace kvdl::platform {

namespace {
constexpr std::size_t kPieceSize = 64 * 1024;
}  // namespace

// Auto-reset and initially unsignalled: each successful wait consumes the signal.
HttpExchange::HttpExchange() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), piece_(kPieceSize) {}

HttpExchange::~HttpExchange() {
  if (wake_ != nullptr) CloseHandle(wake_);
}

DWORD_PTR HttpExchange::Bind(HINTERNET handle, const std::shared_ptr<HttpExchange>& exchange) {
  // The context value is a pointer to this heap-held shared_ptr, which keeps the exchange alive
  // until OnStatus deletes it on the handle's closing.
  auto* share = new std::shared_ptr<HttpExchange>(exchange);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share);
  if (WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return context;
  // The handle never received the pointer, so no closing notification would free it.
  delete share;
  return 0;
}

void CALLBACK HttpExchange::OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  // Session and connection handles carry no exchange.
  if (context == 0) return;
  auto* share = reinterpret_cast<std::shared_ptr<HttpExchange>*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete share;  // the handle's last notification
    return;
  }
  HttpNote note;
  note.status = status;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_RESOLVING_NAME:
    case WINHTTP_CALLBACK_STATUS_NAME_RESOLVED:
    case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
      // Copied into the note, because WinHTTP's buffer need not outlast the callback.
      if (info != nullptr) note.text = static_cast<const wchar_t*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      if (info != nullptr) note.value = *static_cast<const DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      // For a finished read the byte count comes in length; info points to the data read.
      note.value = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      note.error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    default:
      break;
  }
  (*share)->Post(std::move(note));
}

void HttpExchange::Post(HttpNote note) {
  {
    // The lock ends before Wake, so the woken thread need not wait for it in Take.
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(std::move(note));
  }
  Wake();
}

std::deque<HttpNote> HttpExchange::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(notes_, {});
}

}  // namespace kvdl::platform
