// Shows the skin placed by a configuration document in a real window, so a
// layout can be tried before deployment.
//
//   skin-viewer CONFIG [--at X,Y] [--folder TEXT] [--progress P] [--page download]
//               [--dump-composition FILE.ppm]
//
// Next switches to the download page at the given progress; Pause/Resume
// toggles; Close or Escape quits; dragging elsewhere moves the window.
// With --dump-composition the off-screen composition is written (as a binary
// PPM) whenever the page changes, for comparing against screenshots.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "config/downloader_setting.h"
#include "ui/skinned_window.h"
#include "ui/status_lines.h"
#include "util/text.h"

namespace {

// Settings from the command line. While `placed` is false, x and y hold no position yet and main
// fills them in to centre the window.
struct Options {
  std::string config;
  bool placed = false;
  int x = 0, y = 0;
  std::wstring folder;
  float progress = 42.5f;
  bool downloadPage = false;
  std::string dump;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, without its value, matches none of the branches below and ends in the
    // usage error.
    const bool hasValue = i + 1 < argc;
    if (arg == "--at" && hasValue) {
      // Both numbers must be read: "100,50" gives 2 and is accepted, "100" gives 1 and is refused.
      o.placed = std::sscanf(argv[++i], "%d,%d", &o.x, &o.y) == 2;
      if (!o.placed) return false;
    } else if (arg == "--folder" && hasValue) {
      o.folder = kvdl::FromUtf8(argv[++i]);
    } else if (arg == "--progress" && hasValue) {
      o.progress = std::strtof(argv[++i], nullptr);
    } else if (arg == "--page" && hasValue) {
      o.downloadPage = std::string(argv[++i]) == "download";
    } else if (arg == "--dump-composition" && hasValue) {
      o.dump = argv[++i];
    } else if (o.config.empty() && arg.rfind("--", 0) != 0) {
      // Only the first argument without a leading "--" lands here; a second one finds config
      // already set and is refused.
      o.config = arg;
    } else {
      return false;
    }
  }
  return !o.config.empty();
}

class SkinViewer : public kvdl::SkinnedWindow {
 public:
  explicit SkinViewer(const Options& options) : options_(options) {}

  // Reached from --page download at startup and from a click on Next. The page is drawn first,
  // then the client name and status text go over its background, and the dump comes last so that
  // it follows all the drawing.
  void ShowDownloadPage() {
    DrawDownloadPage();
    DrawTextBox(m_bmBackground, m_fontText, kvdl::kTextColour, m_pConfig->clientname.clientname, m_rcClientDl);
    SetPage(kvdl::PAGE_DOWNLOADING);
    m_fProgress = options_.progress;
    DrawProgressFill(m_bmProgressFill, m_rcProgressFill);
    // A made-up 4.5 GB download at 3.2 MB/s.
    const std::uint64_t total = 4831838208ull;
    // At the default 42.5 percent this gives 2053531238 bytes, the fraction cut off. The total
    // exceeds 32 bits, hence the 64-bit types.
    const auto done = static_cast<std::uint64_t>(static_cast<double>(total) * m_fProgress / 100.0);
    // The units are binary: the total is 4.5 * 1024^3, and 3355443 is 3.2 * 1024^2 rounded down.
    const std::wstring line = kvdl::DownloadingStatusLine(done, total, m_fProgress, 3355443);
    DrawTextBox(m_bmBackground, m_fontStatus, kvdl::kProgressColour, line, m_rcDlStatus);
    Dump();
  }

  void Dump() const {
    if (options_.dump.empty() || !m_pCompositionBitmap) return;
    const kvdl::platform::Image& img = *m_pCompositionBitmap;
    // The image is written under a temporary name and renamed when complete, so a program watching
    // the target name does not meet a half-written picture. The inner block closes the stream,
    // flushing it, before the rename.
    const std::string temp = options_.dump + ".part";
    {
      std::ofstream out(temp, std::ios::binary);
      // After this text header come three bytes per pixel, row by row from the top, with no
      // padding.
      out << "P6\n" << img.Width() << " " << img.Height() << "\n255\n";
      for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
          const kvdl::platform::Color c = img.Pixel(x, y);
          const char rgb[3] = {static_cast<char>(kvdl::platform::RedOf(c)), static_cast<char>(kvdl::platform::GreenOf(c)),
                               static_cast<char>(kvdl::platform::BlueOf(c))};
          out.write(rgb, 3);
        }
    }
    std::rename(temp.c_str(), options_.dump.c_str());
  }

 protected:
  // Only left clicks and Escape are taken over here; everything else goes on to the base class.
  kvdl::platform::LRESULT HandleMessage(unsigned msg, kvdl::platform::WPARAM wParam, kvdl::platform::LPARAM lParam) override {
    if (msg == kvdl::platform::WM_LBUTTONDOWN) {
      OnClick(kvdl::platform::PointXFromLParam(lParam), kvdl::platform::PointYFromLParam(lParam));
      return 0;
    }
    if (msg == kvdl::platform::WM_KEYDOWN && wParam == kvdl::platform::VK_ESCAPE) {
      Post(kvdl::platform::WM_CLOSE, 0, 0);
      return 0;
    }
    return kvdl::SkinnedWindow::HandleMessage(msg, wParam, lParam);
  }

 private:
  // The rectangles are tested along with the current page, since Next and Pause/Resume count only
  // on their own pages. A click where Next was, once the download page is up, therefore starts a
  // drag unless another button covers that spot. A click on Minimize does nothing here and is
  // merely kept from dragging the window.
  void OnClick(int x, int y) {
    if (m_rcClose.Contains(x, y)) {
      Post(kvdl::platform::WM_CLOSE, 0, 0);
    } else if (m_nPage == kvdl::PAGE_SETUP && m_rcNext.Contains(x, y)) {
      ShowDownloadPage();
    } else if (m_nPage == kvdl::PAGE_DOWNLOADING && m_rcPauseResume.Contains(x, y)) {
      // The button shows the action it offers, so a Resume picture means paused, and the click
      // brings Pause back. Just the button changes; progress and status text stay as drawn.
      const bool paused = m_nPauseButton == kvdl::RESUME_NORMAL || m_nPauseButton == kvdl::RESUME_HOT;
      DrawElement(paused ? m_bmPauseHot : m_bmResumeHot, m_rcPauseResume);
      m_nPauseButton = paused ? kvdl::PAUSE_NORMAL : kvdl::RESUME_NORMAL;
    } else if (!m_rcMinimize.Contains(x, y)) {
      BeginMoveDrag();
    }
  }

  // A reference, not a copy: the Options object must outlive the viewer, as it does in main.
  const Options& options_;
};

}  // namespace

// Returns 2 for a bad command line, 1 when the file, display or window cannot be had, and 0 after
// a normal run.
int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: skin-viewer CONFIG [--at X,Y] [--folder TEXT] [--progress P] [--page download]"
                 " [--dump-composition FILE.ppm]\n";
    return 2;
  }
  std::ifstream in(options.config, std::ios::binary);
  if (!in) {
    std::cerr << "skin-viewer: cannot read " << options.config << "\n";
    return 1;
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!kvdl::platform::InitWindowing()) {
    std::cerr << "skin-viewer: no display\n";
    return 1;
  }

  kvdl::DownLoaderSetting setting;
  std::unique_ptr<kvdl::DownloaderConfig> config = setting.ParseConfig(kvdl::WidenBytes(bytes.str()));
  SkinViewer viewer(options);
  // The viewer gets a plain pointer while `config` keeps ownership; being declared earlier,
  // `config` is destroyed after the viewer.
  viewer.m_pConfig = config.get();
  viewer.m_strCommandLine = options.folder;
  const int width = kvdl::LenientInt32(config->downloadersize.width);
  const int height = kvdl::LenientInt32(config->downloadersize.height);
  // Centres the window: a 600 pixel wide skin on a 1920 pixel screen starts at x = 660.
  if (!options.placed) {
    const kvdl::platform::Point screen = viewer.ScreenSize();
    options.x = (screen.x - width) / 2;
    options.y = (screen.y - height) / 2;
  }
  if (!viewer.Create(L"Skin viewer - " + config->applicationName.name, options.x, options.y, width, height)) {
    std::cerr << "skin-viewer: cannot create the window\n";
    return 1;
  }
  viewer.SetIcon(kvdl::platform::LoadIconResource(kvdl::IDI_APP));
  viewer.SetUpSkin();
  viewer.ComposeWindow();
  if (options.downloadPage) viewer.ShowDownloadPage();
  // Records the starting page, whichever it is; later dumps come from ShowDownloadPage when Next
  // is clicked.
  viewer.Dump();
  viewer.RunModal();
  return 0;
}
