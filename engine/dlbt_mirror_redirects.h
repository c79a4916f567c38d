// A mirror that redirects (a CDN sending every file to another server) is
// followed by the module itself: libtorrent follows a redirect of one file of
// a multi-file torrent for that file alone, and a piece that spans files then
// never completes from the mirror.
#pragma once

#include <atomic>
#include <string>

namespace dlbt::internal {

// The address one file is asked for at a mirror: `mirror` (a web-seed URL
// as libtorrent gets it) and the file's path in the torrent, each path
// element percent-encoded as libtorrent does; `mirror` itself for a
// single-file torrent (its URL names the file).
std::string FileUrl(const std::string& mirror, const std::string& filePath, bool multiFile);

// The mirror's URL after its redirects: the file at `fileUrl` is asked for
// (one byte of it) and redirects are followed, at most 5, over plain HTTP
// and from `localAddress` when given (the loopback confinement). The folder
// the final address names in place of the mirror's, or empty when nothing
// redirects, the mirror does not answer within 5 s, the final address does
// not end in the file's own path (a server that renames files), or `stop` is
// set meanwhile.
std::string RedirectedMirror(const std::string& mirror, const std::string& fileUrl,
                             const std::string& localAddress, const std::atomic<bool>& stop);

}  // namespace dlbt::internal
