// What the https tests of the engine module serve on 127.0.0.1: certificates
// of a certificate authority made for the run, a one-file game as a torrent
// whose tracker and mirror are one https server, and that server, which
// records every request it answered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace https_test {

// A certificate and its private key, PEM; the certificate also as DER.
struct Certificate {
  std::string pem;
  std::string keyPem;
  std::vector<unsigned char> der;
};

// A certificate authority of this run alone (a fresh key and name), and the
// server certificates it signs.
class Authority {
 public:
  Authority();
  const Certificate& certificate() const { return self_; }
  // For a host: an address ("127.0.0.1") or a DNS name.
  Certificate Certify(const std::string& host) const;

 private:
  Certificate self_;
};

// `size` bytes of `seed`'s own pseudo-random content.
void WriteContent(const std::filesystem::path& file, std::uint64_t size, std::uint32_t seed);

// A torrent of the one file `file` (its name the file's), with `tracker` as
// its announce URL; `infoHash` gets the 20 bytes of its info-hash.
std::vector<unsigned char> MakeTorrent(const std::filesystem::path& file, const std::string& tracker,
                                       std::string& infoHash);

// An https server on 127.0.0.1 with `certificate`: the files under `root` at
// "/" (Range requests too) and a tracker at "/announce" that answers every
// announce with no peers.
class Server {
 public:
  Server(const std::filesystem::path& folder, const Certificate& certificate, const std::filesystem::path& root);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  bool Started() const { return port_ > 0; }
  std::string Url(const std::string& path) const;
  // Paths of the requests answered, in order; announces as "/announce".
  std::vector<std::string> Requests() const;
  // The info-hashes announced, raw bytes.
  std::vector<std::string> Announced() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace https_test
