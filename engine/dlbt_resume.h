// Resume data: what a task had verified when it was left, so that the next
// task for the same torrent and folder continues without reading every file
// again.
//
// The data lives in the module's own per-user folder ($XDG_CACHE_HOME/kvdl/
// dlbt-resume/, never in the game folder), one file per torrent and folder.
// Beside libtorrent's resume data each file records the size and modification
// time of every file of the torrent when it was written: a file changed since
// (or data left by an unclean end, which is consumed when loaded) gives no
// resume data, and libtorrent checks the files in full.
#pragma once

#include "dlbt_engine.h"

#include <libtorrent/add_torrent_params.hpp>

#include <string>

namespace dlbt::internal {

// Fills `atp` (torrent and save path set) from saved resume data for that
// torrent and folder, when there is any that still matches the files; the
// saved data is removed either way, so it is used at most once.
void LoadResumeData(lt::add_torrent_params& atp);

// Writes the task's resume data (waiting for libtorrent to produce it).
void SaveResumeData(lt::session& s, const lt::torrent_handle& h);

// Removes the resume data of the task's torrent and folder.
void RemoveResumeData(const lt::torrent_handle& h);

}  // namespace dlbt::internal
