// HTTP mirrors: the web-seed URLs a mirror becomes, one per connection.
#pragma once

#include "dlbt_engine.h"

#include <string>

namespace dlbt::internal {

// The mirror's URL percent-encoded once: every byte a URL cannot hold as it
// is (a space, a control character, UTF-8, '"', '<', '>', '\\', '^', '`',
// '{', '|', '}') becomes %XX, and a '%' that does not start an escape becomes
// %25; escapes already there are kept. libtorrent sends the mirror's part of
// a web-seed URL as it was given, and a server refuses a request line with a
// raw space (400).
std::string EncodedUrl(const std::string& url);

// The URL libtorrent gets for a mirror. The program strips a trailing '/', so:
// single-file torrent: the URL names the file itself and is used unchanged
// (a v2 one, padded after its file, gets the file's folder);
// multi-file torrent: the URL names the folder that holds the torrent's top
// folder, and the '/' is put back so that libtorrent appends "<name>/<path>".
std::string WebSeedUrl(const Task& t, const std::string& url);

// Extra connections to one mirror: libtorrent opens one connection per web-seed
// URL, so the n-th extra connection gets the same URL with n "./" segments
// after the last '/' of its path ("http://m/dl/./Game/..."). Web servers
// remove such segments (nginx, Apache and the like do), so every variant
// names the same files. Empty when the URL has no path to extend.
std::string SessionVariant(const std::string& url, int n);

// True when the mirror's host (and port, 80 or 443 when none is given) is the
// endpoint of a connection.
bool MirrorIsAt(const std::string& url, const lt::tcp::endpoint& at);

// Whether the task's mirrors are to have their connections now: always,
// unless they only fill and are left off.
bool MirrorsConnected(const Task& t);

void AddMirrorConnections(Task& t, const std::string& url, int from, int to);
void RemoveMirrorConnections(Task& t, const std::string& url);

// Every mirror in use connected or disconnected (mirrors that fill).
void ConnectMirrors(Task& t, bool on);

// Puts the mirror at `url` to use for the task (once): its connections.
void UseMirror(Task& t, const std::string& url);

// A new mirror, given as `url`: its redirects are followed on the probe
// thread (a plain HTTP mirror), and then it or the folder it redirects to is
// used. Caller holds g_engine->mutex.
void AddMirror(DLBT_HANDLE task, Task& t, const std::string& url);

// Ends the probes: Shutdown, before the tasks go.
void StopRedirectProbes(Engine& e);

void UpdateWebSeedLimit();

}  // namespace dlbt::internal
