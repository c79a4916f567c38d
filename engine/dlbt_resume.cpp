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

#include "dlbt_system.h"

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
fs::path ResumeFolder() { return sys::CacheFolder() / "dlbt-resume"; }

// The same folder named in another way (relative, with "..") is the same task.
std::string FolderKey(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(sys::PathOf(folder), ec), ec);
  return ec ? folder : sys::Utf8Of(p);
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
    std::int64_t size = -1, modified = 0;
    lt::entry::list_type one;
    if (sys::Stamp(fsto.file_path(i, folder), size, modified)) {
      one.emplace_back(size);
      one.emplace_back(modified);
    } else {
      one.emplace_back(std::int64_t(-1));
      one.emplace_back(std::int64_t(0));
    }
    stamps.emplace_back(std::move(one));
  }
  return stamps;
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
  sys::WriteAtomically(ResumeFile(ih, folder), bytes);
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
