// The start-up check of a task's files.

#include "dlbt_check_files.h"

#include "dlbt_system.h"

#include <vector>

namespace dlbt::internal {
namespace {

// Size of each file, -1 when it is not there; one look per file.
std::vector<std::int64_t> FileSizes(FileTable& files) {
  std::vector<std::int64_t> sizes;
  for (lt::file_index_t i : files.Files().file_range()) {
    std::int64_t size = -1, modified = 0;
    sizes.push_back(sys::Stamp(files.Path(i), size, modified) ? size : -1);
  }
  return sizes;
}

// Every file a claimed piece lies in must be there and reach that far; files
// not wanted are exempt (their pieces may never have been written).
bool ClaimsHold(const lt::file_storage& fs, const std::vector<std::int64_t>& sizes, const ClaimedPieces& claimed,
                const lt::aux::vector<lt::download_priority_t, lt::file_index_t>& priorities) {
  for (lt::piece_index_t p : fs.piece_range()) {
    if (p >= claimed.have.end_index()) break;
    if (!claimed.have.get_bit(p)) continue;
    for (const lt::file_slice& s : fs.map_block(p, 0, fs.piece_size(p))) {
      if (fs.pad_file_at(s.file_index)) continue;
      if (s.file_index < priorities.end_index() && priorities[s.file_index] == lt::dont_download) continue;
      if (sizes[static_cast<std::size_t>(s.file_index)] < s.offset + s.size) return false;
    }
  }
  return true;
}

}  // namespace

ClaimedPieces::ClaimedPieces(const lt::add_torrent_params* resume) {
  if (!resume) return;
  have = resume->have_pieces;
  any = !have.none_set() || !resume->unfinished_pieces.empty() || !resume->verified_pieces.none_set();
}

lt::status_t CheckFiles(FileTable& files, const ClaimedPieces& claimed,
                        const lt::aux::vector<lt::download_priority_t, lt::file_index_t>& priorities) {
  const std::vector<std::int64_t> sizes = FileSizes(files);
  lt::status_t status = lt::status_t::no_error;
  if (claimed.any) {
    if (!ClaimsHold(files.Files(), sizes, claimed, priorities)) status = lt::status_t::need_full_check;
  } else {
    // Without resume data, any file with content may hold pieces already.
    for (std::int64_t size : sizes)
      if (size > 0) status = lt::status_t::need_full_check;
  }
  files.CreateEmptyFiles();
  return status;
}

}  // namespace dlbt::internal
