#pragma once
// The main window on the scripted fake engine module, against a
// configuration and report server on 127.0.0.1: the page it is set up from,
// the event reports it sends and the module's call log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/main_dlg.h"
#include "main_window_fixture.h"
#include "net/download_notify.h"
#include "platform/digest.h"
#include "page_server.h"
#include "platform/recording_window_backend.h"
#include "sandbox.h"
#include "util/text.h"

namespace fs = std::filesystem;

inline std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

inline bool HasColour(const kvdl::platform::Image& image, const kvdl::platform::Rect& box, kvdl::platform::Color colour) {
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      if (image.Pixel(x, y) == colour) return true;
    }
  }
  return false;
}

class MainWindowTask : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    sandbox_.SetEnv("KVDL_CONFIG_URL", server_.PageUrl());
    sandbox_.SetEnv("DLBT_FAKE_SCRIPT", Files("script"));
    sandbox_.SetEnv("DLBT_FAKE_LOG", Files("log"));
  }
  void TearDown() override {
    if (dlg_ && dlg_->Task().Module().IsLoaded() && dlg_->Task().Module().DLBT_Shutdown) {
      dlg_->Task().Module().DLBT_Shutdown();
    }
  }

  std::string Files(const std::string& name) { return (sandbox_.Files() / name).string(); }
  void SetPageValue(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(server_.Set(section, key, value)) << section;
  }
  void Script(const std::string& text) { std::ofstream(Files("script")) << text; }
  std::string Log() { return ReadFile(Files("log")); }
  // The reports the server has, once the window's queue has sent them all.
  std::vector<std::string> EventReports() {
    if (dlg_) dlg_->EventReports().Drain(kvdl::kEventReportDrainBound);
    return server_.EventReports();
  }

  // A main window initialised from the page, its engine module the fake.
  void Open(const std::string& saveFolder, kvdl::Services services = kvdl::DefaultServices()) {
    auto backend = std::make_unique<kvdl::platform::RecordingWindowBackend>();
    backend_ = backend.get();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    dialogs_ = dialogs.get();
    dlg_ = std::make_unique<kvdl::CKVReziDazudaDlg>(kvdl::FromUtf8(saveFolder), std::move(backend),
                                                    std::move(dialogs), std::move(services));
    ASSERT_TRUE(dlg_->CreateAndInitialise());
    std::string error;
    ASSERT_TRUE(dlg_->Task().Module().Load(DLBT_FAKE_MODULE, error)) << error;
    dlg_->Torrent().UseTorrent(torrent_, sizeof torrent_ - 1);
  }
  // The getter's done report as the torrent's transfer ends: the workflow
  // loads the engine module from its place (the fake, installed there and
  // accepted), starts the engine and creates the task, as a real run does.
  void DeliverTorrent() {
    const fs::path place = sandbox_.Home() / ".local/share/VA VEVIVAZEZU/DLBT.so";
    fs::create_directories(place.parent_path());
    fs::copy_file(DLBT_FAKE_MODULE, place, fs::copy_options::overwrite_existing);
    sandbox_.SetEnv("KVDL_ENGINE_SHA256", kvdl::platform::Sha256FileHex(place.string()));
    dlg_->Torrent().AwaitTransfer();
    dlg_->Send(kvdl::WM_DOWNLOAD_NOTIFY, kvdl::kDownloadDone, 0);
  }
  void Tick() { dlg_->Send(kvdl::platform::WM_TIMER, kvdl::CKVReziDazudaDlg::TIMER_PROGRESS, 0); }
  fs::path PortFolder() { return sandbox_.Home() / ".cache/kvdl/kvdltemp"; }

  kvdl::testing::Sandbox sandbox_;
  PageServer server_;
  std::unique_ptr<kvdl::CKVReziDazudaDlg> dlg_;
  ScriptedDialogs* dialogs_ = nullptr;
  kvdl::platform::RecordingWindowBackend* backend_ = nullptr;
  const unsigned char torrent_[9] = "d4:infoe";
};
