// http-fetch: one HTTP session, the given URLs fetched one after the other,
// each body written to a file of its own, timed.
//
//   http-fetch FOLDER URL...
//
// Writes the body of the Nth URL to FOLDER/N (the folder must exist) and
// prints one line:
//   seconds=S bytes=B
// S: from the first request's start to the last body's end. Exit status 0
// when every URL answered 200 with its whole body, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/http_request.h"
#include "platform/http_session.h"

namespace {

// The pieces the program reads a body in.
constexpr std::size_t kPieceSize = 64 * 1024;

// One URL's body into `path`: its bytes, or -1 with the reason on standard error.
long long Fetch(kvdl::platform::HttpSession& session, const std::string& url, const std::string& path) {
  kvdl::platform::HttpRequest request(session, url);
  if (!request.Send()) {
    std::cerr << "http-fetch: " << url << ": " << request.ErrorText() << "\n";
    return -1;
  }
  if (request.StatusCode() != 200) {
    std::cerr << "http-fetch: " << url << ": HTTP status " << request.StatusCode() << "\n";
    return -1;
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    return -1;
  }
  std::vector<char> piece(kPieceSize);
  long long total = 0;
  for (;;) {
    const long long got = request.Read(piece.data(), piece.size());
    if (got < 0) std::cerr << "http-fetch: " << url << ": " << request.ErrorText() << "\n";
    if (got <= 0 || std::fwrite(piece.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) {
      std::fclose(out);
      return got == 0 ? total : -1;
    }
    total += got;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: http-fetch FOLDER URL...\n";
    return 2;
  }
  kvdl::platform::HttpSession session("http-fetch");
  if (!session.IsOpen()) {
    std::cerr << "http-fetch: no HTTP session\n";
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  long long bytes = 0;
  for (int i = 2; i < argc; ++i) {
    const long long got = Fetch(session, argv[i], std::string(argv[1]) + "/" + std::to_string(i - 2));
    if (got < 0) return 1;
    bytes += got;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds=%.3f bytes=%lld\n", seconds, bytes);
  return 0;
}
