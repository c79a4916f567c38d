#pragma once
// The program's own fixed texts and resource identifiers.

namespace kvdl {

inline constexpr wchar_t kAboutMenuText[] = L"&About KV Rezidazuda...";  // string 101
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;                           // system-menu command 16
inline constexpr wchar_t kProductName[] = L"KV Rezidazuda";
inline constexpr wchar_t kSingleInstanceName[] = L"app1111";
// Title of the main window, so a second copy (and tests) can find it.
inline constexpr wchar_t kMainWindowTitle[] = L"Downloader.exe";

inline constexpr wchar_t kConnectFailedText[] =
    L"A connection with the server could not be established,please restart the downloader...";

}  // namespace kvdl
