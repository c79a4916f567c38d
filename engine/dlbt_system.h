// What the module asks of the operating system, once per system
// (dlbt_system_posix.cpp, dlbt_system_windows.cpp): files opened once and
// read and written at positions, the per-user cache folder, free space, and
// what a failed call's error means. Paths are UTF-8, as libtorrent's are.
#pragma once

#include <libtorrent/error_code.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dlbt::internal::sys {

namespace fs = std::filesystem;

// A UTF-8 path as a file system path, whatever the system's own encoding,
// and back.
inline fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
inline std::string Utf8Of(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}
// `relative` under `folder`, as a UTF-8 path.
inline std::string Join(const std::string& folder, const std::string& relative) {
  return Utf8Of(PathOf(folder) / PathOf(relative));
}

// One name element of a torrent's file as it is stored on this system: on
// Windows a device name or one ending in a dot or a space is stored under a
// plain name (util/reserved_names.h), so that a torrent's "CON" or "NUL"
// is a file and never the console or the null device.
std::string StoredName(const std::string& element);

// An open file: a descriptor, or a handle on Windows.
using File = std::intptr_t;
inline constexpr File kNoFile = -1;

enum class Mode {
  kRead,    // reading and writing an existing file; one that cannot be written is opened for reading
  kCreate,  // reading and writing, made when missing (its folders too)
};
// kNoFile with `ec` set when it cannot be opened (IsMissing(ec) for no file).
File Open(const std::string& path, Mode mode, bool& writable, lt::error_code& ec);
void Close(File file);
// Writes all of `size` bytes at `at`: a write that stops short (a full disk)
// goes on until it fails with the reason.
lt::error_code WriteAt(File file, const char* data, std::int64_t at, int size);
// Reads up to `size` bytes at `at`: how many, fewer only at the end of the file.
int ReadAt(File file, char* out, std::int64_t at, int size, lt::error_code& ec);
// Creates the file empty when it is missing.
void Touch(const std::string& path);
// Removes the file; a missing one is no error.
lt::error_code Remove(const std::string& path);
// Removes the folder when it is empty.
void RemoveEmptyFolder(const fs::path& folder);

bool IsMissing(const lt::error_code& ec);
bool IsDiskFull(const lt::error_code& ec);

// Size and modification time (ns) of a file; false when there is none.
bool Stamp(const std::string& path, std::int64_t& size, std::int64_t& modified);
// Bytes free for this user in the folder's file system; -1 when unknown.
std::int64_t FreeSpace(const std::string& folder);

// The per-user cache folder the program keeps its session file in: only
// this user reads what is kept there.
fs::path CacheFolder();
// Creates the missing folders of `folder`, private to the user.
void MakePrivateFolders(const fs::path& folder);
// Temporary file, flushed, then renamed: a crash leaves the old file or the
// new one, never half of one.
bool WriteAtomically(const fs::path& file, const std::vector<char>& bytes);
// Makes the file executable for whoever may read it, creating it empty when
// missing; nothing where files carry no such mark.
void MarkExecutable(const std::string& path);

}  // namespace dlbt::internal::sys
