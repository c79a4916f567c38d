// The module's disk I/O: the job queue, the hashing hand-off, completions.

#include "dlbt_disk_io.h"
#include "dlbt_piece_hash.h"

#include <libtorrent/session_handle.hpp>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <thread>

namespace dlbt::internal {
namespace {

std::size_t Slot(lt::storage_index_t storage) { return static_cast<std::uint32_t>(storage); }

// Two threads hash side by side where there are two cores: a full check of
// cached files then goes at twice one core's pace.
int HashingThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 2u)); }

}  // namespace

struct DiskIo::Storage {
  explicit Storage(const lt::storage_params& p)
      : layout(p.files), files(layout, p.mapped_files, p.path), infoHash(p.info_hash), priorities(p.priorities) {}

  const lt::file_storage layout;  // a copy: jobs may outlive the torrent's own
  FileTable files;
  const lt::sha1_hash infoHash;
  lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities;  // disk thread only

  std::mutex hashMutex;
  std::condition_variable hashesDone;
  int hashing = 0;  // hash jobs handed to the pool and not finished
};

DiskIo::DiskIo(lt::io_context& ioc) : ioc_(ioc), hashers_(HashingThreads()) {}

DiskIo::~DiskIo() { abort(true); }

std::shared_ptr<DiskIo::Storage> DiskIo::Find(lt::storage_index_t storage) const {
  std::lock_guard<std::mutex> lock(storagesMutex_);
  const std::size_t i = Slot(storage);
  return i < storages_.size() ? storages_[i] : nullptr;
}

// The session's io_context counts a job as work until the job has posted its
// completion: the network thread would otherwise end at shutdown with
// completions still to come, and they would be destroyed with the context,
// after the session they refer to.
std::shared_ptr<void> DiskIo::Work() {
  return std::make_shared<boost::asio::executor_work_guard<lt::io_context::executor_type>>(ioc_.get_executor());
}

void DiskIo::Queue(std::function<void()> job) {
  disk_.Post([job = std::move(job), work = Work()] { job(); });
}

void DiskIo::WaitForHashes(Storage& s) {
  std::unique_lock<std::mutex> lock(s.hashMutex);
  s.hashesDone.wait(lock, [&] { return s.hashing == 0; });
}

void DiskIo::CloseAfterHashes(Storage& s) {
  WaitForHashes(s);
  s.files.CloseAll();
}

void DiskIo::Hash(std::shared_ptr<Storage> s, std::function<void()> job) {
  Queue([this, s, job = std::move(job)]() mutable {
    {
      std::lock_guard<std::mutex> lock(s->hashMutex);
      ++s->hashing;
    }
    const auto finished = [s] {
      std::lock_guard<std::mutex> lock(s->hashMutex);
      if (--s->hashing == 0) s->hashesDone.notify_all();
    };
    if (!hashers_.Post([job = std::move(job), finished, work = Work()] {
          job();
          finished();
        }))
      finished();  // shutting down: the job is dropped
  });
}

void DiskIo::CloseWhenIdle(std::shared_ptr<Storage> s, std::function<void()> handler) {
  Queue([this, s, handler = std::move(handler)] {
    CloseAfterHashes(*s);
    Reply(handler);
  });
}

bool DiskIo::CloseFiles(const lt::info_hash_t& torrent, std::chrono::steady_clock::duration timeout) {
  std::vector<std::shared_ptr<Storage>> matching;
  {
    std::lock_guard<std::mutex> lock(storagesMutex_);
    for (const auto& w : live_)
      if (auto s = w.lock(); s && (s->infoHash == torrent.get_best() || s->infoHash == torrent.v1))
        matching.push_back(std::move(s));
  }
  if (matching.empty()) return true;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> closed = done->get_future();
  Queue([matching, done] {
    for (const auto& s : matching) CloseAfterHashes(*s);
    done->set_value();
  });
  return closed.wait_for(timeout) == std::future_status::ready;
}

lt::storage_holder DiskIo::new_torrent(lt::storage_params const& params, std::shared_ptr<void> const&) {
  auto s = std::make_shared<Storage>(params);
  std::lock_guard<std::mutex> lock(storagesMutex_);
  lt::storage_index_t index{static_cast<std::uint32_t>(storages_.size())};
  if (freeSlots_.empty()) {
    storages_.push_back(s);
  } else {
    index = freeSlots_.back();
    freeSlots_.pop_back();
    storages_[Slot(index)] = s;
  }
  live_.erase(std::remove_if(live_.begin(), live_.end(), [](const auto& w) { return w.expired(); }), live_.end());
  live_.push_back(s);
  return lt::storage_holder(index, *this);
}

// Jobs still queued keep the storage; its files close when the last is done.
void DiskIo::remove_torrent(lt::storage_index_t storage) {
  std::shared_ptr<Storage> s;
  {
    std::lock_guard<std::mutex> lock(storagesMutex_);
    s = std::move(storages_[Slot(storage)]);
    freeSlots_.push_back(storage);
  }
  if (s) CloseWhenIdle(std::move(s), {});
}

void DiskIo::async_read(lt::storage_index_t storage, lt::peer_request const& r,
                        std::function<void(lt::disk_buffer_holder, lt::storage_error const&)> handler,
                        lt::disk_job_flags_t) {
  Queue([this, s = Find(storage), r, handler = std::move(handler)] {
    char* buffer = new char[static_cast<std::size_t>(r.length)];
    const lt::storage_error e = s->files.Read(r.piece, r.start, buffer, r.length);
    Reply(handler, lt::disk_buffer_holder(*this, buffer, r.length), e);
  });
}

// Written at once on the network thread, one pwrite into the page cache: a
// queue of copies for the disk thread was measured to cost more than it
// saved. libtorrent's peers ran on far past its limit (30-48 MiB queued
// against 4 MiB), and the copies and the wake-ups of both threads for every
// block took more CPU time, at the same speed.
bool DiskIo::async_write(lt::storage_index_t storage, lt::peer_request const& r, char const* buf,
                         std::shared_ptr<lt::disk_observer>, std::function<void(lt::storage_error const&)> handler,
                         lt::disk_job_flags_t) {
  const lt::storage_error e = Find(storage)->files.Write(r.piece, r.start, buf, r.length);
  Reply(std::move(handler), e);
  return false;  // nothing waits to be written
}

void DiskIo::async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                        lt::disk_job_flags_t flags,
                        std::function<void(lt::piece_index_t, lt::sha1_hash const&, lt::storage_error const&)> handler) {
  auto s = Find(storage);
  const bool v1 = bool(flags & lt::disk_interface::v1_hash);
  // `v2` points into a buffer that `handler` owns (libtorrent moves its hash
  // vector into the handler). A copy of the handler would hold a copy of the
  // buffer, and the original would be freed under the hashing thread: the
  // one handler is shared by every copy of the job until it has been called,
  // and then let go on the network thread, where libtorrent's objects end.
  using Done = decltype(handler);
  auto owner = std::make_shared<Done>(std::move(handler));
  Hash(s, [this, s, piece, v2, v1, owner]() mutable {
    lt::storage_error e;
    const lt::sha1_hash h = HashPiece(s->files, piece, v1, v2, e);
    Reply(Done([owner = std::move(owner)](lt::piece_index_t p, lt::sha1_hash const& hash,
                                          lt::storage_error const& error) { (*owner)(p, hash, error); }),
          piece, h, e);
  });
}

void DiskIo::async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t,
                         std::function<void(lt::piece_index_t, lt::sha256_hash const&, lt::storage_error const&)> handler) {
  auto s = Find(storage);
  Hash(s, [this, s, piece, offset, handler = std::move(handler)] {
    lt::storage_error e;
    const lt::sha256_hash h = HashBlock(s->files, piece, offset, e);
    Reply(handler, piece, h, e);
  });
}

void DiskIo::async_move_storage(lt::storage_index_t storage, std::string p, lt::move_flags_t flags,
                                std::function<void(lt::status_t, std::string const&, lt::storage_error const&)> handler) {
  Queue([this, s = Find(storage), p = std::move(p), flags, handler = std::move(handler)] {
    WaitForHashes(*s);
    lt::storage_error e;
    const lt::status_t status = s->files.MoveTo(p, flags, e);
    Reply(handler, status, s->files.SavePath(), e);
  });
}

void DiskIo::async_release_files(lt::storage_index_t storage, std::function<void()> handler) {
  CloseWhenIdle(Find(storage), std::move(handler));
}

void DiskIo::async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) {
  CloseWhenIdle(Find(storage), std::move(handler));
}

void DiskIo::async_check_files(lt::storage_index_t storage, lt::add_torrent_params const* resume_data,
                               lt::aux::vector<std::string, lt::file_index_t>,
                               std::function<void(lt::status_t, lt::storage_error const&)> handler) {
  Queue([this, s = Find(storage), claimed = ClaimedPieces(resume_data), handler = std::move(handler)] {
    Reply(handler, CheckFiles(s->files, claimed, s->priorities), lt::storage_error());
  });
}

void DiskIo::async_rename_file(lt::storage_index_t storage, lt::file_index_t index, std::string name,
                               std::function<void(std::string const&, lt::file_index_t, lt::storage_error const&)> handler) {
  Queue([this, s = Find(storage), index, name = std::move(name), handler = std::move(handler)] {
    WaitForHashes(*s);
    const lt::storage_error e = s->files.Rename(index, name);
    Reply(handler, name, index, e);
  });
}

void DiskIo::async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options,
                                std::function<void(lt::storage_error const&)> handler) {
  Queue([this, s = Find(storage), options, handler = std::move(handler)] {
    WaitForHashes(*s);
    // Without delete_files only a part file would go, and there is none.
    const lt::storage_error e = (options & lt::session_handle::delete_files) ? s->files.Remove() : lt::storage_error();
    Reply(handler, e);
  });
}

// Files are not preallocated, so a priority changes nothing on disk; the
// check only needs to know which files are not wanted.
void DiskIo::async_set_file_priority(
    lt::storage_index_t storage, lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
    std::function<void(lt::storage_error const&, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)> handler) {
  Queue([this, s = Find(storage), prio = std::move(prio), handler = std::move(handler)] {
    s->priorities = prio;
    Reply(handler, lt::storage_error(), prio);
  });
}

// Nothing is cached, so there is nothing to drop; queued behind the piece's
// writes all the same, as libtorrent expects.
void DiskIo::async_clear_piece(lt::storage_index_t, lt::piece_index_t index,
                               std::function<void(lt::piece_index_t)> handler) {
  Queue([this, index, handler = std::move(handler)] { Reply(handler, index); });
}

// Nothing is ever queued for writing or cached: no figures to add.
void DiskIo::update_stats_counters(lt::counters&) const {}

std::vector<lt::open_file_state> DiskIo::get_status(lt::storage_index_t storage) const {
  auto s = Find(storage);
  return s ? s->files.Status() : std::vector<lt::open_file_state>();
}

// Jobs queued while the session winds down (its tasks' stops) still run;
// the threads end when told to wait, or with the object. The disk thread
// ends first: its last hash jobs still reach the pool.
void DiskIo::abort(bool wait) {
  if (!wait) return;
  disk_.Stop(true);
  hashers_.Stop(true);
}

// Jobs start as soon as they are queued: nothing waits to be submitted.
void DiskIo::submit_jobs() {}

// No setting of libtorrent's changes how the files are written or hashed.
void DiskIo::settings_updated() {}

void DiskIo::free_disk_buffer(char* buffer) { delete[] buffer; }

}  // namespace dlbt::internal
