#pragma once
// Writes a file under a temporary name in the target's folder and moves it
// onto the target only on Commit(), so readers never see a partial file.
// Without a commit the temporary file is removed.
#include <cstddef>
#include <string>

#include "platform/read_only_file.h"

namespace kvdl::platform {

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Write(const void* data, std::size_t size);
  // Permission bits the file will have (mkostemp makes it 0600).
  bool SetMode(unsigned mode);
  // A read-only view of what has been written so far: the same file before
  // and after Commit, so a check made on it holds for the committed file.
  ReadOnlyFile ReadBack() const;
  // Flushes the data to disk and renames it onto the path.
  bool Commit();

 private:
  void Discard();

  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
};

}  // namespace kvdl::platform
