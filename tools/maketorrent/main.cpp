// dlbt-maketorrent: makes a .torrent from a file or a folder.
//
//   dlbt-maketorrent [-o OUT.torrent] [-p PIECE_KIB] [-w URL]... [--tracker URL]... [-c COMMENT]
//                    [--hybrid] [--sign PRIVATE.pem] PATH
//
// PATH is the file (single-file torrent) or the folder (multi-file torrent;
// the folder's name becomes the torrent's top folder). -w adds a web seed URL
// (BEP 19) to the torrent itself; the program also adds its own mirrors at run
// time. --tracker adds a tracker (each one a tier of its own, in order), through
// which players of any client find each other. The torrent is BitTorrent v1
// (readable by every client) unless
// --hybrid asks for a v1+v2 hybrid. The default piece size is libtorrent's
// choice for the content's size. --sign signs the new torrent as dlbt-sign does.
// The summary it prints ends with the torrent's info-hash (hex).
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/torrent_info.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "torrent_signer.h"

namespace lt = libtorrent;
namespace fs = std::filesystem;

// The usage on standard output for --help (status 0), on standard error
// for a bad command line (status 2).
static int Usage(int status = 2) {
  (status == 0 ? std::cout : std::cerr)
      << "usage: dlbt-maketorrent [-o OUT.torrent] [-p PIECE_KIB] [-w URL]... [--tracker URL]... [-c COMMENT]\n"
         "                        [--hybrid] [--sign PRIVATE.pem] PATH\n"
         "Makes a .torrent of the file or folder PATH.\n"
         "  -o FILE     the torrent to write (default: PATH's name + .torrent)\n"
         "  -p KIB      piece size in KiB, a power of two of at least 16\n"
         "  -w URL      a web seed (may be repeated)\n"
         "  --tracker URL  a tracker announce URL (may be repeated)\n"
         "  -c TEXT     the torrent's comment\n"
         "  --hybrid    a BitTorrent v1+v2 hybrid instead of v1 only\n"
         "  --sign KEY  sign the torrent with this Ed25519 private key (PEM)\n";
  return status;
}

int main(int argc, char** argv) {
  std::string out, comment, path, signKey;
  std::vector<std::string> webSeeds, trackers;
  int pieceKib = 0;
  bool hybrid = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "-o") { auto v = next(); if (!v) return Usage(); out = v; }
    else if (a == "-p") { auto v = next(); if (!v) return Usage(); pieceKib = std::atoi(v); }
    else if (a == "-w") { auto v = next(); if (!v) return Usage(); webSeeds.push_back(v); }
    else if (a == "--tracker") { auto v = next(); if (!v) return Usage(); trackers.push_back(v); }
    else if (a == "-c") { auto v = next(); if (!v) return Usage(); comment = v; }
    else if (a == "--hybrid") hybrid = true;
    else if (a == "--sign") { auto v = next(); if (!v) return Usage(); signKey = v; }
    else if (a == "-h" || a == "--help") return Usage(0);
    else if (!a.empty() && a[0] == '-') return Usage();
    else if (path.empty()) path = a;
    else return Usage();
  }
  if (path.empty()) return Usage();
  if (pieceKib < 0 || (pieceKib > 0 && (pieceKib < 16 || (pieceKib & (pieceKib - 1)) != 0))) {
    std::cerr << "dlbt-maketorrent: -p takes a power of two, at least 16 (KiB)\n";
    return 2;
  }
  std::error_code ec;
  fs::path full = fs::absolute(fs::path(path), ec).lexically_normal();
  if (full.has_filename() == false) full = full.parent_path();
  if (!fs::exists(full, ec)) {
    std::cerr << "dlbt-maketorrent: " << path << ": no such file or folder\n";
    return 1;
  }
  if (out.empty()) out = full.filename().string() + ".torrent";
  // The key is read before the content is hashed: a wrong one fails at once.
  std::optional<kvdl::TorrentSigner> signer;
  if (!signKey.empty() && !signer.emplace(signKey).ok()) {
    std::cerr << "dlbt-maketorrent: " << signer->error() << "\n";
    return 1;
  }

  try {
    lt::file_storage files;
    lt::add_files(files, full.string(), [](std::string const& p) {
      return fs::path(p).filename().string().rfind('.', 0) != 0;  // skip hidden files
    });
    if (files.num_files() == 0) {
      std::cerr << "dlbt-maketorrent: nothing to put in the torrent\n";
      return 1;
    }
    lt::create_flags_t flags = hybrid ? lt::create_flags_t{} : lt::create_torrent::v1_only;
    lt::create_torrent t(files, pieceKib * 1024, flags);
    for (const auto& w : webSeeds) t.add_url_seed(w);
    for (std::size_t i = 0; i < trackers.size(); ++i) t.add_tracker(trackers[i], static_cast<int>(i));
    if (!comment.empty()) t.set_comment(comment.c_str());
    t.set_creator("dlbt-maketorrent");
    lt::set_piece_hashes(t, full.parent_path().string());
    std::vector<char> buf;
    lt::bencode(std::back_inserter(buf), t.generate());
    if (signer) {
      const auto signedTorrent = signer->Sign(std::string_view(buf.data(), buf.size()));
      if (!signedTorrent) {
        std::cerr << "dlbt-maketorrent: " << signer->error() << "\n";
        return 1;
      }
      buf.assign(signedTorrent->begin(), signedTorrent->end());
    }
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (!f) {
      std::cerr << "dlbt-maketorrent: cannot write " << out << "\n";
      return 1;
    }
    // The info-hash as trackers and peers know the game (signing leaves it as it is).
    const lt::torrent_info made(buf, lt::from_span);
    std::cout << out << ": " << files.num_files() << " file(s), " << files.total_size() << " bytes, "
              << t.num_pieces() << " pieces of " << t.piece_length() << " bytes, info-hash "
              << made.info_hashes().get_best() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "dlbt-maketorrent: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
