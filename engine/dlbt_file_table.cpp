// Open files of a storage and the mapping of piece ranges onto them.

#include "dlbt_file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace dlbt::internal {
namespace {

namespace fs = std::filesystem;

lt::error_code Errno(int value) { return lt::error_code(value, lt::system_category()); }

// Creates the folders leading to `path`; errno as it stood before, so the
// caller's failed open can still report its own error.
void CreateParents(const std::string& path) {
  const int saved = errno;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  errno = saved;
}

// One pwrite per slice; a write that stops short (a full disk) goes on
// until it fails with the reason.
int WriteAll(int fd, const char* data, std::int64_t at, int size) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, static_cast<std::size_t>(size), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data += n;
    at += n;
    size -= static_cast<int>(n);
  }
  return 0;
}

// Reads what the file holds of the range; the rest (past its end, or no
// file at all when fd is -1) is zeros, as a piece not yet written is.
int ReadAll(int fd, char* out, std::int64_t at, int size) {
  while (fd >= 0 && size > 0) {
    const ssize_t n = ::pread(fd, out, static_cast<std::size_t>(size), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    out += n;
    at += n;
    size -= static_cast<int>(n);
  }
  std::memset(out, 0, static_cast<std::size_t>(size));
  return 0;
}

}  // namespace

FileTable::FileTable(const lt::file_storage& files, const lt::file_storage* renamed, std::string savePath)
    : files_(files), savePath_(std::move(savePath)), slots_(static_cast<std::size_t>(files.num_files())) {
  const lt::file_storage& names = renamed ? *renamed : files;
  for (lt::file_index_t i : files.file_range()) relative_.push_back(names.file_path(i));
}

FileTable::~FileTable() { CloseLocked(); }

std::string FileTable::SavePath() const {
  std::shared_lock<std::shared_mutex> lock(inUse_);
  return savePath_;
}

std::string FileTable::Path(lt::file_index_t file) const {
  std::shared_lock<std::shared_mutex> lock(inUse_);
  return (fs::path(savePath_) / relative_[static_cast<std::size_t>(file)]).string();
}

int FileTable::Open(lt::file_index_t file, bool write, lt::error_code& ec) {
  std::lock_guard<std::mutex> lock(slotsMutex_);
  Slot& slot = slots_[static_cast<std::size_t>(file)];
  if (slot.fd >= 0 && (slot.writable || !write)) return slot.fd;
  const std::string path = (fs::path(savePath_) / relative_[static_cast<std::size_t>(file)]).string();
  // Reading never creates a file: a check of missing files leaves none behind.
  const int flags = O_RDWR | O_CLOEXEC | (write ? O_CREAT : 0);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && write && errno == ENOENT) {
    CreateParents(path);
    fd = ::open(path.c_str(), flags, 0666);
  }
  bool writable = fd >= 0;
  if (fd < 0 && !write && (errno == EACCES || errno == EROFS))  // still readable, e.g. to check it
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = Errno(errno);
    return -1;
  }
  // A read may be running on the read-only descriptor: it is closed with the rest.
  if (slot.fd >= 0) retired_.push_back(slot.fd);
  slot = {fd, writable};
  return fd;
}

template <class Io>
lt::storage_error FileTable::ForEachSlice(lt::piece_index_t piece, int offset, int length, bool write, Io io) {
  std::shared_lock<std::shared_mutex> lock(inUse_);
  int done = 0;
  for (const lt::file_slice& s : files_.map_block(piece, offset, length)) {
    const int size = static_cast<int>(s.size);
    int fd = -1;
    if (!files_.pad_file_at(s.file_index)) {
      lt::error_code ec;
      fd = Open(s.file_index, write, ec);
      if (fd < 0 && (write || ec.value() != ENOENT))
        return lt::storage_error(ec, s.file_index, lt::operation_t::file_open);
    }
    if (const int err = io(fd, s.offset, done, size))
      return lt::storage_error(Errno(err), s.file_index,
                               write ? lt::operation_t::file_write : lt::operation_t::file_read);
    done += size;
  }
  return {};
}

lt::storage_error FileTable::Write(lt::piece_index_t piece, int offset, const char* data, int length) {
  return ForEachSlice(piece, offset, length, true, [data](int fd, std::int64_t at, int from, int size) {
    return fd < 0 ? 0 : WriteAll(fd, data + from, at, size);  // -1: a pad file, never written
  });
}

lt::storage_error FileTable::Read(lt::piece_index_t piece, int offset, char* out, int length) {
  return ForEachSlice(piece, offset, length, false, [out](int fd, std::int64_t at, int from, int size) {
    return ReadAll(fd, out + from, at, size);
  });
}

void FileTable::CreateEmptyFiles() {
  for (lt::file_index_t i : files_.file_range()) {
    if (files_.file_size(i) != 0 || files_.pad_file_at(i)) continue;
    const std::string path = Path(i);
    CreateParents(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
  }
}

void FileTable::CloseAll() {
  std::unique_lock<std::shared_mutex> lock(inUse_);
  CloseLocked();
}

void FileTable::CloseLocked() {
  std::lock_guard<std::mutex> lock(slotsMutex_);
  for (Slot& slot : slots_) {
    if (slot.fd >= 0) ::close(slot.fd);
    slot = {};
  }
  for (int fd : retired_) ::close(fd);
  retired_.clear();
}

bool FileTable::AnyOpen() const {
  std::lock_guard<std::mutex> lock(slotsMutex_);
  return !retired_.empty() || std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.fd >= 0; });
}

std::vector<lt::open_file_state> FileTable::Status() const {
  std::lock_guard<std::mutex> lock(slotsMutex_);
  std::vector<lt::open_file_state> open;
  for (lt::file_index_t i : files_.file_range()) {
    const Slot& slot = slots_[static_cast<std::size_t>(i)];
    if (slot.fd < 0) continue;
    open.push_back({i, slot.writable ? lt::file_open_mode::read_write : lt::file_open_mode::read_only,
                    lt::clock_type::now()});
  }
  return open;
}

// The deepest first, so that a folder emptied by removing its subfolders
// goes too; folders still holding anything stay.
void FileTable::RemoveEmptyFolders(const std::string& savePath) const {
  std::set<fs::path, std::greater<>> folders;
  for (const std::string& r : relative_) {
    fs::path p = fs::path(r).parent_path();
    if (fs::path(r).is_absolute()) continue;
    for (; !p.empty(); p = p.parent_path()) folders.insert(fs::path(savePath) / p);
  }
  for (const fs::path& f : folders) ::rmdir(f.c_str());
}

lt::storage_error FileTable::Remove() {
  std::unique_lock<std::shared_mutex> lock(inUse_);
  CloseLocked();
  lt::storage_error result;
  for (lt::file_index_t i : files_.file_range()) {
    if (files_.pad_file_at(i)) continue;
    const std::string path = (fs::path(savePath_) / relative_[static_cast<std::size_t>(i)]).string();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && !result)
      result = lt::storage_error(Errno(errno), i, lt::operation_t::file_remove);
  }
  RemoveEmptyFolders(savePath_);
  return result;
}

lt::storage_error FileTable::Rename(lt::file_index_t file, const std::string& name) {
  std::unique_lock<std::shared_mutex> lock(inUse_);
  CloseLocked();
  std::string& relative = relative_[static_cast<std::size_t>(file)];
  const fs::path from = fs::path(savePath_) / relative;
  const fs::path to = fs::path(savePath_) / name;
  std::error_code ec;
  if (fs::exists(from, ec)) {
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    if (ec) return lt::storage_error(Errno(ec.value()), file, lt::operation_t::file_rename);
  }
  relative = name;
  return {};
}

lt::status_t FileTable::MoveTo(const std::string& savePath, lt::move_flags_t flags, lt::storage_error& error) {
  std::unique_lock<std::shared_mutex> lock(inUse_);
  CloseLocked();
  std::error_code ec;
  for (lt::file_index_t i : files_.file_range()) {
    const fs::path to = fs::path(savePath) / relative_[static_cast<std::size_t>(i)];
    if (flags == lt::move_flags_t::fail_if_exist && !files_.pad_file_at(i) && fs::exists(to, ec)) {
      error = lt::storage_error(Errno(EEXIST), i, lt::operation_t::file_stat);
      return lt::status_t::file_exist;
    }
  }
  for (lt::file_index_t i : files_.file_range()) {
    const fs::path from = fs::path(savePath_) / relative_[static_cast<std::size_t>(i)];
    const fs::path to = fs::path(savePath) / relative_[static_cast<std::size_t>(i)];
    if (files_.pad_file_at(i) || !fs::exists(from, ec)) continue;
    if (flags == lt::move_flags_t::dont_replace && fs::exists(to, ec)) continue;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    if (ec == std::errc::cross_device_link && fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
      fs::remove(from, ec);
    if (ec) {
      error = lt::storage_error(Errno(ec.value()), i, lt::operation_t::file_rename);
      return lt::status_t::fatal_disk_error;
    }
  }
  RemoveEmptyFolders(savePath_);
  savePath_ = savePath;
  return lt::status_t::no_error;
}

}  // namespace dlbt::internal
