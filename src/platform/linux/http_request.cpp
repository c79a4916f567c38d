/*
 * Runs one HTTP transfer on the session's curl multi handle behind blocking calls: Send drives it
 * until the final response headers are in, then Read hands out the body in pieces. Both work
 * through Pump, which lets libcurl run the callbacks; these set the flags and fill the buffer that
 * Pump's condition tests. A full buffer pauses the transfer until Read has emptied it. Status
 * events go to the session along the way. Read needs a transfer that Send has started, and an
 * abort ends either call.
 */
#include "platform/http_request.h"

#include <algorithm>
#include <cstring>

#include "platform/http_body_limit.h"
#include "platform/linux/http_session_state.h"

namespace kvdl::platform {

namespace {
// Body bytes buffered ahead of the reader before the transfer is paused.
constexpr std::size_t kMaxPending = 64 * 1024;
}  // namespace

// Lives on the heap at a fixed address because libcurl keeps raw pointers to it and to
// errorBuffer. The session is held by reference and must outlive the request.
struct HttpRequestState {
  HttpSessionState& session;
  AbortSignal* abort;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool added = false;
  bool headersDone = false;
  bool sawHeaderLine = false;
  bool sawLocation = false;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  HttpBodyLimit bodyLimit;
  std::string pending;
  std::size_t pendingPos = 0;

  HttpRequestState(HttpSessionState& s, AbortSignal* a) : session(s), abort(a) {}

  bool Aborted() const { return abort != nullptr && abort->IsSet(); }
  std::size_t PendingSize() const { return pending.size() - pendingPos; }

  // Clears what an earlier attempt left behind. The handle must be out of the multi handle first,
  // hence the Stop before each retry. If adding fails, Finish sets done, so Pump returns at once
  // and Send sees the error.
  void Start() {
    headersDone = sawHeaderLine = sawLocation = paused = done = false;
    result = CURLE_OK;
    errorBuffer[0] = '\0';
    bodyLimit.Restart();
    pending.clear();
    pendingPos = 0;
    added = curl_multi_add_handle(session.multi, easy) == CURLM_OK;
    if (!added) Finish(CURLE_FAILED_INIT);
  }

  void Stop() {
    if (added) curl_multi_remove_handle(session.multi, easy);
    added = false;
  }

  // Success is sent as the pair 1, 0 and a failed connect as 0, 7. The bytes belong to a local, so
  // they are valid only during the Emit call.
  void Finish(CURLcode code) {
    done = true;
    result = code;
    const HttpCompletion completion{code == CURLE_OK ? 1u : 0u, static_cast<std::uint32_t>(code)};
    session.Emit(HttpStatus::kRequestComplete,
                 std::string_view(reinterpret_cast<const char*>(&completion), sizeof completion));
  }

  // The end of a transfer is reported through the message queue, not by curl_multi_perform's
  // return value, so this follows each perform.
  void CollectDone() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(session.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) Finish(msg->data.result);
    }
  }

  // Drives the transfer until `ready` holds or it ends. An abort ends it
  // at once, whatever has been buffered.
  template <typename Ready>
  void Pump(Ready ready) {
    // A finished transfer is not driven again, but bytes still buffered stay readable. Otherwise
    // one perform runs before ready is tested, even if it already holds.
    while (!done) {
      if (Aborted()) {
        Stop();  // closes the connection mid-transfer
        Finish(CURLE_ABORTED_BY_CALLBACK);
        return;
      }
      int running = 0;
      curl_multi_perform(session.multi, &running);
      CollectDone();
      if (done || ready()) return;
      // Sleeps until there is socket activity, a wake-up from the abort signal or one second has
      // passed.
      curl_multi_poll(session.multi, nullptr, 0, 1000, nullptr);
    }
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<HttpRequestState*>(userdata);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // Each response in a redirect chain starts with its own status line, so a Location from the
      // previous one must not count here.
      self->sawLocation = false;
      self->sawHeaderLine = true;
      self->session.Emit(HttpStatus::kRequestSent);
      self->session.Emit(HttpStatus::kReceivingResponse);
    } else if (line.size() > 9 && strncasecmp(line.data(), "Location:", 9) == 0) {
      self->sawLocation = true;
    } else if (line == "\r\n" || line == "\n") {
      self->session.Emit(HttpStatus::kResponseReceived);
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      // Informational answers and redirects that will be followed are not
      // the response the caller waits for.
      const bool followed = code / 100 == 3 && self->sawLocation;
      if (code >= 200 && !followed) self->headersDone = true;
    }
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<HttpRequestState*>(userdata);
    // The limit is tested before appending: with 65,535 unread bytes a whole further chunk is
    // still taken, with 65,536 the transfer pauses.
    if (self->PendingSize() >= kMaxPending) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Must follow the pause test: libcurl delivers a paused chunk again, and it would otherwise be
    // put to the limit twice.
    if (!self->bodyLimit.Accept(size * count)) return 0;  // libcurl ends the transfer with a write error
    if (self->pendingPos == self->pending.size()) {
      self->pending.clear();
      self->pendingPos = 0;
    }
    self->pending.append(data, size * count);
    return size * count;
  }

  static int OnPrerequest(void* clientp, char* primaryIp, char*, int, int) {
    auto* self = static_cast<HttpRequestState*>(clientp);
    self->session.Emit(HttpStatus::kConnectedToServer, primaryIp);
    self->session.Emit(HttpStatus::kSendingRequest);
    return CURL_PREREQFUNC_OK;
  }

  static int OnResolverStart(void*, void*, void* userdata) {
    auto* self = static_cast<HttpRequestState*>(userdata);
    const char* url = nullptr;
    // The effective URL follows redirects, so the event names the host now being looked up. If it
    // can't be parsed, the event carries an empty name.
    curl_easy_getinfo(self->easy, CURLINFO_EFFECTIVE_URL, &url);
    std::string host;
    if (CURLU* parsed = curl_url()) {
      char* part = nullptr;
      if (url != nullptr && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
          curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        curl_free(part);
      }
      curl_url_cleanup(parsed);
    }
    self->session.Emit(HttpStatus::kResolvingName, host);
    return 0;
  }

  // Also checked by libcurl while it waits, so an abort is seen even where
  // the wake-up of the poll does not reach.
  static int OnProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes libcurl fail with CURLE_ABORTED_BY_CALLBACK, the same code Pump uses
    // for an abort.
    return static_cast<HttpRequestState*>(clientp)->Aborted() ? 1 : 0;
  }
};

namespace {

// Splits at CRLF and skips empty lines: "A: 1\r\nB: 2\r\n" gives two entries, and an empty block
// gives null. The caller frees the list.
curl_slist* HeaderList(std::string_view block) {
  curl_slist* list = nullptr;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string line(block.substr(0, end));
    if (!line.empty()) list = curl_slist_append(list, line.c_str());
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 2);
  }
  return list;
}

}  // namespace

HttpRequest::HttpRequest(HttpSession& session, const std::string& url, std::string_view extraHeaders,
                         AbortSignal* abort)
    : state_(std::make_unique<HttpRequestState>(*session.state_, abort)) {
  HttpRequestState& s = *state_;
  s.easy = curl_easy_init();
  if (s.easy == nullptr) return;
  ApplySessionOptions(s.session, s.easy);
  s.headers = HeaderList(extraHeaders);
  curl_easy_setopt(s.easy, CURLOPT_URL, url.c_str());
  // libcurl doesn't copy this list, so it is kept in the state and freed only after the easy
  // handle.
  curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headers);
  curl_easy_setopt(s.easy, CURLOPT_ERRORBUFFER, s.errorBuffer);
  curl_easy_setopt(s.easy, CURLOPT_HEADERFUNCTION, &HttpRequestState::OnHeader);
  curl_easy_setopt(s.easy, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(s.easy, CURLOPT_WRITEFUNCTION, &HttpRequestState::OnBody);
  curl_easy_setopt(s.easy, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(s.easy, CURLOPT_PREREQFUNCTION, &HttpRequestState::OnPrerequest);
  curl_easy_setopt(s.easy, CURLOPT_PREREQDATA, &s);
  curl_easy_setopt(s.easy, CURLOPT_RESOLVER_START_FUNCTION, &HttpRequestState::OnResolverStart);
  curl_easy_setopt(s.easy, CURLOPT_RESOLVER_START_DATA, &s);
  curl_easy_setopt(s.easy, CURLOPT_XFERINFOFUNCTION, &HttpRequestState::OnProgress);
  curl_easy_setopt(s.easy, CURLOPT_XFERINFODATA, &s);
  curl_easy_setopt(s.easy, CURLOPT_NOPROGRESS, 0L);
  if (abort != nullptr) {
    CURLM* multi = s.session.multi;
    // Cuts short the poll in Pump, which then sees the abort at the top of its loop.
    abort->Attach([multi] { curl_multi_wakeup(multi); });
  }
  s.session.Emit(HttpStatus::kHandleCreated);
}

HttpRequest::~HttpRequest() {
  HttpRequestState& s = *state_;
  // Detached first, so that a later abort no longer reaches the multi handle through this request.
  if (s.abort != nullptr) s.abort->Detach();
  if (s.easy == nullptr) return;
  s.session.Emit(HttpStatus::kHandleClosing);
  s.Stop();
  curl_easy_cleanup(s.easy);
  curl_slist_free_all(s.headers);
}

void HttpRequest::SetBodyLimit(std::size_t limit) { state_->bodyLimit.Set(limit); }

bool HttpRequest::Send() {
  HttpRequestState& s = *state_;
  if (s.easy == nullptr || s.session.multi == nullptr) return false;
  for (unsigned attempt = 1;; ++attempt) {
    s.Start();
    s.Pump([&s] { return s.headersDone; });
    // A transfer can also end well without headersDone, for example on a redirect that libcurl was
    // not told to follow.
    if (s.headersDone || (s.done && s.result == CURLE_OK)) {
      // Refused before anything of the body is read or held.
      if (s.bodyLimit.AcceptDeclared(ContentLength())) return true;
      s.Stop();
      s.Finish(CURLE_FILESIZE_EXCEEDED);
      return false;
    }
    // A timeout counts as a failed connect only if no status line came, so a request that was
    // already being answered isn't repeated.
    const bool connectFailed = s.result == CURLE_COULDNT_CONNECT ||
                               (s.result == CURLE_OPERATION_TIMEDOUT && !s.sawHeaderLine);
    // With connectAttempts at 3, the third failure returns false; at 0 there is still one attempt.
    if (!connectFailed || attempt >= s.session.connectAttempts || s.Aborted()) return false;
    s.Stop();
  }
}

long HttpRequest::StatusCode() const {
  long code = 0;
  if (state_->easy != nullptr) curl_easy_getinfo(state_->easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// Gives -1 while the length is unknown, as with a chunked response.
long long HttpRequest::ContentLength() const {
  curl_off_t length = -1;
  if (state_->easy != nullptr) curl_easy_getinfo(state_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

long long HttpRequest::Read(void* buffer, std::size_t size) {
  HttpRequestState& s = *state_;
  if (s.easy == nullptr || !s.added) return -1;
  if (s.Aborted()) {
    s.Stop();
    s.Finish(CURLE_ABORTED_BY_CALLBACK);
    return -1;
  }
  if (size == 0) return 0;
  // Resuming waits until the buffer is empty. The flag is cleared first because OnBody may run
  // inside the resume call and set it again.
  if (s.PendingSize() == 0 && s.paused) {
    s.paused = false;
    curl_easy_pause(s.easy, CURLPAUSE_CONT);  // may deliver the held data at once
    // A refusal made while unpausing is only the pause call's result; the
    // transfer must end here, or it would go on without the refused bytes.
    if (!s.bodyLimit.Refusal().empty() && !s.done) {
      s.Stop();
      s.Finish(CURLE_WRITE_ERROR);
    }
  }
  s.Pump([&s] { return s.PendingSize() > 0; });
  // An abort wins over bytes that are already buffered.
  if (s.Aborted()) return -1;
  const std::size_t n = std::min(size, s.PendingSize());
  if (n > 0) {
    std::memcpy(buffer, s.pending.data() + s.pendingPos, n);
    s.pendingPos += n;
    return static_cast<long long>(n);
  }
  // Reached only with an empty buffer: 0 marks the complete end of the body, -1 a transfer that
  // failed.
  return s.result == CURLE_OK ? 0 : -1;
}

std::string HttpRequest::ErrorText() const {
  const HttpRequestState& s = *state_;
  if (s.easy == nullptr) return "The request could not be created";
  // The limit's own refusal comes first, since libcurl would describe it merely as a write error.
  if (!s.bodyLimit.Refusal().empty()) return s.bodyLimit.Refusal();
  if (s.errorBuffer[0] != '\0') return s.errorBuffer;
  if (s.result == CURLE_ABORTED_BY_CALLBACK) return "The operation was cancelled";
  return curl_easy_strerror(s.result);
}

}  // namespace kvdl::platform
