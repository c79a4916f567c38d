#pragma once
// A skinned window on the recording backend, placed by a hand-filled
// settings record, for tests that need no display.
#include <memory>
#include <string>

#include "config/downloader_config.h"
#include "platform/recording_window_backend.h"
#include "ui/skinned_window.h"

namespace kvdl::testing {

// Every field at its document default, then the shipped layout.
inline DownloaderConfig SampleLayout() {
  DownloaderConfig cfg;
  ForEachConfigField(cfg, [](const wchar_t*, const wchar_t*, const wchar_t* def, std::wstring& field) {
    field = def;
  });
  cfg.downloadersize = {L"248", L"580"};
  cfg.browsePos = {L"448", L"172"};
  cfg.loadingbarPos = {L"57", L"189"};
  cfg.bannerPos = {L"53", L"32"};
  cfg.cancelPos = {L"362", L"218"};
  cfg.nextPos = {L"448", L"218"};
  cfg.stopPos = {L"362", L"218"};
  cfg.resumePos = {L"448", L"218"};
  cfg.miniPos = {L"527", L"9"};
  cfg.closePos = {L"550", L"9"};
  cfg.bFormPos = {L"97", L"173"};
  cfg.clientNamePos.pos = L"6:34:28:300";
  cfg.helpPos.pos = L"8:470:26:512";
  cfg.termPos.pos = L"221:53:239:230";
  cfg.clientDlPos.pos = L"170:53:186:527";
  cfg.dlStatusPos.pos = L"200:53:216:527";
  cfg.applicationName.name = L"Skyreach Online";
  cfg.IfUseBanner.bool_ = L"yes";
  return cfg;
}

struct SkinHarness {
  DownloaderConfig cfg = SampleLayout();
  kvdl::platform::RecordingWindowBackend* backend = nullptr;
  std::unique_ptr<SkinnedWindow> window;

  // Creates the window hidden; `compose` also runs the set-up and the first page.
  void Start(bool compose = true, const std::wstring& commandLine = L"/games/sky/") {
    auto recording = std::make_unique<kvdl::platform::RecordingWindowBackend>();
    backend = recording.get();
    window = std::make_unique<SkinnedWindow>(std::move(recording));
    window->m_pConfig = &cfg;
    window->m_strCommandLine = commandLine;
    window->Create(L"Skin test", 100, 100, 580, 248);
    if (compose) {
      window->SetUpSkin();
      window->ComposeWindow();
    }
  }
};

inline bool ShowsImageAt(const kvdl::platform::Image& surface, const kvdl::platform::Image& image, const kvdl::platform::Rect& at) {
  return kvdl::platform::CropImage(surface, at.left, at.top, image.Width(), image.Height()) == image;
}

}  // namespace kvdl::testing
