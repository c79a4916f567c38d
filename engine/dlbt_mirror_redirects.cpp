// A mirror's redirects, followed with one plain HTTP request per hop.

#include "dlbt_mirror_redirects.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <cctype>
#include <chrono>
#include <cstring>
#include <istream>
#include <optional>

namespace dlbt::internal {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Counts redirects, not requests: hops 0 to 5 make up to six requests, and a sixth answer that
// redirects again leaves the chain unsettled, so the mirror gets no replacement.
constexpr int kMostHops = 5;
// One budget per hop, shared by connecting to the endpoints in turn, sending the request and
// reading the head; every hop starts a new one.
constexpr auto kAnswerWait = std::chrono::seconds(5);

struct HttpUrl {
  std::string authority;  // host[:port] as written, for the Host header
  std::string host;
  std::string port;
  std::string target;  // path and query
};

std::optional<HttpUrl> ParseHttpUrl(const std::string& url) {
  if (url.rfind("http://", 0) != 0) return std::nullopt;  // https: not followed here
  const std::size_t start = 7;
  const std::size_t slash = url.find('/', start);
  HttpUrl u;
  u.authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  u.target = slash == std::string::npos ? "/" : url.substr(slash);
  std::string hostPort = u.authority.substr(u.authority.find('@') + 1);  // npos + 1 = 0: no user part
  u.port = "80";
  // An IPv6 literal has colons of its own, so its port is looked for only after the bracket:
  // "[::1]:8080" gives host "::1" and port "8080".
  if (!hostPort.empty() && hostPort.front() == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string::npos) return std::nullopt;
    if (close + 1 < hostPort.size() && hostPort[close + 1] == ':') u.port = hostPort.substr(close + 2);
    u.host = hostPort.substr(1, close - 1);
  } else if (const std::size_t colon = hostPort.rfind(':'); colon != std::string::npos) {
    u.port = hostPort.substr(colon + 1);
    u.host = hostPort.substr(0, colon);
  } else {
    u.host = hostPort;
  }
  if (u.host.empty() || u.port.empty()) return std::nullopt;
  return u;
}

struct Answer {
  int status = 0;
  std::string location;
};

// Runs `ioc` until `done` or the deadline or `stop`; false unless done.
bool RunUntil(asio::io_context& ioc, const bool& done, std::chrono::steady_clock::time_point deadline,
              const std::atomic<bool>& stop) {
  // An io_context that ran out of work stays stopped, and run_for would return at once for the
  // next operation. The 100 ms slices below bound how late `stop` is noticed.
  ioc.restart();
  while (!done && !stop && std::chrono::steady_clock::now() < deadline) ioc.run_for(std::chrono::milliseconds(100));
  // After false the handler is still pending and refers to the caller's locals, so the caller must
  // return without running `ioc` again.
  return done;
}

std::optional<Answer> Ask(const HttpUrl& url, const std::string& localAddress, const std::atomic<bool>& stop) {
  asio::io_context ioc;
  boost::system::error_code ec;
  tcp::resolver resolver(ioc);
  const auto endpoints = resolver.resolve(url.host, url.port, ec);
  if (ec) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  tcp::socket socket(ioc);
  bool connected = false;
  for (const auto& entry : endpoints) {
    const tcp::endpoint at = entry.endpoint();
    // A failed attempt leaves the socket open, and opening it again for the next endpoint would
    // then fail.
    socket.close(ec);
    socket.open(at.protocol(), ec);
    if (ec) continue;
    if (!localAddress.empty()) {
      // Confined to loopback: from that address only, as the engine's own connections.
      const auto local = asio::ip::make_address(localAddress, ec);
      // A socket bound to an IPv4 address cannot connect to an IPv6 one or the reverse, so
      // endpoints of the other family are passed over.
      if (ec || local.is_v4() != at.address().is_v4()) continue;
      socket.bind(tcp::endpoint(local, 0), ec);
      if (ec) continue;
    }
    bool done = false;
    socket.async_connect(at, [&](const boost::system::error_code& e) {
      ec = e;
      done = true;
    });
    if (!RunUntil(ioc, done, deadline, stop)) return std::nullopt;
    if (!ec) {
      connected = true;
      break;
    }
  }
  if (!connected) return std::nullopt;
  // Only the head of the answer matters: the range keeps the body to one byte where the server
  // honours it.
  const std::string request = "GET " + url.target + " HTTP/1.1\r\nHost: " + url.authority +
                              "\r\nRange: bytes=0-0\r\nConnection: close\r\n\r\n";
  bool done = false;
  asio::async_write(socket, asio::buffer(request), [&](const boost::system::error_code& e, std::size_t) {
    ec = e;
    done = true;
  });
  if (!RunUntil(ioc, done, deadline, stop) || ec) return std::nullopt;
  // When the buffer fills before the blank line, the read ends with an error and the hop counts as
  // unanswered.
  asio::streambuf head(16 * 1024);  // headers only; a longer head is no answer
  done = false;
  asio::async_read_until(socket, head, "\r\n\r\n", [&](const boost::system::error_code& e, std::size_t) {
    ec = e;
    done = true;
  });
  if (!RunUntil(ioc, done, deadline, stop) || ec) return std::nullopt;
  std::istream lines(&head);
  std::string line;
  Answer answer;
  if (!std::getline(lines, line) || line.rfind("HTTP/", 0) != 0) return std::nullopt;
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return std::nullopt;
  answer.status = std::atoi(line.c_str() + space + 1);
  // getline takes off the "\n" and leaves the "\r", so the blank line that ends the headers reads
  // as "\r".
  while (std::getline(lines, line) && line != "\r") {
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    // Header names are case-insensitive: "Location" and "location" must both match.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (colon == std::string::npos || name != "location") continue;
    std::size_t from = colon + 1;
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
    std::size_t to = line.size();
    while (to > from && std::isspace(static_cast<unsigned char>(line[to - 1]))) --to;
    answer.location = line.substr(from, to - from);
  }
  return answer;
}

// `location` as an absolute address, read against the request's `url`.
std::string Absolute(const std::string& location, const HttpUrl& url) {
  if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return location;
  if (location.rfind("//", 0) == 0) return "http:" + location;
  if (!location.empty() && location.front() == '/') return "http://" + url.authority + location;
  const std::string path = url.target.substr(0, url.target.find('?'));
  return "http://" + url.authority + path.substr(0, path.rfind('/') + 1) + location;
}

}  // namespace

std::string FileUrl(const std::string& mirror, const std::string& filePath, bool multiFile) {
  if (!multiFile) return mirror;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = mirror;
  for (const char ch : filePath) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      url += '/';  // libtorrent's separator on Windows
    } else if (std::isalnum(c) || std::strchr("-_.!~*()/", c) != nullptr) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::string RedirectedMirror(const std::string& mirror, const std::string& fileUrl,
                             const std::string& localAddress, const std::atomic<bool>& stop) {
  std::string at = fileUrl;
  bool settled = false;
  for (int hop = 0; hop <= kMostHops && !settled; ++hop) {
    const std::optional<HttpUrl> url = ParseHttpUrl(at);
    if (!url) {
      settled = hop > 0;  // an https address at the end: libtorrent goes there itself
      break;
    }
    const std::optional<Answer> answer = Ask(*url, localAddress, stop);
    // One unanswered hop discards the whole chain, even after earlier redirects.
    if (!answer) return {};
    // Any status outside 300 to 399, errors included, ends the chain here, as does a redirect that
    // names no location.
    if (answer->status < 300 || answer->status > 399 || answer->location.empty()) {
      settled = true;
      break;
    }
    at = Absolute(answer->location, *url);
  }
  if (!settled || at == fileUrl || fileUrl.size() < mirror.size()) return {};
  // Empty for a single-file torrent, where both URLs are the same: the check below then passes and
  // the whole final address is returned.
  const std::string ownPath = fileUrl.substr(mirror.size());
  if (at.size() < ownPath.size() || at.compare(at.size() - ownPath.size(), ownPath.size(), ownPath) != 0) return {};
  return at.substr(0, at.size() - ownPath.size());
}

}  // namespace dlbt::internal
