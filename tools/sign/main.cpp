// dlbt-sign: signs a torrent, or the configuration page, with the
// operator's Ed25519 private key.
//
//   dlbt-sign --key PRIVATE.pem [--signer NAME] IN.torrent OUT.torrent
//   dlbt-sign --page --key PRIVATE.pem [--page-name NAME] [--valid-days N] IN OUT
//
// The signature covers the torrent's info dictionary and goes into a
// "signatures" dictionary beside it, so the info-hash stays the same and
// every client still reads the torrent; trackers, web seeds and the rest are
// kept byte for byte. A program built with the matching public key
// (KVDL_GAME_PUBLIC_KEY) takes only torrents signed this way. OUT may be IN.
//
// --page appends a last section [signature] to the page (its name, issued
// now, expires N days later, default 30, at most a year) signed with the same
// key; such a program then takes only pages signed this way, none past their
// expiry and none older than the newest of that name it has taken. Sign the
// page again at each release, under the same name. A page the program would
// refuse (no window size, LF-only line ends, a byte-order mark) is not signed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "page_check.h"
#include "torrent_signer.h"
#include "util/page_signature.h"

namespace {

constexpr long kMaxValidDays = kvdl::page_signature::kMaxValidity / 86400;

int Usage(int status = 2) {
  (status == 0 ? std::cout : std::cerr)
      << "usage: dlbt-sign --key PRIVATE.pem [--signer NAME] IN.torrent OUT.torrent\n"
         "       dlbt-sign --page --key PRIVATE.pem [--page-name NAME] [--valid-days N] IN OUT\n"
         "Signs the torrent (or with --page the configuration page) IN with the Ed25519\n"
         "private key and writes it to OUT.\n"
         "  --key FILE        the private key (openssl genpkey -algorithm ed25519 -out FILE)\n"
         "  --signer NAME     the signer's name in the torrent, for example a reverse domain\n"
         "                    name such as com.example.games (default: operator)\n"
         "  --page-name NAME  the page's own name: the same at each of its releases, another\n"
         "                    for each other page signed with this key (default: config)\n"
         "  --valid-days N    the page expires N days after signing, 1 to "
      << kMaxValidDays << " (default: 30)\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string key, signer(kvdl::kDefaultSigner), pageName(kvdl::kDefaultPageName), in, out;
  bool page = false;
  long validDays = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--key") { auto v = next(); if (!v) return Usage(); key = v; }
    else if (a == "--signer") { auto v = next(); if (!v || !*v) return Usage(); signer = v; }
    else if (a == "--page") page = true;
    else if (a == "--page-name") { auto v = next(); if (!v || !kvdl::page_signature::IsPageName(v)) return Usage(); pageName = v; }
    else if (a == "--valid-days") {
      auto v = next();
      char* end = nullptr;
      validDays = v ? std::strtol(v, &end, 10) : 0;
      if (!v || *end != '\0' || validDays < 1 || validDays > kMaxValidDays) return Usage();
    }
    else if (a == "-h" || a == "--help") return Usage(0);
    else if (!a.empty() && a[0] == '-') return Usage();
    else if (in.empty()) in = a;
    else if (out.empty()) out = a;
    else return Usage();
  }
  if (key.empty() || in.empty() || out.empty()) return Usage();

  kvdl::TorrentSigner torrentSigner(key);
  if (!torrentSigner.ok()) {
    std::cerr << "dlbt-sign: " << torrentSigner.error() << "\n";
    return 1;
  }
  std::ifstream input(in, std::ios::binary);
  if (!input) {
    std::cerr << "dlbt-sign: cannot read " << in << "\n";
    return 1;
  }
  std::stringstream bytes;
  bytes << input.rdbuf();
  if (page) {
    std::vector<std::string> warnings;
    const std::string problem = kvdl::PageSigningProblem(bytes.str(), warnings);
    for (const std::string& warning : warnings) std::cerr << "dlbt-sign: " << in << ": warning: " << warning << "\n";
    if (!problem.empty()) {
      std::cerr << "dlbt-sign: " << in << ": not signed: " << problem << "\n";
      return 1;
    }
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const auto signedTorrent = page ? torrentSigner.SignPage(bytes.str(), now, now + validDays * 86400, pageName)
                                  : torrentSigner.Sign(bytes.str(), signer);
  if (!signedTorrent) {
    std::cerr << "dlbt-sign: " << in << ": " << torrentSigner.error() << "\n";
    return 1;
  }
  // Written beside OUT and renamed over it: IN may be OUT, and a failed
  // write leaves no half torrent.
  const std::string part = out + ".part";
  std::ofstream output(part, std::ios::binary | std::ios::trunc);
  output.write(signedTorrent->data(), static_cast<std::streamsize>(signedTorrent->size()));
  output.close();
  std::error_code ec;
  if (!output || (std::filesystem::rename(part, out, ec), ec)) {
    std::remove(part.c_str());
    std::cerr << "dlbt-sign: cannot write " << out << "\n";
    return 1;
  }
  if (page) {
    std::cout << out << ": page signed, expires in " << validDays << " days\n";
  } else {
    std::cout << out << ": signed by " << signer << "\n";
  }
  return 0;
}
