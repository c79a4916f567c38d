#pragma once
// A hostile server's oversized answer for LocalHttpServer: `size` bytes,
// made as they are sent and never held, served at `/chunked<path>` without
// a declared length and at `/declared<path>` with a declared one (which may
// claim more than is sent). Counts what reached the socket, so a test sees
// where the client stopped reading.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

class OversizedBody {
 public:
  OversizedBody(httplib::Server& server, const std::string& path, size_t size, size_t declared)
      : state_(std::make_shared<State>(size)) {
    // The handlers share the state, so a handler still sending when the test ends finds it.
    std::shared_ptr<State> state = state_;
    server.Get("/chunked" + path, [state](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [state](size_t offset, httplib::DataSink& sink) { return state->Provide(offset, sink); });
    });
    server.Get("/declared" + path, [state, declared](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(declared, "application/octet-stream",
                               [state](size_t offset, size_t, httplib::DataSink& sink) { return state->Provide(offset, sink); });
    });
  }

  size_t Sent() const { return state_->sent.load(); }
  void ResetCount() { state_->sent = 0; }

 private:
  struct State {
    explicit State(size_t s) : size(s), piece(64 * 1024, 'o') {}
    bool Provide(size_t offset, httplib::DataSink& sink) {
      const size_t n = std::min(piece.size(), size - std::min(offset, size));
      if (n == 0) {
        sink.done();
        return true;
      }
      if (!sink.write(piece.data(), n)) return false;
      sent += n;
      return true;
    }
    size_t size;
    std::string piece;
    std::atomic<size_t> sent{0};
  };
  std::shared_ptr<State> state_;
};
