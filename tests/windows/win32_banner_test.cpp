// The banner's web view on Windows under Wine: the system's web browser
// control is made and placed in the window, and goes to web pages only.
// Wine has no web engine here (its mshtml is left out, see scripts/wine-run),
// so nothing renders: what a page looks like in the control is for a real
// Windows to show.
#include <gtest/gtest.h>

#include <string>

#include "platform/main_loop.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "platform/windows/win32.h"
#include "raw_http_server.h"

namespace {

using kvdl::platform::Rect;

const char kPage[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 27\r\nConnection: close\r\n\r\n"
    "<html><body>sky</body></html>";

TEST(Win32Banner, TheControlIsMadeInTheWindowAndGoesToWebPagesOnly) {
  ASSERT_TRUE(kvdl::platform::InitWindowing());
  kvdl::platform::Window window;
  ASSERT_TRUE(window.Create(L"banner probe", 40, 40, 300, 200));
  window.Show(true);
  RawHttpServer server(kPage, RawHttpServer::After::kClose);

  std::unique_ptr<kvdl::platform::WebView> view = kvdl::platform::MakeSystemWebView();
  ASSERT_TRUE(view) << "the web browser control was not made";
  const Rect place{20, 30, 220, 130};
  window.PlaceChildView(*view, place);
  HWND host = static_cast<HWND>(view->NativeWidget());
  EXPECT_EQ(GetParent(host), static_cast<HWND>(window.Backend().NativeHandle()));
  RECT area;
  GetWindowRect(host, &area);
  EXPECT_EQ(area.right - area.left, place.Width());
  EXPECT_EQ(area.bottom - area.top, place.Height());

  // What the window presents later leaves the control's area to the control.
  const kvdl::platform::Color skin = kvdl::platform::Rgb(10, 200, 30);
  window.Present(kvdl::platform::Image(300, 200, skin));
  const auto screenPixel = [](int x, int y) {
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return kvdl::platform::Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
  };
  kvdl::platform::PumpMessagesUntil([&] { return screenPixel(40 + 5, 40 + 5) == skin; }, 5000);
  EXPECT_EQ(screenPixel(40 + 5, 40 + 5), skin);
  EXPECT_NE(screenPixel(40 + place.left + 5, 40 + place.top + 5), skin) << "the skin was drawn over the control";

  // A local file is refused where the control is about to go there; the
  // web page after it is fetched.
  testing::internal::CaptureStderr();
  view->Load("file:///C:/windows/win.ini");
  view->Load(server.Url("/banner.html"));
  kvdl::platform::PumpMessagesUntil([&] { return server.RequestCount() > 0; }, 20000);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(server.RequestCount(), 1);
  EXPECT_EQ(server.LastRequest().rfind("GET /banner.html HTTP/1.1\r\n", 0), 0u) << server.LastRequest();
  // (Wine hands the control the file's path, Windows the file: address.)
  EXPECT_NE(log.find("banner: not going to "), std::string::npos) << log;
  EXPECT_NE(log.find("win.ini: not a web address"), std::string::npos) << log;

  window.RemoveChildView(*view);
  view.reset();
}

}  // namespace
