#pragma once
// The program's only main window: owner of all workflow state. What it
// reaches outside the process goes through its services (app/services.h).
// Its operations are spread over files by subject:
//
//   main_dlg.cpp        construction, initialisation, painting, messages
//   workflow.cpp        Next, the torrent's transfer, the engine module's installation
//   engine_startup.cpp  the engine's start-up and tuning
//   task_monitor.cpp    the task's creation, its sources and the progress tick
//   completion.cpp      the end of a finished download
//   event_reports.cpp   the statistics reports
//   commands.cpp        the player's clicks and keys
//   tray_commands.cpp   the notification area and the floating window
//   stop_prompt.cpp     the stop prompt and the resume shortcut
//   close_handlers.cpp  closing, discarding and ReleaseAll
//
// The engine and its task (app/download_task.h) and the torrent's transfer
// (app/torrent_fetch.h) are objects of their own that it owns.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/download_task.h"
#include "app/peer_source_lookup.h"
#include "app/services.h"
#include "app/torrent_fetch.h"
#include "config/downloader_setting.h"
#include "config/page_values.h"
#include "net/async_get_http_file.h"
#include "platform/dialogs.h"
#include "platform/image.h"
#include "platform/instance_lock.h"
#include "report/event_report_queue.h"
#include "report/report_inputs.h"
#include "report/statistics_report.h"
#include "ui/banner.h"
#include "ui/float_wnd.h"
#include "ui/skinned_window.h"

namespace kvdl {

// Workflow messages and timers of the main window.
inline constexpr unsigned WM_DISCARD_DOWNLOAD = 0x7E8;
// From the notification-area icon: wParam the icon's id, lParam the mouse
// message (WM_LBUTTONDBLCLK, WM_RBUTTONUP).
inline constexpr unsigned WM_TRAY_NOTIFY = 0x709;
// Posted at the first paint: the banner's view starts once the window is on screen.
inline constexpr unsigned WM_START_BANNER = platform::WM_USER + 3;
// Posted when a round of peer source name lookups has ended.
inline constexpr unsigned WM_PEER_SOURCES_FOUND = platform::WM_USER + 4;
inline constexpr unsigned kTrayIconId = 128;

// Describes the notification-area icon once it is added.
struct TrayIconData {
  unsigned id = 0;
  std::wstring tip;
  std::wstring balloonTitle;
  std::wstring balloonText;
};

class CKVReziDazudaDlg : public SkinnedWindow, public FloatOwner {
 public:
  // Without arguments the window is a real GTK window with GTK dialogs and
  // the real services.
  explicit CKVReziDazudaDlg(std::wstring commandLine = L"",
                            std::unique_ptr<platform::WindowBackend> backend = nullptr,
                            std::unique_ptr<platform::Dialogs> dialogs = nullptr,
                            Services services = DefaultServices());
  ~CKVReziDazudaDlg() override;

  // Creates the window from the template, initialises it and runs it
  // modally; returns when the window has ended.
  int DoModal();
  // Creates the window from the template and initialises it (the part of
  // DoModal before the modal run). False when initialisation closed it.
  bool CreateAndInitialise();
  // Shows the window in its normal state and raises it (a second copy
  // asked). Before the window is set up the request waits for it.
  void BringForward(const platform::ActivationRequest& request);

  bool OnInitDialog();
  void OnPaint();
  void OnSysCommand(unsigned command, platform::LPARAM lParam);
  const platform::Image& OnQueryDragIcon() const { return m_hAppIcon; }
  // True when the message is consumed before dispatch.
  bool PreTranslateMessage(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);

  void OnClose();
  void OnDestroy();
  void ReleaseAll();
  // The window has ended, is closing or has completed. Every prompt, message
  // and menu runs a nested loop in which that can happen; after one returns,
  // its caller does nothing more when this is true, whatever the answer.
  bool Ended() const override { return !IsCreated() || m_bClosing || m_bCompleted; }

  // What the window's state shows to those who watch it (the program's
  // exit code, tests); each is written by the window alone.
  const std::wstring& Status() const { return m_strStatus; }
  bool Closing() const { return m_bClosing; }
  bool Completed() const { return m_bCompleted; }
  bool Resumed() const { return m_bResume; }
  bool ConnectFailed() const { return m_bConnectFailed; }
  // The floating window, null before the first minimise and after ReleaseAll.
  CFloatWnd* FloatWindow() const { return m_pFloatWnd; }
  const DownloadStatistics& Statistics() const { return m_statistics; }
  std::int32_t ReportCountdown() const { return m_nReportCountdown; }
  EventReportQueue& EventReports() { return m_eventReports; }

 private:
  platform::Image m_hAppIcon;
  DownLoaderSetting m_setting;
  // m_pConfig (the settings record) is inherited from the skin; the record
  // itself is owned by configRecord_.
  std::wstring m_strStatus;
  // m_strSaveFolder is inherited from the skin.
  bool m_bClosing = false;
  CFloatWnd* m_pFloatWnd = nullptr;
  bool m_bResume = false;
  bool m_bCompleted = false;
  TrayIconData m_trayIconData;
  bool m_bTrayIcon = false;
  bool m_bConnectFailed = false;

 public:
  // Engine task and its tick: engine_startup.cpp, task_monitor.cpp,
  // completion.cpp, event_reports.cpp.
  static constexpr unsigned TIMER_PROGRESS = 2135;
  static constexpr unsigned TIMER_PROGRESS_MS = 1000;
  static constexpr unsigned TIMER_PEER_SOURCE = 4357;
  static constexpr unsigned TIMER_PEER_SOURCE_MS = 40000;
  bool StartEngine();
  bool ReadRememberedPort();
  bool CreateTask();
  // Numeric peer sources go to the engine at once, names once looked up
  // (OnPeerSourcesFound); the engine also takes them as server peers.
  void AddPeerSources();
  void OnPeerSourcesFound();
  void ProgressTick();
  void CompleteDownload();
  void SendEventReport(ReportStatus status);
  void SendPeriodicReport();
  void OnTimer(unsigned id);

 private:
  // The adapter-address text every report carries; built once by OnInitDialog.
  std::string m_strMacText;
  DownloadStatistics m_statistics;
  // Sends the event reports in order on a thread of its own, so the window
  // never waits for the reporting server; what is still queued when the
  // window object ends goes out first, within kEventReportDrainBound.
  EventReportQueue m_eventReports;
  // Downloading ticks until the next periodic report; -1 before the first.
  std::int32_t m_nReportCountdown = -1;

 public:
  // The download workflow (workflow.cpp) and the stop prompt (stop_prompt.cpp).
  void BeginDownload();
  platform::LRESULT OnDownloadNotify(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnDiscardDownload(platform::WPARAM wParam, platform::LPARAM lParam);
  void StopPrompt();
  int QuitDlg2();
  void OnNo();
  int QuitDlg3();
  void LeaveForLater();
  static void CreateResumeShortcut(const std::wstring& target, const std::wstring& arguments,
                                   const std::wstring& shortcutPath);
  std::wstring ResumeShortcutPath() const;
  // True when the file is a launcher this program wrote for m_strSaveFolder.
  bool IsOwnResumeShortcut(const std::wstring& shortcutPath) const;


  // The player's controls (commands.cpp, tray_commands.cpp).
  void HandleClick();
  // A press from the keyboard or a screen reader: what a click on the
  // control does on the shown page, without moving the window.
  void PressControl(Control control) override;
  // Enter, Escape, Space and Tab (with kKeyShift in lParam for Shift).
  void OnKeyDown(unsigned key, platform::LPARAM flags);
  int QuitDlg();
  void ChooseSaveFolder();
  static void OpenLink(const std::wstring& url);
  // The Pause/Resume button's press, also the floating window's menu: the
  // button's state and face, the engine (only when the task exists) and
  // the event report (2 paused, 3 resumed). `pointerOnButton` picks the hot face.
  void PauseTask(bool pointerOnButton);
  void ResumeTask(bool pointerOnButton);
  void MinimiseToTray();
  platform::LRESULT OnTrayNotify(platform::WPARAM wParam, platform::LPARAM lParam);
  void OnTrayShow();
  // The notification-area icon as the platform shows it; null before the
  // first minimise.
  const platform::TrayIcon* TrayIconShown() const { return trayIcon_.get(); }

  // FloatOwner: what the floating window asks of the main window.
  int FloatPage() const override { return m_nPage; }
  bool HasTask() const override { return task_.Exists(); }
  bool IsTaskPaused() const override { return task_.IsPaused(); }
  const platform::Font& FloatFont() const override { return m_fontText; }
  void PauseFromFloat() override { PauseTask(false); }
  void ResumeFromFloat() override { ResumeTask(false); }
  void ShowFromFloat() override;
  void CloseMainWindow() override { Send(platform::WM_CLOSE, 0, 0); }
  void StopPromptFromFloat() override { StopPrompt(); }

  // The engine module and its task.
  DownloadTask& Task() { return task_; }
  const DownloadTask& Task() const { return task_; }
  // The torrent's transfer and its bytes.
  TorrentFetch& Torrent() { return torrent_; }

  // Times ReleaseAll has run (it must run exactly once).
  int ReleaseCount() const { return releaseCount_; }

 protected:
  platform::LRESULT HandleMessage(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) override;

 private:
  void ShowMessage(const std::wstring& text);
  // The quit question of the first page; true when the window has ended
  // (the answer closed it, or something ended it while the question was up).
  bool AskQuit();
  void TogglePauseResume(bool pointerOnButton);
  // A failure that ends the program: the message, then the close request,
  // unless a close request while the message was up ended the window.
  void CloseAfterMessage(const std::wstring& text);
  void ShowWindowMenu();
  // A press of the right button: the window menu, on the background only.
  void OnRButtonUp();
  // Whether the point is on a button of the shown page, a link or a text box.
  bool OnControl(platform::Point pt) const;
  void OnCommand(unsigned command);
  // Creates the floating window once (hidden); m_pFloatWnd stays null when
  // it could not be created.
  void EnsureFloatWnd();
  // Adds the notification-area icon; true when it was not there before.
  bool AddTrayIcon();
  void SettleSession();
  void PlaceWindow();
  // Titles the window with the game's name, `percent` in front while the
  // download runs; sets the title only when it changes.
  void ShowTitle(std::optional<int> percent);
  std::wstring title_;
  // Workflow helpers (workflow.cpp, close_handlers.cpp).
  // Empty when the engine module is loaded, else the message to show.
  std::wstring LoadEngineModule();
  bool PrepareSaveFolder();
  std::wstring SessionFile() const;
  DownloadTask task_;
  PeerSourceLookup peerLookup_;

  std::unique_ptr<platform::Dialogs> dialogs_;
  Services services_;
  // Its getter made by the services at construction.
  TorrentFetch torrent_;
  // The floating window's object: m_pFloatWnd is the workflow's view of it,
  // which completion and ReleaseAll forget; the object itself lives as long
  // as the main window's object, so a command the floating window is still
  // handling (its menu's nested loop) never runs on a deleted object.
  std::unique_ptr<CFloatWnd> floatWnd_;
  std::unique_ptr<platform::TrayIcon> trayIcon_;
  // The settings record m_pConfig shows; set once from the configuration
  // page, released only by ReleaseAll.
  std::unique_ptr<DownloaderConfig> configRecord_;
  // What the download takes from the page (mirrors, peer sources, limits,
  // report interval): read once, when the page has been accepted.
  PageValues pageValues_;
  int releaseCount_ = 0;
  // Initialisation ran to its end: the window may be shown.
  bool setUp_ = false;
  std::optional<platform::ActivationRequest> pendingActivation_;

  // The banner: set up with the skin, its view started after the first
  // paint, ended by ReleaseBanner (which ReleaseAll calls) or with the
  // window at the latest.
 public:
  void ReleaseBanner();
  // The banner now (its view made or still to come), or null (disabled, not
  // set up yet, or released).
  const Banner* ShownBanner() const { return banner_.get(); }

 protected:
  void PlaceBanner(const Rect& placement, bool enabled) override;

 private:
  void StartBannerAfterPaint();
  std::unique_ptr<Banner> banner_;
  bool bannerStartPosted_ = false;
};

}  // namespace kvdl
