// Open files of a storage and the mapping of piece ranges onto them.

#include "dlbt_file_table.h"

#include "dlbt_system.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace dlbt::internal {
namespace {

namespace fs = std::filesystem;

// Reads what the file holds of the range; the rest (past its end, or no
// file at all) is zeros, as a piece not yet written is.
lt::error_code ReadAll(sys::File file, char* out, std::int64_t at, int size) {
  // `got` must lie between 0 and `size` even when the read fails, since the difference becomes an
  // unsigned length for memset. A 16384-byte read that finds 10000 bytes gets 6384 zeros after
  // them.
  lt::error_code ec;
  const int got = file == sys::kNoFile ? 0 : sys::ReadAt(file, out, at, size, ec);
  std::memset(out + got, 0, static_cast<std::size_t>(size - got));
  return ec;
}

// A std::filesystem error in libtorrent's terms.
lt::error_code FromStd(const std::error_code& ec) {
  // The number is kept and only the category object is exchanged. Any category other than the
  // standard system one is reported as generic.
  return lt::error_code(ec.value(), ec.category() == std::system_category() ? lt::system_category()
                                                                             : lt::generic_category());
}

}  // namespace

FileTable::FileTable(const lt::file_storage& files, const lt::file_storage* renamed, std::string savePath)
    : files_(files), savePath_(std::move(savePath)), slots_(static_cast<std::size_t>(files.num_files())) {
  // Only the names come from `renamed`; sizes and piece layout stay those of `files`. Paths are
  // appended in file order, so a file's index also finds its entry in `relative_`.
  const lt::file_storage& names = renamed ? *renamed : files;
  for (lt::file_index_t i : files.file_range()) relative_.push_back(names.file_path(i));
}

// Takes no hold on `inUse_`, so no read or write may still be running when the table is destroyed.
FileTable::~FileTable() { CloseLocked(); }

std::string FileTable::SavePath() const {
  std::shared_lock<std::shared_mutex> lock(inUse_);
  return savePath_;
}

std::string FileTable::Path(lt::file_index_t file) const {
  std::shared_lock<std::shared_mutex> lock(inUse_);
  return PathLocked(file);
}

// For callers that already hold `inUse_`, shared or exclusive. Calling Path() there would lock the
// same mutex again on the same thread, which std::shared_mutex does not allow.
std::string FileTable::PathLocked(lt::file_index_t file) const {
  return sys::Join(savePath_, relative_[static_cast<std::size_t>(file)]);
}

// Called with `inUse_` held shared, so the returned descriptor stays open until the caller's slice
// is done. `slotsMutex_` is held across the opening itself, so two threads that need the same file
// cannot both open it and lose one descriptor.
sys::File FileTable::Open(lt::file_index_t index, bool write, lt::error_code& ec) {
  std::lock_guard<std::mutex> lock(slotsMutex_);
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  // A writable descriptor serves reads too, so a slot only ever goes from read-only to writable
  // until the files are closed.
  if (slot.file != sys::kNoFile && (slot.writable || !write)) return slot.file;
  bool writable = false;
  const sys::File file = sys::Open(PathLocked(index), write ? sys::Mode::kCreate : sys::Mode::kRead, writable, ec);
  if (file == sys::kNoFile) return file;
  // A read may be running on the read-only descriptor: it is closed with the rest.
  if (slot.file != sys::kNoFile) retired_.push_back(slot.file);
  slot = {file, writable};
  return file;
}

template <class Io>
lt::storage_error FileTable::ForEachSlice(lt::piece_index_t piece, int offset, int length, bool write, Io io) {
  // Held over the whole range, not per slice, so a rename or move cannot fall between two files of
  // one block.
  std::shared_lock<std::shared_mutex> lock(inUse_);
  int done = 0;
  // A 16384-byte block that starts 6000 bytes before the end of one file gives two calls: 6000
  // bytes at buffer offset 0, then, if the next file is large enough, 10384 bytes at its offset 0
  // and buffer offset 6000.
  for (const lt::file_slice& s : files_.map_block(piece, offset, length)) {
    const int size = static_cast<int>(s.size);
    sys::File file = sys::kNoFile;
    if (!files_.pad_file_at(s.file_index)) {
      lt::error_code ec;
      file = Open(s.file_index, write, ec);
      // A missing file is no error for a read: `io` then gets kNoFile and fills its part with
      // zeros. Pad files reach `io` the same way, without an attempt to open them.
      if (file == sys::kNoFile && (write || !sys::IsMissing(ec)))
        return lt::storage_error(ec, s.file_index, lt::operation_t::file_open);
    }
    if (const lt::error_code ec = io(file, s.offset, done, size))
      return lt::storage_error(ec, s.file_index,
                               write ? lt::operation_t::file_write : lt::operation_t::file_read);
    // Pad slices count as well, otherwise the data of the files after them would be taken from the
    // wrong place in the buffer.
    done += size;
  }
  return {};
}

lt::storage_error FileTable::Write(lt::piece_index_t piece, int offset, const char* data, int length) {
  return ForEachSlice(piece, offset, length, true, [data](sys::File file, std::int64_t at, int from, int size) {
    // No file: a pad file, never written.
    return file == sys::kNoFile ? lt::error_code() : sys::WriteAt(file, data + from, at, size);
  });
}

lt::storage_error FileTable::Read(lt::piece_index_t piece, int offset, char* out, int length) {
  return ForEachSlice(piece, offset, length, false, [out](sys::File file, std::int64_t at, int from, int size) {
    return ReadAll(file, out + from, at, size);
  });
}

void FileTable::CreateEmptyFiles() {
  for (lt::file_index_t i : files_.file_range()) {
    if (files_.file_size(i) != 0 || files_.pad_file_at(i)) continue;
    sys::Touch(Path(i));
  }
}

void FileTable::CloseAll() {
  std::unique_lock<std::shared_mutex> lock(inUse_);
  CloseLocked();
}

// Apart from the destructor, callers hold `inUse_` exclusively, as `slotsMutex_` alone does not
// keep out a read that already has its descriptor. The emptied slots make the next access open the
// file again, by the path valid then.
void FileTable::CloseLocked() {
  std::lock_guard<std::mutex> lock(slotsMutex_);
  for (Slot& slot : slots_) {
    sys::Close(slot.file);
    slot = {};
  }
  for (sys::File file : retired_) sys::Close(file);
  retired_.clear();
}

bool FileTable::AnyOpen() const {
  std::lock_guard<std::mutex> lock(slotsMutex_);
  // Replaced read-only descriptors count too, as they still hold their files open.
  return !retired_.empty() || std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.file != sys::kNoFile; });
}

std::vector<lt::open_file_state> FileTable::Status() const {
  std::lock_guard<std::mutex> lock(slotsMutex_);
  std::vector<lt::open_file_state> open;
  for (lt::file_index_t i : files_.file_range()) {
    const Slot& slot = slots_[static_cast<std::size_t>(i)];
    if (slot.file == sys::kNoFile) continue;
    // No time of last use is recorded, so the moment of the call is given.
    open.push_back({i, slot.writable ? lt::file_open_mode::read_write : lt::file_open_mode::read_only,
                    lt::clock_type::now()});
  }
  return open;
}

// The deepest first, so that a folder emptied by removing its subfolders
// goes too; folders still holding anything stay.
void FileTable::RemoveEmptyFolders(const std::string& savePath) const {
  // A path sorts before the paths below it, so descending order puts "T/a" ahead of "T".
  std::set<fs::path, std::greater<>> folders;
  for (const std::string& r : relative_) {
    fs::path p = sys::PathOf(r).parent_path();
    // A file with an absolute path does not lie under the save path, so its folders are left
    // alone. The loop below also relies on this: the parent of a root is the root itself, so it
    // would never reach an empty path.
    if (sys::PathOf(r).is_absolute()) continue;
    // For "T/a/1.bin" this collects "T/a" and "T" under the save path. The save path itself is not
    // added, so it stays even when empty.
    for (; !p.empty(); p = p.parent_path()) folders.insert(sys::PathOf(savePath) / p);
  }
  for (const fs::path& f : folders) sys::RemoveEmptyFolder(f);
}

lt::storage_error FileTable::Remove() {
  std::unique_lock<std::shared_mutex> lock(inUse_);
  CloseLocked();
  lt::storage_error result;
  for (lt::file_index_t i : files_.file_range()) {
    if (files_.pad_file_at(i)) continue;
    const lt::error_code ec = sys::Remove(PathLocked(i));
    // A failure does not stop the removal: the remaining files are still tried, and the first
    // error is the one returned.
    if (ec && !result) result = lt::storage_error(ec, i, lt::operation_t::file_remove);
  }
  RemoveEmptyFolders(savePath_);
  return result;
}

lt::storage_error FileTable::Rename(lt::file_index_t file, const std::string& name) {
  std::unique_lock<std::shared_mutex> lock(inUse_);
  // All files are closed, not just the renamed one; the others open again on their next use.
  CloseLocked();
  std::string& relative = relative_[static_cast<std::size_t>(file)];
  const fs::path from = sys::PathOf(sys::Join(savePath_, relative));
  const fs::path to = sys::PathOf(sys::Join(savePath_, name));
  std::error_code ec;
  // With nothing on disk yet only the stored name changes, and a later write creates the file
  // under it.
  if (fs::exists(from, ec)) {
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    if (ec) return lt::storage_error(FromStd(ec), file, lt::operation_t::file_rename);
  }
  // Reached only when the rename succeeded or there was no file, so after a failure the table
  // still points to the old name.
  relative = name;
  return {};
}

lt::status_t FileTable::MoveTo(const std::string& savePath, lt::move_flags_t flags, lt::storage_error& error) {
  std::unique_lock<std::shared_mutex> lock(inUse_);
  CloseLocked();
  std::error_code ec;
  // All destinations are checked before the first file is moved, so a refusal here leaves every
  // file in its place.
  for (lt::file_index_t i : files_.file_range()) {
    const fs::path to = sys::PathOf(sys::Join(savePath, relative_[static_cast<std::size_t>(i)]));
    if (flags == lt::move_flags_t::fail_if_exist && !files_.pad_file_at(i) && fs::exists(to, ec)) {
      error = lt::storage_error(lt::error_code(boost::system::errc::file_exists, boost::system::generic_category()), i, lt::operation_t::file_stat);
      return lt::status_t::file_exist;
    }
  }
  for (lt::file_index_t i : files_.file_range()) {
    const fs::path from = sys::PathOf(PathLocked(i));
    const fs::path to = sys::PathOf(sys::Join(savePath, relative_[static_cast<std::size_t>(i)]));
    // A file not yet on disk is no error; once the save path changes, it is created in the new
    // folder when first written.
    if (files_.pad_file_at(i) || !fs::exists(from, ec)) continue;
    // The file already at the destination is the one used from then on, while the source file
    // stays in the old folder, which is therefore not removed as empty.
    if (flags == lt::move_flags_t::dont_replace && fs::exists(to, ec)) continue;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    // A rename cannot cross file systems, so the file is copied instead, and the source is removed
    // only after a complete copy. Overwriting matches what the rename would have done to an
    // existing file. A successful copy also clears `ec`, so the check below sees only real
    // failures.
    if (ec == std::errc::cross_device_link && fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
      fs::remove(from, ec);
    if (ec) {
      error = lt::storage_error(FromStd(ec), i, lt::operation_t::file_rename);
      return lt::status_t::fatal_disk_error;
    }
  }
  RemoveEmptyFolders(savePath_);
  // Changed last, because PathLocked() in the loop and the folder cleanup above both need the old
  // path.
  savePath_ = savePath;
  return lt::status_t::no_error;
}

}  // namespace dlbt::internal
