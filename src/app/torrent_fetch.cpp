#include "app/torrent_fetch.h"

#include "platform/user_folders.h"

namespace kvdl {

bool TorrentFetch::StartTorrentDownload(const std::wstring& url, platform::TargetHandle window, unsigned message) {
  // Only names the torrent for the report; the torrent never touches the disk.
  m_strTorrentPath = platform::TempFolder() + FileNameFromUrl(url);
  if (!m_getter || !m_getter->Create(window, message, CAsyncGetHttpFile::GetHttpFileThreadProc, 0)) {
    return false;
  }
  m_getter->SetUpJob(url);
  if (!m_getter->Resume()) return false;
  m_bFetchingTorrent = true;
  return true;
}

std::wstring TorrentFetch::FileNameFromUrl(const std::wstring& url) {
  constexpr std::size_t kMaxPart = 255;
  const std::size_t slash = url.find_last_of(L"/\\");
  const std::wstring last = slash == std::wstring::npos ? url : url.substr(slash + 1);
  const std::size_t dot = last.rfind(L'.');
  const std::wstring name = dot == std::wstring::npos ? last : last.substr(0, dot);
  const std::wstring extension = dot == std::wstring::npos ? L"" : last.substr(dot);
  return name.substr(0, kMaxPart) + extension.substr(0, kMaxPart);
}

bool TorrentFetch::TakeDownloaded() {
  m_pTorrentData = m_getter->Data();
  m_nTorrentSize = m_getter->ContentLength();
  return m_bFetchingTorrent;
}

void TorrentFetch::UseTorrent(const unsigned char* data, std::uint32_t size) {
  m_pTorrentData = data;
  m_nTorrentSize = size;
}

void TorrentFetch::StopAndWait() {
  if (m_getter) m_getter->StopAndWait();
}

}  // namespace kvdl
