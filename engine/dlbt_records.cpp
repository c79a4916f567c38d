// Entry points: the kernel and downloader statistics records.

#include "dlbt_engine.h"
#include "dlbt_guard.h"
#include "dlbt_statistics.h"

#include <algorithm>
#include <cstring>

using namespace dlbt::internal;

extern "C" {

DLBT_API void DLBT_GetKernelInfo(void* kernelRecord) {
  Guarded([&] {
    if (!kernelRecord) return;
    DLBT_KERNEL_INFO k;
    std::memset(&k, 0, sizeof k);
    if (g_engine) {
      Engine& e = *g_engine;
      Sample(e, false);
      std::uint32_t upSpeed = 0;
      for (auto& [id, t] : e.tasks) {
        try {
          upSpeed += static_cast<std::uint32_t>(std::max(0, t.handle.status().upload_payload_rate));
        } catch (...) {
        }
      }
      std::lock_guard<std::mutex> lock(e.mutex);
      k.uploadSpeed = upSpeed;
      // libtorrent's per-torrent totals restart on every resume; the sum of the
      // per-source counts covers the whole run and every task, released ones too.
      k.totalDownloaded = e.sourceBytes[kHttp] + e.sourceBytes[kServer] + e.sourceBytes[kPeer];
      k.totalUploaded = e.uploaded;
      k.httpDownloaded = e.sourceBytes[kHttp];
      k.serverPeerDownloaded = e.sourceBytes[kServer];
      k.peerDownloaded = e.sourceBytes[kPeer];
      k.httpSpeed = e.sourceSpeed[kHttp];
      k.serverPeerSpeed = e.sourceSpeed[kServer];
      k.peerSpeed = e.sourceSpeed[kPeer];
      k.connectionSeconds = e.connectionSeconds;
    }
    std::memcpy(kernelRecord, &k, sizeof k);
  });
}

DLBT_API int DLBT_GetDownloaderInfo(DLBT_HANDLE task, void* downloaderRecord) {
  return Guarded(-1, [&]() -> int {
    if (!downloaderRecord) return -1;
    lt::torrent_status st;
    if (!TaskStatus(task, st)) return -1;
    DLBT_DOWNLOADER_INFO d;
    std::memset(&d, 0, sizeof d);
    d.finished = std::clamp(st.progress * 100.0f, 0.0f, 100.0f);
    d.connections = st.num_peers;
    if (!(st.flags & lt::torrent_flags::paused)) {  // a paused task's rates only decay
      d.downloadSpeed = static_cast<std::uint32_t>(std::max(0, st.download_payload_rate));
      d.uploadSpeed = static_cast<std::uint32_t>(std::max(0, st.upload_payload_rate));
    }
    {
      std::lock_guard<std::mutex> lock(g_engine->mutex);
      d.uploaded = g_engine->tasks[task].uploaded;  // the task exists: TaskStatus found it
    }
    std::memcpy(downloaderRecord, &d, sizeof d);
    return 0;
  });
}

}  // extern "C"
