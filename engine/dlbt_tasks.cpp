// Entry points: tasks, their mirrors and peers, state and removal.

#include "dlbt_disk_io.h"
#include "dlbt_engine.h"
#include "dlbt_guard.h"
#include "dlbt_initial_seeding.h"
#include "dlbt_mirrors.h"
#include "dlbt_resume.h"
#include "dlbt_statistics.h"
#include "dlbt_system.h"
#include "util/text.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

using namespace dlbt::internal;

namespace {

// The storage writes with plain file calls, which leave the torrent's
// executable attribute unapplied: files marked executable are made so (and
// created empty when missing) before the task starts. Only the mode changes,
// so resume data stays valid.
void MarkExecutables(const lt::torrent_info& info, const std::string& folder) {
  const lt::file_storage& files = info.files();
  for (lt::file_index_t i : files.file_range()) {
    if (!(files.file_flags(i) & lt::file_storage::flag_executable) || files.pad_file_at(i)) continue;
    sys::MarkExecutable(files.file_path(i, folder));
  }
}

// Each file is stored under its names as this system keeps them
// (sys::StoredName): the torrent's names stay as they are for its info-hash,
// the mirrors and the peers; only the files on disk take the new names.
void StoreUnderSystemNames(lt::torrent_info& info) {
  const lt::file_storage& files = info.files();
  for (lt::file_index_t i : files.file_range()) {
    if (files.pad_file_at(i)) continue;
    std::filesystem::path stored;
    bool renamed = false;
    for (const std::filesystem::path& element : sys::PathOf(files.file_path(i))) {
      const std::string name = sys::Utf8Of(element);
      const std::string storedName = sys::StoredName(name);
      renamed = renamed || storedName != name;
      stored /= sys::PathOf(storedName);
    }
    if (renamed) info.rename_file(i, sys::Utf8Of(stored));
  }
}

// A disk error is a full disk when the file system says so, or when the save
// folder has less room than the task still needs: libtorrent writes through
// memory-mapped files or plain file calls, and through memory maps a write to
// a full file system fails as a bad address, not as "no space".
bool DiskIsFull(const lt::torrent_status& st) {
  if (sys::IsDiskFull(st.errc)) return true;
  const std::int64_t room = sys::FreeSpace(st.save_path);
  return room >= 0 && room < st.total_wanted - st.total_wanted_done;
}

}  // namespace

extern "C" {

// Creates the task. The trailing arguments (reserved string and seven
// integers) select options of the original engine that this one does not have.
DLBT_API DLBT_HANDLE DLBT_Downloader_Initialize_FromBuffer(const unsigned char* torrent, unsigned int size,
                                                           const wchar_t* saveFolder, const char*, int, int,
                                                           int, int, int, int, int) {
  return Guarded(DLBT_HANDLE{0}, [&]() -> DLBT_HANDLE {
    if (!g_engine || !torrent || size == 0 || !saveFolder) return 0;
    std::string folder = kvdl::ToUtf8(saveFolder);
    if (folder.empty()) return 0;
    lt::error_code ec;
    auto info = std::make_shared<lt::torrent_info>(
        lt::span<char const>(reinterpret_cast<const char*>(torrent), size), ec, lt::from_span);
    if (ec || !info->is_valid() || info->num_files() <= 0) return 0;
    std::error_code fec;
    std::filesystem::create_directories(sys::PathOf(folder), fec);
    StoreUnderSystemNames(*info);
    MarkExecutables(*info, folder);

    lt::add_torrent_params atp;
    atp.ti = info;
    atp.save_path = folder;
    atp.storage_mode = lt::storage_mode_sparse;
    atp.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    atp.flags &= ~lt::torrent_flags::duplicate_is_error;
    LoadResumeData(atp);
    const DLBT_HANDLE id = g_engine->nextHandle;
    Engine* engine = g_engine;
    atp.extensions.push_back([engine, id](lt::torrent_handle const&, lt::client_data_t) {
      return std::make_shared<ConnectionCounter>(engine, id);
    });
    lt::torrent_handle h;
    try {
      h = g_engine->session->add_torrent(std::move(atp), ec);
    } catch (...) {
      return 0;
    }
    if (ec || !h.is_valid()) return 0;
    for (auto& [other, t] : g_engine->tasks)
      if (t.handle == h) return other;  // the same torrent again: the same task
    if (++g_engine->nextHandle == 0) g_engine->nextHandle = 1;
    std::lock_guard<std::mutex> lock(g_engine->mutex);
    Task& t = g_engine->tasks[id];
    t.handle = h;
    t.info = info;
    return id;
  });
}

// Connections per mirror (1 to 16) for mirrors added before and after.
DLBT_API void DLBT_Downloader_SetMaxSessionPerHttp(DLBT_HANDLE task, int count) {
  Guarded([&] {
    Task* t = FindTask(task);
    if (!t) return;
    int n = std::clamp(count, 1, kMaxSessionsPerMirror);
    std::lock_guard<std::mutex> lock(g_engine->mutex);
    if (n > t->sessionsPerMirror)
      for (const auto& m : t->mirrors) AddMirrorConnections(*t, m, t->sessionsPerMirror, n);
    t->sessionsPerMirror = std::max(t->sessionsPerMirror, n);
    UpdateWebSeedLimit();
  });
}

// Extension: how the task's mirrors are used (DLBT_HTTP_*). Mirrors that fill
// start disconnected; the sampler connects them when they are wanted
// (dlbt_mirror_fill.h).
DLBT_API void DLBT_Downloader_SetHttpUse(DLBT_HANDLE task, int use) {
  Guarded([&] {
    Task* t = FindTask(task);
    if (!t) return;
    std::lock_guard<std::mutex> lock(g_engine->mutex);
    const bool fill = use == DLBT_HTTP_FILL;
    if (fill == t->fill.has_value()) return;
    const bool wasConnected = MirrorsConnected(*t);
    if (fill)
      t->fill.emplace(Clock::now());
    else
      t->fill.reset();
    if (MirrorsConnected(*t) != wasConnected) ConnectMirrors(*t, !wasConnected);
  });
}

// Adds an HTTP mirror as a web seed; a mirror added again, or one dropped for
// bad data, is ignored.
DLBT_API void DLBT_Downloader_AddHttpDownload(DLBT_HANDLE task, const char* url) {
  Guarded([&] {
    Task* t = FindTask(task);
    if (!t || !url) return;
    std::string u = url;
    // A scheme in any case (web addresses take one, "HTTPS://m/"), kept in the
    // lower case that libtorrent and the mirror list compare.
    std::transform(u.begin(), u.begin() + std::min(u.find("://"), u.size()), u.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    u = EncodedUrl(u);
    if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) return;  // "", "None", ...
    std::lock_guard<std::mutex> lock(g_engine->mutex);
    if (!t->givenMirrors.insert(u).second) return;
    try {
      AddMirror(task, *t, u);
    } catch (...) {
      t->givenMirrors.erase(u);  // not taken: the next call tries again
      throw;
    }
    UpdateWebSeedLimit();
  });
}

// Connects to a peer (numeric address or host name). libtorrent keeps one
// entry per peer, so a peer added again is not connected twice; the module
// connects it again whenever it drops.
DLBT_API void DLBT_Downloader_AddPeerSource(DLBT_HANDLE task, const char* address, unsigned int port) {
  Guarded([&] {
    Task* t = FindTask(task);
    if (!t || !address || port == 0 || port > 65535) return;
    for (const auto& a : Resolve(address)) {
      lt::tcp::endpoint ep(a, static_cast<unsigned short>(port));
      {
        std::lock_guard<std::mutex> lock(g_engine->mutex);
        t->peerSources.insert(ep);
      }
      t->handle.connect_peer(ep);
    }
  });
}

// Tool extension: super-seeding (initial seeding). A complete task then shows
// each peer only a piece or two that the fewest peers have, instead of all,
// so that an operator's seeder sends each piece about once and the players
// spread it among themselves.
DLBT_API void DLBT_Downloader_SetSuperSeeding(DLBT_HANDLE task, int on) {
  Guarded([&] {
    Task* t = FindTask(task);
    if (!t) return;
    if (on)
      t->handle.set_flags(lt::torrent_flags::super_seeding);
    else
      t->handle.unset_flags(lt::torrent_flags::super_seeding);
  });
}

// Tool extension: initial seeding (dlbt_initial_seeding.h). Mode 0 off, 1 on,
// 2 on with a line on standard error for each suggestion, refusal and piece
// served. libtorrent keeps a torrent's extensions for its life: the first
// call adds it, later calls switch it. While it is on, the session offers no
// allowed-fast pieces (BEP 6): a new player would ask for those first, pieces
// of libtorrent's choice, before the ones suggested to it.
DLBT_API void DLBT_Downloader_SetInitialSeeding(DLBT_HANDLE task, int mode) {
  Guarded([&] {
    Task* t = FindTask(task);
    if (!t || (mode == 0 && !t->initialSeeding)) return;
    Apply([mode](lt::settings_pack& p) {
      p.set_int(lt::settings_pack::allowed_fast_set_size,
                mode ? 0 : lt::default_settings().get_int(lt::settings_pack::allowed_fast_set_size));
    });
    if (!t->initialSeeding) {
      auto plugin = std::make_shared<InitialSeeding>(*t->info);
      plugin->Set(mode != 0, mode == 2);
      t->handle.add_extension([plugin](lt::torrent_handle const&, lt::client_data_t) { return plugin; });
      t->initialSeeding = plugin;
      return;
    }
    t->initialSeeding->Set(mode != 0, mode == 2);
  });
}

DLBT_API int DLBT_Downloader_GetState(DLBT_HANDLE task) {
  return Guarded(int{DLBT_STATE_OTHER}, [&]() -> int {
    lt::torrent_status st;
    if (!TaskStatus(task, st)) return DLBT_STATE_OTHER;
    if (st.flags & lt::torrent_flags::paused) return DLBT_STATE_PAUSED;
    if (st.flags & lt::torrent_flags::upload_mode) {
      // libtorrent meets a write to a full disk with upload mode alone: the task
      // then neither downloads nor says why. It is paused instead, so the player
      // sees the reason and Resume retries.
      if (Task* t = FindTask(task)) t->handle.pause();
      return DLBT_STATE_PAUSED;
    }
    switch (st.state) {
      case lt::torrent_status::checking_files:
      case lt::torrent_status::checking_resume_data:
        return DLBT_STATE_CHECKING;
      case lt::torrent_status::downloading:
        return DLBT_STATE_DOWNLOADING;
      case lt::torrent_status::finished:
        return DLBT_STATE_FINISHED;
      case lt::torrent_status::seeding:
        return DLBT_STATE_SEEDING;
      default:
        return DLBT_STATE_OTHER;
    }
  });
}

// Percent done; while checking, percent of the files checked.
DLBT_API float DLBT_Downloader_GetProgress(DLBT_HANDLE task) {
  return Guarded(0.0f, [&]() -> float {
    lt::torrent_status st;
    if (!TaskStatus(task, st)) return 0.0f;
    return std::clamp(st.progress * 100.0f, 0.0f, 100.0f);
  });
}

// Bytes of the wanted files that are on disk and verified.
DLBT_API unsigned long long DLBT_Downloader_GetDownloadedBytes(DLBT_HANDLE task) {
  return Guarded(DLBT_NO_VALUE, [&]() -> unsigned long long {
    lt::torrent_status st;
    if (!TaskStatus(task, st)) return DLBT_NO_VALUE;
    return static_cast<unsigned long long>(st.total_wanted_done);
  });
}

DLBT_API unsigned long long DLBT_Downloader_GetTotalFileSize(DLBT_HANDLE task) {
  return Guarded(DLBT_NO_VALUE, [&]() -> unsigned long long {
    Task* t = FindTask(task);
    if (!t) return DLBT_NO_VALUE;
    return static_cast<unsigned long long>(t->info->total_size());
  });
}

DLBT_API unsigned int DLBT_Downloader_GetDownloadSpeed(DLBT_HANDLE task) {
  return Guarded(0u, [&]() -> unsigned int {
    lt::torrent_status st;
    if (!TaskStatus(task, st) || (st.flags & lt::torrent_flags::paused)) return 0;
    return static_cast<unsigned int>(std::max(0, st.download_payload_rate));
  });
}

// A paused task keeps resume data, so that an end without Release still
// continues quickly.
DLBT_API void DLBT_Downloader_Pause(DLBT_HANDLE task) {
  Guarded([&] {
    if (Task* t = FindTask(task)) {
      t->handle.pause();
      SaveResumeData(*g_engine->session, t->handle);
    }
  });
}

// Resuming also clears a disk error, so that the user's Resume retries: the
// error pauses the task and puts it in upload mode (no requests, so the peers
// that only seed drop it), which libtorrent would leave on its own only after
// minutes. The blocks that failed to be written are requested again.
DLBT_API void DLBT_Downloader_Resume(DLBT_HANDLE task) {
  Guarded([&] {
    if (Task* t = FindTask(task)) {
      RemoveResumeData(t->handle);  // the files change again from now on
      lt::torrent_status st;
      const bool diskError = TaskStatus(task, st) && (st.errc || (st.flags & lt::torrent_flags::upload_mode));
      t->handle.clear_error();
      t->handle.unset_flags(lt::torrent_flags::upload_mode);
      // After a failed write the engine's view of which blocks reached the disk
      // cannot be trusted: the files are checked again, so that whatever is
      // missing is asked for and nothing on disk is fetched twice.
      if (diskError) t->handle.force_recheck();
      t->handle.resume();
    }
  });
}

DLBT_API int DLBT_Downloader_IsPaused(DLBT_HANDLE task) {
  return Guarded(0, [&]() -> int {
    Task* t = FindTask(task);
    if (!t) return 0;
    try {
      return (t->handle.flags() & lt::torrent_flags::paused) ? 1 : 0;
    } catch (...) {
      return 0;
    }
  });
}

// libtorrent keeps a task's disk error (and keeps the task paused) until it
// is cleared, which DLBT_Downloader_Resume does.
DLBT_API int DLBT_Downloader_GetError(DLBT_HANDLE task) {
  return Guarded(int{DLBT_ERROR_NONE}, [&]() -> int {
    lt::torrent_status st;
    if (!TaskStatus(task, st) || (!st.errc && !(st.flags & lt::torrent_flags::upload_mode))) return DLBT_ERROR_NONE;
    return DiskIsFull(st) ? DLBT_ERROR_DISK_FULL : DLBT_ERROR_DISK;
  });
}

// The torrent's name (for a single-file torrent, the file's name). With a null
// buffer, *length receives the characters needed, terminator included; with a
// buffer, *length gives its size in characters and receives the characters
// written, terminator included. Non-zero: no task, no length, or buffer too
// small (then *length holds the size needed).
DLBT_API int DLBT_Downloader_GetTorrentName(DLBT_HANDLE task, wchar_t* buffer, int* length) {
  return Guarded(-1, [&]() -> int {
    Task* t = FindTask(task);
    if (!t || !length) return -1;
    std::wstring name = kvdl::FromUtf8(t->info->name());
    int needed = static_cast<int>(name.size()) + 1;
    if (!buffer) {
      *length = needed;
      return 0;
    }
    if (*length < needed) {
      *length = needed;
      return -2;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = L'\0';
    *length = needed;
    return 0;
  });
}

// Removes the task; with deleteFiles = 1 also its files (and the folders the
// torrent created, once empty) and its resume data, with 0 the files stay and
// its resume data is saved. Returns when libtorrent has done so and the
// task's files are closed: the program may run one of them next.
DLBT_API void DLBT_Downloader_Release(DLBT_HANDLE task, int deleteFiles) {
  Guarded([&] {
    Task* t = FindTask(task);
    if (!t) return;
    Engine& e = *g_engine;
    lt::torrent_handle h = t->handle;
    {
      // Its connections add their last bytes to the engine's counts as they close.
      std::lock_guard<std::mutex> lock(e.mutex);
      e.tasks.erase(task);
    }
    const lt::info_hash_t ih = h.info_hashes();
    if (deleteFiles) {
      RemoveResumeData(h);
    } else {
      // Stopped first: resume data records the files as they stay.
      h.pause();
      SaveResumeData(*e.session, h);
    }
    e.session->remove_torrent(h, deleteFiles ? lt::session::delete_files : lt::remove_flags_t{});
    WaitForAlert(*e.session, kReleaseWait, [&](lt::alert* a) {
      if (deleteFiles) {
        if (auto* d = lt::alert_cast<lt::torrent_deleted_alert>(a)) return d->info_hashes == ih;
        if (auto* f = lt::alert_cast<lt::torrent_delete_failed_alert>(a)) return f->info_hashes == ih;
        return false;
      }
      if (auto* r = lt::alert_cast<lt::torrent_removed_alert>(a)) return r->info_hashes == ih;
      return false;
    });
    if (e.disk) e.disk->CloseFiles(ih, kReleaseWait);
  });
}

}  // extern "C"
