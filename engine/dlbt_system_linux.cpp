// The module's system calls on Linux.

#include "dlbt_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dlbt::internal::sys {
namespace {

lt::error_code Errno(int value) { return lt::error_code(value, lt::system_category()); }

// Creates the folders leading to `path`; errno as it stood before, so the
// caller's failed open can still report its own error.
void CreateParents(const std::string& path) {
  const int saved = errno;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  errno = saved;
}

}  // namespace

// Every name but "." and ".." (which libtorrent never keeps) is a file here.
std::string StoredName(const std::string& element) { return element; }

File Open(const std::string& path, Mode mode, bool& writable, lt::error_code& ec) {
  // Reading never creates a file: a check of missing files leaves none behind.
  const int flags = O_RDWR | O_CLOEXEC | (mode == Mode::kCreate ? O_CREAT : 0);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && mode == Mode::kCreate && errno == ENOENT) {
    CreateParents(path);
    fd = ::open(path.c_str(), flags, 0666);
  }
  writable = fd >= 0;
  if (fd < 0 && mode == Mode::kRead && (errno == EACCES || errno == EROFS))  // still readable, e.g. to check it
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ec = Errno(errno);
  return fd < 0 ? kNoFile : fd;
}

void Close(File file) {
  if (file != kNoFile) ::close(static_cast<int>(file));
}

lt::error_code WriteAt(File file, const char* data, std::int64_t at, int size) {
  while (size > 0) {
    const ssize_t n = ::pwrite(static_cast<int>(file), data, static_cast<std::size_t>(size), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno(errno);
    if (n == 0) return Errno(ENOSPC);
    data += n;
    at += n;
    size -= static_cast<int>(n);
  }
  return {};
}

int ReadAt(File file, char* out, std::int64_t at, int size, lt::error_code& ec) {
  int done = 0;
  while (done < size) {
    const ssize_t n = ::pread(static_cast<int>(file), out + done, static_cast<std::size_t>(size - done), at + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = Errno(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

void Touch(const std::string& path) {
  CreateParents(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
}

lt::error_code Remove(const std::string& path) {
  return ::unlink(path.c_str()) != 0 && errno != ENOENT ? Errno(errno) : lt::error_code();
}

void RemoveEmptyFolder(const fs::path& folder) { ::rmdir(folder.c_str()); }

bool IsMissing(const lt::error_code& ec) { return ec.value() == ENOENT; }

bool IsDiskFull(const lt::error_code& ec) {
  return (ec.category() == boost::system::generic_category() || ec.category() == boost::system::system_category()) &&
         (ec.value() == ENOSPC || ec.value() == EDQUOT);
}

bool Stamp(const std::string& path, std::int64_t& size, std::int64_t& modified) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  size = st.st_size;
  modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

std::int64_t FreeSpace(const std::string& folder) {
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return -1;
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

// A relative XDG_CACHE_HOME is ignored, as the XDG base folder rules say.
fs::path CacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  fs::path base = cache && *cache == '/' ? fs::path(cache) : fs::path(home && *home ? home : ".") / ".cache";
  return base / "kvdl";
}

// Each new folder 0700; the last one is made 0700 also when it exists.
void MakePrivateFolders(const fs::path& folder) {
  fs::path part;
  for (const fs::path& element : folder) {
    part /= element;
    ::mkdir(part.c_str(), 0700);  // an existing one is fine
  }
  ::chmod(folder.c_str(), 0700);
}

bool WriteAtomically(const fs::path& file, const std::vector<char>& bytes) {
  MakePrivateFolders(file.parent_path());
  const std::string tmp = file.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), file.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

void MarkExecutable(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0777);
  if (fd < 0) return;
  // Executable for whoever may read it (a new file is so already, by umask).
  struct stat st {};
  if (::fstat(fd, &st) == 0) ::fchmod(fd, (st.st_mode | ((st.st_mode & 0444) >> 2)) & 07777);
  ::close(fd);
}

}  // namespace dlbt::internal::sys
