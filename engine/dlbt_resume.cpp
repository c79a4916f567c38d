// Resume data of tasks: where it is kept, writing it safely, trusting it only
// while the files are as they were.

#include "dlbt_resume.h"

#include "dlbt_disk_io.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace dlbt::internal {
namespace {

namespace fs = std::filesystem;

constexpr auto kSaveWait = std::chrono::seconds(10);
constexpr std::uintmax_t kMaxResumeBytes = 64u << 20;  // larger is not ours
const char kFilesKey[] = "dlbt-files";

// Per-user and private: the cache folder the program also keeps its session
// file in, with a folder of the module's own.
// A relative XDG_CACHE_HOME is ignored, as the XDG base folder rules say.
fs::path ResumeFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  fs::path base = cache && *cache == '/' ? fs::path(cache) : fs::path(home && *home ? home : ".") / ".cache";
  return base / "kvdl" / "dlbt-resume";
}

// Creates the missing folders of `folder`, each new one 0700 (the program's
// cache folder and ours hold what only this user should read); ours is
// made 0700 also when it exists.
void MakePrivateFolders(const fs::path& folder) {
  fs::path part;
  for (const fs::path& element : folder) {
    part /= element;
    ::mkdir(part.c_str(), 0700);  // an existing one is fine
  }
  ::chmod(folder.c_str(), 0700);
}

// The same folder named in another way (relative, with "..") is the same task.
std::string FolderKey(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  return ec ? folder : p.string();
}

std::string Hex(const lt::sha1_hash& h) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : h) {
    out += digits[(static_cast<unsigned char>(c) >> 4) & 15];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

fs::path ResumeFile(const lt::info_hash_t& ih, const std::string& folder) {
  const std::string key = ih.get_best().to_string() + '\n' + FolderKey(folder);
  return ResumeFolder() / (Hex(lt::hasher(key).final()) + ".resume");
}

// Size and modification time (ns) of each file of the torrent; -1 for a
// file that is not there.
lt::entry FileStamps(const lt::torrent_info& ti, const std::string& folder) {
  lt::entry::list_type stamps;
  const lt::file_storage& fsto = ti.files();
  for (lt::file_index_t i : fsto.file_range()) {
    if (fsto.pad_file_at(i)) continue;
    struct stat st {};
    const std::string path = fsto.file_path(i, folder);
    lt::entry::list_type one;
    if (::stat(path.c_str(), &st) == 0) {
      one.emplace_back(std::int64_t(st.st_size));
      one.emplace_back(std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    } else {
      one.emplace_back(std::int64_t(-1));
      one.emplace_back(std::int64_t(0));
    }
    stamps.emplace_back(std::move(one));
  }
  return stamps;
}

// Temporary file, flushed, then renamed: a crash leaves the old file or the
// new one, never half of one.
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

// Pieces whose last block is written are hashed on the storage's own
// threads: resume data taken before those hashes are in would record the
// pieces as unfinished, and the next start would read them again. The
// status call lets libtorrent take in its written blocks (and ask for their
// pieces' hashes); the storage then finishes those hashes and closes the
// files, whose times are then final; the data is asked for after all that.
void SettleFiles(const lt::torrent_handle& h, const lt::info_hash_t& ih) {
  if (!g_engine || !g_engine->disk) return;
  h.status(lt::status_flags_t{});
  g_engine->disk->CloseFiles(ih, kSaveWait);
}

}  // namespace

void LoadResumeData(lt::add_torrent_params& atp) {
  const fs::path file = ResumeFile(atp.ti->info_hashes(), atp.save_path);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return;
  std::vector<char> bytes;
  if (size <= kMaxResumeBytes) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove(file, ec);  // used once: an unclean end of this run must not trust it

  lt::error_code lec;
  lt::bdecode_node root = lt::bdecode(bytes, lec);
  if (lec || root.type() != lt::bdecode_node::dict_t) return;
  // Files changed since the data was written: libtorrent must check them.
  std::vector<char> saved, now;
  lt::bdecode_node stamps = root.dict_find_list(kFilesKey);
  if (!stamps) return;
  lt::bencode(std::back_inserter(now), FileStamps(*atp.ti, atp.save_path));
  const auto span = stamps.data_section();
  saved.assign(span.begin(), span.end());
  if (saved != now) return;

  lt::add_torrent_params p = lt::read_resume_data(root, lec);
  if (lec || p.info_hashes != atp.ti->info_hashes()) return;
  // Only what was on disk is taken over; sources are the caller's.
  atp.have_pieces = std::move(p.have_pieces);
  atp.verified_pieces = std::move(p.verified_pieces);
  atp.unfinished_pieces = std::move(p.unfinished_pieces);
  atp.file_priorities = std::move(p.file_priorities);
  atp.piece_priorities = std::move(p.piece_priorities);
}

void SaveResumeData(lt::session& s, const lt::torrent_handle& h) {
  std::shared_ptr<const lt::torrent_info> ti;
  std::string folder;
  try {
    ti = h.torrent_file();
    folder = h.status(lt::torrent_handle::query_save_path).save_path;
    if (ti) SettleFiles(h, ti->info_hashes());
    h.save_resume_data(lt::torrent_handle::flush_disk_cache);
  } catch (...) {
    return;
  }
  if (!ti) return;
  const lt::info_hash_t ih = ti->info_hashes();
  lt::add_torrent_params params;
  bool got = false;
  WaitForAlert(s, kSaveWait, [&](lt::alert* a) {
    if (auto* r = lt::alert_cast<lt::save_resume_data_alert>(a)) {
      if (r->params.info_hashes != ih) return false;
      params = std::move(r->params);
      return got = true;
    }
    if (auto* f = lt::alert_cast<lt::save_resume_data_failed_alert>(a)) return f->handle == h;
    return false;
  });
  if (!got) return;
  lt::entry e = lt::write_resume_data(params);
  e[kFilesKey] = FileStamps(*ti, folder);
  std::vector<char> bytes;
  lt::bencode(std::back_inserter(bytes), e);
  WriteAtomically(ResumeFile(ih, folder), bytes);
}

void RemoveResumeData(const lt::torrent_handle& h) {
  try {
    auto ti = h.torrent_file();
    if (!ti) return;
    std::error_code ec;
    fs::remove(ResumeFile(ti->info_hashes(), h.status(lt::torrent_handle::query_save_path).save_path), ec);
  } catch (...) {
  }
}

}  // namespace dlbt::internal
