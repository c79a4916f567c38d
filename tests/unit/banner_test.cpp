// The banner as the main window sets it up: placed and loaded only when the
// page says exactly "yes", only after the window's first paint, and loaded a
// second time after the first load only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "config_page_edit.h"
#include "platform/message_queue.h"
#include "platform/recording_window_backend.h"
#include "platform/web_view.h"
#include "sandbox.h"
#include "util/text.h"

namespace {

// Keeps the loads asked for; the test finishes them.
class RecordingWebView : public kvdl::platform::WebView {
 public:
  explicit RecordingWebView(std::vector<std::string>& loads) : loads_(loads) {}
  void* NativeWidget() const override { return nullptr; }
  void Load(const std::string& url) override { loads_.push_back(url); }
  void SetLoadFinishedHandler(std::function<void()> handler) override { finished_ = std::move(handler); }
  void FinishLoad() {
    if (finished_) finished_();
  }

 private:
  std::vector<std::string>& loads_;
  std::function<void()> finished_;
};

std::string SamplePage() {
  std::ifstream in(KVDL_FIXTURES_DIR "/sample-config.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BannerSetUp : public testing::Test {
 protected:
  // Starts the main window on the sample page with IfUseBanner.bool = `use`.
  void Start(const std::wstring& use, const std::string& navUrl = "http://127.0.0.1:1/banner.html") {
    ASSERT_TRUE(sandbox_.Ready());
    std::string text = SamplePage();
    ASSERT_TRUE(kvdl::testing::SetPageValue(text, "IfUseBanner", "bool", kvdl::ToUtf8(use)));
    ASSERT_TRUE(kvdl::testing::SetPageValue(text, "bannerPos", "posx", "53"));
    ASSERT_TRUE(kvdl::testing::SetPageValue(text, "navUrl", "url", navUrl));
    const std::wstring page = kvdl::FromUtf8(text);
    kvdl::Services services = kvdl::DefaultServices();
    services.fetchPage = [page](const std::wstring&) { return kvdl::PageFetch{true, page, L"", 200}; };
    services.makeWebView = [this] {
      ++viewsMade_;
      auto view = std::make_unique<RecordingWebView>(loads_);
      view_ = view.get();
      return view;
    };
    auto backend = std::make_unique<kvdl::platform::RecordingWindowBackend>();
    backend_ = backend.get();
    dlg_ = std::make_unique<kvdl::CKVReziDazudaDlg>(L"/games/kv", std::move(backend), nullptr, std::move(services));
    ASSERT_TRUE(dlg_->CreateAndInitialise());
  }

  // A paint of the window, and then what it posted: until a view is made,
  // or `waitMs` when none should be.
  void Paint(int waitMs = 2000) {
    dlg_->DispatchEvent(kvdl::platform::WM_PAINT, 0, 0);
    kvdl::platform::PumpMessagesUntil([this] { return viewsMade_ > 0; }, waitMs);
  }

  kvdl::testing::Sandbox sandbox_;
  std::vector<std::string> loads_;
  int viewsMade_ = 0;
  RecordingWebView* view_ = nullptr;
  kvdl::platform::RecordingWindowBackend* backend_ = nullptr;
  std::unique_ptr<kvdl::CKVReziDazudaDlg> dlg_;
};

TEST_F(BannerSetUp, YesPlacesTheViewAtTheBannerRectangleAndLoadsThePageTwiceInAll) {
  Start(L"yes");
  // The web view (and the web engine behind it) waits for the window's first paint.
  EXPECT_EQ(viewsMade_, 0);
  EXPECT_TRUE(backend_->childViews.empty());
  ASSERT_NE(dlg_->ShownBanner(), nullptr);
  Paint();
  Paint(100);  // a second paint makes no second view
  ASSERT_EQ(viewsMade_, 1);
  ASSERT_EQ(backend_->childViews.size(), 1u);
  EXPECT_EQ(backend_->childViews[0].view, view_);
  const kvdl::platform::Rect rect = backend_->childViews[0].rect;
  EXPECT_EQ(rect.left, 53);
  EXPECT_EQ(rect.Width(), 474);  // the size of the banner area's image
  EXPECT_EQ(rect.Height(), 134);
  EXPECT_EQ(rect.left, dlg_->m_rcBanner.left);
  EXPECT_EQ(rect.top, dlg_->m_rcBanner.top);
  const std::string url = "http://127.0.0.1:1/banner.html";
  EXPECT_EQ(loads_, std::vector<std::string>{url});
  EXPECT_EQ(dlg_->ShownBanner()->m_nNavigateCompletes, 0);

  view_->FinishLoad();
  EXPECT_EQ(loads_, (std::vector<std::string>{url, url}));
  EXPECT_EQ(dlg_->ShownBanner()->m_nNavigateCompletes, 1);
  // The second load's end, and loads started by clicks in the page, change nothing.
  view_->FinishLoad();
  view_->FinishLoad();
  EXPECT_EQ(loads_.size(), 2u);
  EXPECT_EQ(dlg_->ShownBanner()->m_nNavigateCompletes, 1);

  dlg_->ReleaseBanner();
  EXPECT_EQ(dlg_->ShownBanner(), nullptr);
  EXPECT_TRUE(backend_->childViews.empty());
  EXPECT_EQ(backend_->calls.back(), "remove-child");
}

TEST_F(BannerSetUp, AnythingButExactlyYesCreatesNothing) {
  for (const std::wstring use : {L"no", L"Yes", L"YES"}) {
    SCOPED_TRACE(kvdl::ToUtf8(use));
    loads_.clear();
    viewsMade_ = 0;
    Start(use);
    Paint(100);
    EXPECT_EQ(viewsMade_, 0);
    EXPECT_TRUE(backend_->childViews.empty());
    EXPECT_TRUE(loads_.empty());
    EXPECT_EQ(dlg_->ShownBanner(), nullptr);
    dlg_.reset();
  }
}

TEST_F(BannerSetUp, AnAddressThatIsNoWebPageIsNeverLoaded) {
  for (const char* url : {"file:///etc/passwd", "None", "javascript:alert(1)", "data:text/html,<b>x</b>",
                          "FILE:///tmp/x.html", "/etc/passwd"}) {
    SCOPED_TRACE(url);
    loads_.clear();
    viewsMade_ = 0;
    Start(L"yes", url);
    Paint();
    EXPECT_EQ(viewsMade_, 1) << "the banner area still holds its (empty) view";
    EXPECT_TRUE(loads_.empty());
    dlg_.reset();
  }
}

TEST_F(BannerSetUp, ReleasedBeforeTheFirstPaintMakesNoView) {
  Start(L"yes");
  dlg_->ReleaseBanner();
  Paint(100);
  EXPECT_EQ(viewsMade_, 0);
  EXPECT_TRUE(backend_->childViews.empty());
  EXPECT_TRUE(loads_.empty());
}

}  // namespace
