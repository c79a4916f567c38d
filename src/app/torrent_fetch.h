#pragma once
// The torrent's transfer: its getter, the bytes it brought and the name the
// reports give the torrent. The torrent stays in memory; the getter reports
// to the window that started it.
#include <cstdint>
#include <memory>
#include <string>

#include "net/async_get_http_file.h"

namespace kvdl {

class TorrentFetch {
 public:
  explicit TorrentFetch(std::unique_ptr<CAsyncGetHttpFile> getter) : m_getter(std::move(getter)) {}

  // Starts the transfer of `url`, its reports posted to `window` as
  // `message`; false when it could not be started.
  bool StartTorrentDownload(const std::wstring& url, platform::TargetHandle window, unsigned message);
  static std::wstring FileNameFromUrl(const std::wstring& url);
  // At the getter's done report: its bytes become the torrent. True when a
  // transfer this object started was waiting for them.
  bool TakeDownloaded();
  // The torrent's bytes without a transfer, and a transfer started by other
  // means awaited as this object's own: a test's ways in.
  void UseTorrent(const unsigned char* data, std::uint32_t size);
  void AwaitTransfer() { m_bFetchingTorrent = true; }

  const unsigned char* Data() const { return m_pTorrentData; }
  std::uint32_t Size() const { return m_nTorrentSize; }
  // Only names the torrent for the reports.
  const std::wstring& TorrentPath() const { return m_strTorrentPath; }
  const std::string& FailureReason() const { return m_getter->FailureReason(); }
  const CAsyncGetHttpFile* Getter() const { return m_getter.get(); }
  // No worker may outlive the window: the getter's thread is stopped and joined.
  void StopAndWait();

 private:
  std::unique_ptr<CAsyncGetHttpFile> m_getter;
  std::wstring m_strTorrentPath;
  const unsigned char* m_pTorrentData = nullptr;
  std::uint32_t m_nTorrentSize = 0;
  bool m_bFetchingTorrent = false;
};

}  // namespace kvdl
