#pragma once
// A file opened for reading and held open. What is read through it, and what
// another part of the system opens through DescriptorPath(), is this one
// file, even when its name is replaced or removed meanwhile: a check made on
// it holds for every later use of the object.
#include <cstddef>
#include <string>

namespace kvdl::platform {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Whether a symbolic link at the path's last element is followed.
  enum class Links { kFollow, kRefuse };

  // Opens a regular file; a FIFO, a device or a folder is refused without
  // blocking. Not open, with ErrorText(), on failure.
  static ReadOnlyFile Open(const std::string& path, Links links = Links::kFollow);
  // A read-only descriptor of the file that the descriptor `fd` refers to.
  static ReadOnlyFile Reopen(int fd);

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // Size in bytes; -1 when not open.
  long long Size() const;
  // Reads up to `size` bytes from `offset`: how many, 0 at the end, -1 on error.
  long long ReadAt(void* buffer, std::size_t size, long long offset) const;
  // Keeps others from writing, renaming or removing the file from now on,
  // while it stays open here, where the system can hold a file so: false
  // (with ErrorText()) when someone has it open for one of those, and the
  // file stays open as it was. On Windows the file is opened anew sharing
  // reading alone; on Linux nothing changes, as what Linux loads is the
  // descriptor's own file (DescriptorPath).
  bool HoldAgainstChanges();
  // A name under which the system opens this very file, for interfaces that
  // take only names: /proc/self/fd/N on Linux; on Windows the file's full
  // name now, which stays its name while it is held against changes.
  std::string DescriptorPath() const;
  // Moves the file to the lowest free descriptor number not below `lowest`.
  bool Renumber(int lowest);
  // Why the file could not be opened or held.
  const std::string& ErrorText() const { return error_; }

 private:
  explicit ReadOnlyFile(std::string error) : error_(std::move(error)) {}
  // Closes the descriptor, when there is one, the system's way.
  void CloseDescriptor();

  int fd_ = -1;
  std::string error_;
};

}  // namespace kvdl::platform
