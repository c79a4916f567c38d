#pragma once
// The program's own fixed texts and resource identifiers.

namespace kvdl {

inline constexpr wchar_t kAboutMenuText[] = L"&About KV Rezidazuda...";  // string 101
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;                           // system-menu command 16
inline constexpr wchar_t kProductName[] = L"KV Rezidazuda";
inline constexpr wchar_t kSingleInstanceName[] = L"app1111";

inline constexpr wchar_t kConnectFailedText[] =
    L"A connection with the server could not be established,please restart the downloader...";

// The download workflow's messages.
inline constexpr wchar_t kInitializingText[] = L"Initializing..";
inline constexpr wchar_t kFloatInitializingText[] = L"Initializing...";
inline constexpr wchar_t kTorrentStartFailedText[] = L"Download Torrent File Failed";
inline constexpr wchar_t kTorrentFailedText[] = L"Can not get Torrent File";
inline constexpr wchar_t kSeedProgressFormat[] = L"Downloading Seed files...(%d %%)";
inline constexpr wchar_t kSeedDoneText[] = L"Downloading Seed files have been completed";
inline constexpr wchar_t kPresentCoreLoadFailedText[] = L"Loading core files failed...program will be colsed";
inline constexpr wchar_t kFetchedCoreLoadFailedText[] = L"Loading core files Failed.";
inline constexpr wchar_t kCoreFetchFailedText[] = L"Can not get core files...program will be colsed";
inline constexpr wchar_t kFolderUnusableText[] =
    L"The download folder cannot be created or written. Please choose another folder.";

// The stop prompt.
inline constexpr wchar_t kResumeLaterText[] = L"would you like to resume this downloader later ?";
inline constexpr wchar_t kCancelDownloadText[] = L"Are you sure you want to cancel this download ?";
inline constexpr wchar_t kFilesDeletedText[] = L"All files downloaded so far will be deleted.";
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDNO = 7;

// The engine module's place under the per-user data folder; its file name
// ends as the system's shared libraries do (platform::kModuleSuffix).
inline constexpr wchar_t kEngineFolderName[] = L"VA VEVIVAZEZU";
inline constexpr wchar_t kEngineFileStem[] = L"DLBT";

}  // namespace kvdl
