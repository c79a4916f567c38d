/*
 * Builds certificates and a torrent in memory with OpenSSL and hand-written bencoding, and serves
 * a folder and a tracker over TLS with httplib. An authority signs itself, then signs a host
 * certificate whose PEM texts the server writes to disk, because its TLS setup loads them by path.
 * The torrent's announce URL is passed in, so the server has to have its port before the torrent
 * is made. Requests are recorded on the server's threads and read by the test through copies, both
 * under one mutex.
 */
#include "https_test_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <random>

namespace https_test {
namespace {

// Runs an OpenSSL PEM writer against a memory BIO. The text belongs to the BIO, so it is copied
// into the string before the BIO is freed.
std::string PemOf(int (*write)(BIO*, void*), void* object) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio, object);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

// Parses `value` in OpenSSL's configuration syntax, where a leading "critical," sets the critical
// flag. The context supplies both certificates: "hash" is computed from the public key of `cert`,
// which must be set by then, and "keyid" is taken from the subject key identifier of `issuer`.
// X509_add_ext stores a copy, so the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A P-256 certificate for `commonName`, valid from an hour ago for a day,
// signed by `issuer` (itself when null).
Certificate MakeCertificate(const std::string& commonName, const Certificate* issuer,
                            const std::vector<std::pair<int, const char*>>& extensions) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the 16 bytes fit a positive DER integer without an extra leading zero
  // byte.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);

  // Without an issuer, the certificate and its own key stand in as the issuer's. Otherwise both
  // are parsed again from the issuer's stored DER and PEM, and these copies are freed separately
  // at the end.
  X509* issuerCert = cert;
  EVP_PKEY* issuerKey = key;
  if (issuer) {
    const unsigned char* der = issuer->der.data();
    issuerCert = d2i_X509(nullptr, &der, static_cast<long>(issuer->der.size()));
    BIO* bio = BIO_new_mem_buf(issuer->keyPem.data(), static_cast<int>(issuer->keyPem.size()));
    issuerKey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
  }
  // The issuer name must equal the authority's subject for a verifier to link the two. Signing
  // comes last because the signature covers the name, the key and the extensions.
  X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
  for (const auto& [nid, value] : extensions) AddExtension(cert, issuerCert, nid, value);
  X509_sign(cert, issuerKey, EVP_sha256());

  Certificate out;
  out.pem = PemOf([](BIO* b, void* c) { return PEM_write_bio_X509(b, static_cast<X509*>(c)); }, cert);
  out.keyPem = PemOf(
      [](BIO* b, void* k) {
        return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr, nullptr);
      },
      key);
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, which then has to go back through
  // OPENSSL_free.
  const int size = i2d_X509(cert, &der);
  out.der.assign(der, der + size);
  OPENSSL_free(der);
  if (issuer) {
    X509_free(issuerCert);
    EVP_PKEY_free(issuerKey);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

// A bencoded string: "game.bin" becomes "8:game.bin".
std::string Bytes(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

std::string Sha1(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), size);
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

Authority::Authority() {
  std::random_device random;
  self_ = MakeCertificate("kvdl test authority " + std::to_string(random()), nullptr,
                          {{NID_basic_constraints, "critical,CA:TRUE"},
                           {NID_key_usage, "critical,keyCertSign,cRLSign"},
                           {NID_subject_key_identifier, "hash"}});
}

Certificate Authority::Certify(const std::string& host) const {
  const bool address = host.find_first_not_of("0123456789.") == std::string::npos;
  const std::string name = (address ? "IP:" : "DNS:") + host;
  return MakeCertificate(host, &self_,
                         {{NID_basic_constraints, "critical,CA:FALSE"},
                          {NID_key_usage, "critical,digitalSignature"},
                          {NID_ext_key_usage, "serverAuth"},
                          {NID_subject_alt_name, name.c_str()},
                          {NID_authority_key_identifier, "keyid"}});
}

void WriteContent(const std::filesystem::path& file, std::uint64_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  WriteFile(file, bytes);
}

std::vector<unsigned char> MakeTorrent(const std::filesystem::path& file, const std::string& tracker,
                                       std::string& infoHash) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string pieces;
  // The last piece may be short, as substr stops at the end of the content. A file of 3 * 1024 *
  // 1024 + 123 bytes gives 48 full pieces and one of 123 bytes, so 49 hashes of 20 bytes.
  for (std::size_t at = 0; at < content.size(); at += kPiece) pieces += Sha1(content.substr(at, kPiece));
  // Bencoded dictionaries need their keys in sorted order: length, name, piece length, pieces. The
  // info-hash is taken over exactly these bytes, which go into the torrent unchanged.
  const std::string info = "d6:lengthi" + std::to_string(content.size()) + "e4:name" +
                           Bytes(file.filename().string()) + "12:piece lengthi" + std::to_string(kPiece) +
                           "e6:pieces" + Bytes(pieces) + "e";
  infoHash = Sha1(info);
  const std::string torrent = "d8:announce" + Bytes(tracker) + "4:info" + info + "e";
  return {torrent.begin(), torrent.end()};
}

struct Server::Impl {
  Impl(const std::string& cert, const std::string& key) : server(cert.c_str(), key.c_str()) {}
  httplib::SSLServer server;
  mutable std::mutex mutex;
  std::vector<std::string> requests;
  std::vector<std::string> announced;
};

Server::Server(const std::filesystem::path& folder, const Certificate& certificate, const std::filesystem::path& root) {
  const auto cert = folder / "server.pem";
  const auto key = folder / "server.key";
  WriteFile(cert, certificate.pem);
  WriteFile(key, certificate.keyPem);
  impl_ = std::make_unique<Impl>(cert.string(), key.string());
  // A certificate or key that cannot be loaded leaves the port at 0, so Started() is false and no
  // thread runs.
  if (!impl_->server.is_valid()) return;
  Impl& impl = *impl_;
  impl.server.set_mount_point("/", root.string());
  impl.server.Get("/announce", [&impl](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard<std::mutex> lock(impl.mutex);
      impl.announced.push_back(request.get_param_value("info_hash"));
    }
    response.set_content("d8:intervali1800e5:peers0:e", "text/plain");
  });
  // Requests reach this only after the TLS handshake, so a client that rejects the certificate
  // leaves no entry.
  impl.server.set_logger([&impl](const httplib::Request& request, const httplib::Response&) {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.requests.push_back(request.path);
  });
  // Binding happens before the thread starts, so Url() has the real port as soon as the
  // constructor returns.
  port_ = impl.server.bind_to_any_port("127.0.0.1");
  if (port_ > 0) thread_ = std::thread([&impl] { impl.server.listen_after_bind(); });
}

Server::~Server() {
  // Stopping makes listen_after_bind return, which lets the join finish before the state used by
  // the handlers is destroyed.
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

std::string Server::Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<std::string> Server::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

std::vector<std::string> Server::Announced() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->announced;
}

}  // namespace https_test
