// The module's storage: libtorrent's disk interface on plain file calls.
//
// Each task's files stay open while its storage lives (dlbt_file_table.h).
// libtorrent's network thread writes a received block with one pwrite; one
// disk thread runs the other jobs in order (reads for peers, checks,
// closing, moving, removing), and a hash job, once the disk thread reaches
// it (after every job queued before), goes to a pool of hashing threads, so
// that hashing leaves the network thread and a full check uses both cores.
// Every completion is posted to the session's io_context.
#pragma once

#include "dlbt_check_files.h"
#include "dlbt_file_table.h"
#include "dlbt_job_threads.h"

#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/disk_observer.hpp>
#include <libtorrent/info_hash.hpp>
#include <libtorrent/io_context.hpp>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace dlbt::internal {

class DiskIo final : public lt::disk_interface, public lt::buffer_allocator_interface {
 public:
  explicit DiskIo(lt::io_context& ioc);
  ~DiskIo() override;

  // Lets the jobs and hashes queued for the torrent's storage finish, closes
  // its files, and returns when that is done (false on deadline): the files'
  // times are then final, and a program started on them finds none open.
  bool CloseFiles(const lt::info_hash_t& torrent, std::chrono::steady_clock::duration timeout);

  lt::storage_holder new_torrent(lt::storage_params const& params, std::shared_ptr<void> const& torrent) override;
  void remove_torrent(lt::storage_index_t storage) override;

  void async_read(lt::storage_index_t storage, lt::peer_request const& r,
                  std::function<void(lt::disk_buffer_holder, lt::storage_error const&)> handler,
                  lt::disk_job_flags_t flags) override;
  bool async_write(lt::storage_index_t storage, lt::peer_request const& r, char const* buf,
                   std::shared_ptr<lt::disk_observer> o, std::function<void(lt::storage_error const&)> handler,
                   lt::disk_job_flags_t flags) override;
  void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                  lt::disk_job_flags_t flags,
                  std::function<void(lt::piece_index_t, lt::sha1_hash const&, lt::storage_error const&)> handler)
      override;
  void async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags,
                   std::function<void(lt::piece_index_t, lt::sha256_hash const&, lt::storage_error const&)> handler)
      override;
  void async_move_storage(lt::storage_index_t storage, std::string p, lt::move_flags_t flags,
                          std::function<void(lt::status_t, std::string const&, lt::storage_error const&)> handler)
      override;
  void async_release_files(lt::storage_index_t storage, std::function<void()> handler) override;
  void async_check_files(lt::storage_index_t storage, lt::add_torrent_params const* resume_data,
                         lt::aux::vector<std::string, lt::file_index_t> links,
                         std::function<void(lt::status_t, lt::storage_error const&)> handler) override;
  void async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) override;
  void async_rename_file(lt::storage_index_t storage, lt::file_index_t index, std::string name,
                         std::function<void(std::string const&, lt::file_index_t, lt::storage_error const&)> handler)
      override;
  void async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options,
                          std::function<void(lt::storage_error const&)> handler) override;
  void async_set_file_priority(
      lt::storage_index_t storage, lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
      std::function<void(lt::storage_error const&, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
          handler) override;
  void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index,
                         std::function<void(lt::piece_index_t)> handler) override;

  void update_stats_counters(lt::counters& c) const override;
  std::vector<lt::open_file_state> get_status(lt::storage_index_t storage) const override;
  void abort(bool wait) override;
  void submit_jobs() override;
  void settings_updated() override;

  void free_disk_buffer(char* buffer) override;

 private:
  struct Storage;

  std::shared_ptr<Storage> Find(lt::storage_index_t storage) const;
  std::shared_ptr<void> Work();
  // Runs `job` on the disk thread, after every job queued before it.
  void Queue(std::function<void()> job);
  // Waits for the storage's hash jobs still on the pool: closing or moving
  // files under them would read another file.
  static void WaitForHashes(Storage& s);
  // On the disk thread: lets the storage's hashes finish, then closes its files.
  static void CloseAfterHashes(Storage& s);
  // Runs `job` on a hashing thread once the disk thread reaches it.
  void Hash(std::shared_ptr<Storage> s, std::function<void()> job);
  void CloseWhenIdle(std::shared_ptr<Storage> s, std::function<void()> handler);

  // Completion handlers run on the network thread, never inside the call.
  template <class Handler, class... Args>
  void Reply(Handler handler, Args... args) {
    if (handler)
      boost::asio::post(ioc_, [h = std::move(handler), ... a = std::move(args)]() mutable { h(std::move(a)...); });
  }

  lt::io_context& ioc_;

  mutable std::mutex storagesMutex_;  // storages_, freeSlots_, live_
  std::vector<std::shared_ptr<Storage>> storages_;  // by storage index
  std::vector<lt::storage_index_t> freeSlots_;
  // Every storage not yet destroyed, removed ones included (their last jobs
  // may still hold files open).
  std::vector<std::weak_ptr<Storage>> live_;

  JobThreads hashers_;
  JobThreads disk_{1};
};

}  // namespace dlbt::internal
