// The files of one task's storage, each opened on first use and kept open
// until closed here: a block is written with one positional write and a piece
// read with one positional read per file it spans, instead of opening the
// file for every block.
//
// Reads and writes may run on several threads at once; closing, renaming and
// moving wait for those in progress.
#pragma once

#include "dlbt_system.h"

#include <libtorrent/disk_interface.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/storage_defs.hpp>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace dlbt::internal {

namespace lt = libtorrent;

class FileTable {
 public:
  // `files` lays out the pieces and must outlive the table; `renamed`
  // (optional) names the files on disk.
  FileTable(const lt::file_storage& files, const lt::file_storage* renamed, std::string savePath);
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  const lt::file_storage& Files() const { return files_; }
  std::string SavePath() const;
  std::string Path(lt::file_index_t file) const;

  // Writes `length` bytes at `offset` of the piece, creating files and
  // folders as needed.
  lt::storage_error Write(lt::piece_index_t piece, int offset, const char* data, int length);
  // Reads `length` bytes at `offset` of the piece; what no file holds yet
  // (a missing file, a short one, a pad file) reads as zeros.
  lt::storage_error Read(lt::piece_index_t piece, int offset, char* out, int length);

  // Creates the empty files of the torrent: no block ever writes them.
  void CreateEmptyFiles();

  void CloseAll();
  bool AnyOpen() const;
  std::vector<lt::open_file_state> Status() const;

  // Closes and removes the files, then the folders they were in under the
  // save path, once empty.
  lt::storage_error Remove();
  lt::storage_error Rename(lt::file_index_t file, const std::string& name);
  lt::status_t MoveTo(const std::string& savePath, lt::move_flags_t flags, lt::storage_error& error);

 private:
  struct Slot {
    sys::File file = sys::kNoFile;
    bool writable = false;
  };

  // The file, opened for writing or reading; kNoFile with `ec` set when it
  // cannot be (for reading, sys::IsMissing(ec) when there is no file).
  sys::File Open(lt::file_index_t index, bool write, lt::error_code& ec);
  std::string PathLocked(lt::file_index_t file) const;
  void CloseLocked();
  void RemoveEmptyFolders(const std::string& savePath) const;

  // Runs `io(file or kNoFile, file offset, buffer offset, size)` on each file slice
  // of the range; the first error ends it.
  template <class Io>
  lt::storage_error ForEachSlice(lt::piece_index_t piece, int offset, int length, bool write, Io io);

  const lt::file_storage& files_;
  std::string savePath_;
  std::vector<std::string> relative_;  // each file's path under the save path

  // Held shared while a read or write runs, exclusively to close, rename or
  // move, so a file is never closed (and its number reused) under a read.
  mutable std::shared_mutex inUse_;
  mutable std::mutex slotsMutex_;  // guards slots_ and retired_ (taken after inUse_)
  std::vector<Slot> slots_;
  std::vector<sys::File> retired_;  // read-only files replaced by writable ones
};

}  // namespace dlbt::internal
