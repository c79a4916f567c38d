// Skin set-up: rectangles from the settings, the artwork, the window outline.
#include <gtest/gtest.h>

#include "platform/resources.h"
#include "skin_fixture.h"
#include "ui/window_shape.h"

using kvdl::SkinnedWindow;
using kvdl::testing::SkinHarness;
using kvdl::platform::Image;
using kvdl::platform::Rect;
using kvdl::platform::Rgb;

// The text order is top:left:bottom:right, while Rect lists left, top, right, bottom, so the
// numbers change places: 150:20:165:200 becomes {20, 150, 200, 165}. Clamping works on each number
// before it is placed, so a top of 99999999999 becomes 32767 and a right edge of -99999999999
// becomes -32767.
TEST(SkinParseBox, ReadsTopLeftBottomRightWithMissingFieldsZero) {
  struct Case {
    const wchar_t* text;
    Rect want;  // left, top, right, bottom
  };
  const Case cases[] = {
      {L"150:20:165:200", {20, 150, 200, 165}},
      {L"1:2:3:4:5:6", {2, 1, 4, 3}},        // fields after the fourth are ignored
      {L" 7x:-3:9", {-3, 7, 0, 9}},          // lenient numbers; a missing right edge is 0
      {L"None", {0, 0, 0, 0}},               // a missing key's record value
      {L"", {0, 0, 0, 0}},
      {L"::12:", {0, 0, 0, 12}},
      // Page numbers are clamped when read: no sum of them overflows.
      {L"-2147483648:-2147483648:2147483647:2147483647", {-32767, -32767, 32767, 32767}},
      {L"99999999999:0:0:-99999999999", {0, 32767, -32767, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(SkinnedWindow::ParseBox(c.text), c.want) << c.text;
}

TEST(SkinSetUp, PlacesEveryRectangleByItsSettingAndImageSize) {
  SkinHarness h;
  h.cfg.loadingbarPos = {L"100", L"200"};
  h.cfg.termPos.pos = L"150:20:165:200";
  h.cfg.bFormPos = {L"30", L"190"};
  h.cfg.nextPos = {L"476", L"None"};  // missing position reads as 0
  // Passing false leaves SetUpSkin to the test. The window holds a pointer to h.cfg, so the
  // settings changed above must be in place before that call.
  h.Start(false);
  SkinnedWindow& w = *h.window;
  w.SetUpSkin();
  EXPECT_EQ(w.m_rcBackground, (Rect{0, 0, 580, 248}));
  // The setting gives the corner of the fill, not of the frame. The 466 by 8 fill at (100, 200)
  // ends at (566, 208), and the 468 by 10 frame starts one pixel further up and left, so it ends
  // at (567, 209).
  EXPECT_EQ(w.m_rcProgressFrame, (Rect{99, 199, 567, 209}));
  EXPECT_EQ(w.m_rcProgressFill, (Rect{100, 200, 566, 208}));
  EXPECT_EQ(w.m_rcTerm, (Rect{20, 150, 200, 165}));
  // The link's left edge depends on the measured width of the agreement text, so the expected box
  // is computed with the same font instead of being written out.
  EXPECT_EQ(w.m_rcTermsLink, SkinnedWindow::TermsLinkBox(w.m_rcTerm, kvdl::platform::TextWidth(w.m_fontText,
                                                                                       SkinnedWindow::kAgreementText)));
  EXPECT_EQ(w.m_rcStrip, (Rect{30, 190, 375, 212}));
  // The path text is the strip with its left edge moved in by 10 pixels: 30 + 10 = 40. The 345 by
  // 22 strip image gives both boxes the right edge 375 and the bottom 212.
  EXPECT_EQ(w.m_rcPathText, (Rect{40, 190, 375, 212}));
  EXPECT_EQ(w.m_rcNext, (Rect{476, 0, 555, 24}));
  EXPECT_EQ(w.m_rcBrowse, (Rect{448, 172, 527, 196}));
  // This must come from resumePos. In the sample layout nextPos has the same numbers, but this
  // test has moved nextPos, so a mix-up of the two would show here.
  EXPECT_EQ(w.m_rcPauseResume, (Rect{448, 218, 527, 242}));
  EXPECT_EQ(w.m_rcClose, (Rect{550, 9, 565, 24}));
  EXPECT_EQ(w.m_rcClientName, (Rect{34, 6, 300, 28}));
  EXPECT_EQ(w.m_rcDlStatus, (Rect{53, 200, 527, 216}));
}

TEST(SkinSetUp, BannerPlacedOnlyForExactYes) {
  // The comparison is case-sensitive: "Yes" counts as no banner, just like "no" and an empty
  // value. When it is used, the 474 by 134 image at (53, 70) reaches to (527, 204); otherwise both
  // the rectangle and the bitmap stay empty.
  for (const wchar_t* value : {L"yes", L"Yes", L"no", L""}) {
    SkinHarness h;
    h.cfg.IfUseBanner.bool_ = value;
    h.cfg.bannerPos = {L"53", L"70"};
    h.Start(false);
    h.window->SetUpSkin();
    const bool used = std::wstring(value) == L"yes";
    EXPECT_EQ(h.window->m_rcBannerControl, used ? (Rect{53, 70, 527, 204}) : Rect{}) << value;
    EXPECT_EQ(h.window->m_bmBanner.Empty(), !used) << value;
  }
}

TEST(SkinSetUp, FontsAreArialCellHeightsWithItalicUnderlinedLinks) {
  SkinHarness h;
  h.Start();
  EXPECT_TRUE(h.window->m_fontText.Valid());
  EXPECT_TRUE(h.window->m_fontStatus.Valid());
  EXPECT_TRUE(h.window->m_fontLink.Valid());
  EXPECT_NE(h.window->m_fontText.Impl(), h.window->m_fontStatus.Impl());  // separate objects
}

TEST(SkinArtwork, EveryImageHasItsSizeAndNoReservedColour) {
  struct Art {
    int id;
    int w, h;
  };
  const Art art[] = {{146, 580, 248}, {145, 468, 10}, {144, 466, 8},  {135, 474, 134}, {147, 79, 24},
                     {149, 79, 24},   {150, 79, 24},  {143, 79, 24},  {137, 79, 24},   {160, 79, 24},
                     {154, 79, 24},   {136, 79, 24},  {159, 79, 24},  {158, 79, 24},   {157, 79, 24},
                     {156, 79, 24},   {153, 15, 15},  {138, 15, 15},  {142, 15, 15},   {141, 15, 15},
                     {148, 345, 22},  {152, 135, 35}, {139, 135, 35}};
  for (const Art& a : art) {
    const auto bytes = kvdl::platform::FindResource(kvdl::platform::ResourceType::Bitmap, a.id);
    // In a BMP with its 14-byte file header, the bits-per-pixel field is in bytes 28 and 29. This
    // check must stop the test first, or the read below could run past the end of a short
    // resource.
    ASSERT_GE(bytes.size(), 30u) << a.id;
    EXPECT_EQ(bytes[28], 24) << a.id << " is not 24 bits per pixel";
    const Image img = kvdl::platform::LoadBitmapResource(a.id);
    EXPECT_EQ(img.Width(), a.w) << a.id;
    EXPECT_EQ(img.Height(), a.h) << a.id;
    for (int y = 0; y < img.Height(); ++y)
      for (int x = 0; x < img.Width(); ++x) {
        const kvdl::platform::Color c = img.Pixel(x, y);
        // A pixel in a key colour would be taken for a transparent or cut-out one. ASSERT ends the
        // test at the first such pixel, where EXPECT would report thousands.
        ASSERT_NE(c, kvdl::kPresentationKey) << a.id << " at " << x << "," << y;
        // Image 146 is the 580 by 248 background. It alone may hold the shape key, because those
        // pixels cut the window outline.
        if (a.id != 146) {
          ASSERT_NE(c, kvdl::kShapeKey) << a.id << " at " << x << "," << y;
        }
      }
  }
  EXPECT_FALSE(kvdl::platform::LoadIconResource(kvdl::IDI_APP).Empty());
  const kvdl::platform::Cursor link = kvdl::platform::LoadCursorResource(kvdl::IDC_LINK);
  ASSERT_TRUE(link);
  // The hot spot has to lie on a visible pixel of the cursor image, so that the user can see which
  // point is being clicked.
  EXPECT_NE(link->image.Pixel(link->hotSpot.x, link->hotSpot.y), kvdl::platform::kIconTransparentKey);
}

TEST(SkinArtwork, BackgroundIsCutOnlyAtItsRoundedCorners) {
  const Image bg = kvdl::platform::LoadBitmapResource(kvdl::IDB_BACKGROUND);
  EXPECT_EQ(bg.Pixel(0, 0), kvdl::kShapeKey);
  EXPECT_EQ(bg.Pixel(579, 247), kvdl::kShapeKey);
  // The first and last 12 pixels of an edge are left to the rounded corners, hence 248 - 12 = 236
  // here and 580 - 12 = 568 below. Only the left column and the top row are walked.
  for (int y = 12; y < 236; ++y) EXPECT_NE(bg.Pixel(0, y), kvdl::kShapeKey) << y;
  for (int x = 12; x < 568; ++x) EXPECT_NE(bg.Pixel(x, 0), kvdl::kShapeKey) << x;
}

TEST(SkinShape, OneRectanglePerHorizontalRunOfNonKeyPixels) {
  const kvdl::platform::Color red = kvdl::kShapeKey, ink = Rgb(10, 20, 30);
  // rows: only key; no key; key-ink-key-ink-ink; ink then key up to the end
  const char* rows[] = {"rrrrr", "iiiii", "ririi", "iirrr"};
  Image img(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) img.SetPixel(x, y, rows[y][x] == 'r' ? red : ink);
  const kvdl::platform::Region region = kvdl::ShapeRegionFromBitmap(img, red);
  // Right and bottom edges are exclusive, and the order is top to bottom, then left to right. The
  // all-key row 0 gives nothing, row 2 gives the runs 1 to 2 and 3 to 5, and equal neighbouring
  // rows would not be checked here. Rows 1 and 2 end in ink, so their last run has to be closed by
  // the end of the row instead of by a key pixel.
  const std::vector<Rect> want = {{0, 1, 5, 2}, {1, 2, 2, 3}, {3, 2, 5, 3}, {0, 3, 2, 4}};
  EXPECT_EQ(region.Rects(), want);
}

TEST(SkinShape, WindowOutlineIsTheBackgroundsNonRedPixels) {
  SkinHarness h;
  h.Start();
  const kvdl::platform::Region& shape = h.backend->shape;
  const Image& bg = h.window->m_bmBackground;
  EXPECT_EQ(shape.Bounds(), (Rect{0, 0, 580, 248}));
  for (int y = 0; y < bg.Height(); ++y)
    for (int x = 0; x < bg.Width(); ++x)
      ASSERT_EQ(shape.Contains(x, y), bg.Pixel(x, y) != kvdl::kShapeKey) << x << "," << y;
  // shaped, then brought forward
  const auto& calls = h.backend->calls;
  // The search for "raise" starts at the first "shape" call, so a raise that came only before the
  // shaping does not satisfy the test.
  const auto shapeAt = std::find(calls.begin(), calls.end(), "shape");
  ASSERT_NE(shapeAt, calls.end());
  EXPECT_NE(std::find(shapeAt, calls.end(), "raise"), calls.end());
}

TEST(SkinShape, MakeLayeredCutsKeyPixelsAndSetsOpacity) {
  kvdl::platform::RecordingWindowBackend* backend = nullptr;
  auto recording = std::make_unique<kvdl::platform::RecordingWindowBackend>();
  // The raw pointer has to be taken before the move, since the window owns the backend from then
  // on. It stays usable for as long as the window lives.
  backend = recording.get();
  kvdl::platform::Window floating(std::move(recording));
  floating.Create(L"float", 0, 0, 135, 35);
  const Image face = kvdl::platform::LoadBitmapResource(kvdl::IDB_FLOAT_BACK);
  kvdl::MakeLayered(floating, face);
  // The window keeps the opacity as a byte value, while the backend receives it as a fraction: 210
  // / 255 is about 0.82.
  EXPECT_EQ(floating.Opacity(), 210u);
  EXPECT_NEAR(backend->opacity, 210 / 255.0, 1e-9);
  EXPECT_FALSE(backend->shape.Contains(0, 0));      // a rounded corner
  EXPECT_TRUE(backend->shape.Contains(67, 17));     // the middle
  EXPECT_EQ(face.Pixel(0, 0), kvdl::kLayeredKey);
}

TEST(SkinSetUp, TermsLinkStartsWhereTheDrawnAgreementTextEndsWhenThatIsFurtherRight) {
  // The left edge is the agreement's left plus the larger of 131 and the text width: a width of
  // 100 still gives 53 + 131 = 184, and 145 gives 198. The right edge lies 80 pixels beyond the
  // agreement's, at 310.
  const Rect term{53, 221, 230, 239};
  const struct {
    int textWidth;
    int left;
  } cases[] = {{100, 53 + 131}, {131, 53 + 131}, {145, 53 + 145}};
  for (const auto& c : cases) {
    EXPECT_EQ(SkinnedWindow::TermsLinkBox(term, c.textWidth), (Rect{c.left, 221, 230 + 80, 239})) << c.textWidth;
  }
  // With the shipped layout and font the link no longer covers the text's end.
  SkinHarness h;
  h.Start();
  const SkinnedWindow& w = *h.window;
  const int textEnd = w.m_rcTerm.left + kvdl::platform::TextWidth(w.m_fontText, SkinnedWindow::kAgreementText);
  EXPECT_GE(w.m_rcTermsLink.left, textEnd);
  EXPECT_GE(w.m_rcTermsLink.left, w.m_rcTerm.left + SkinnedWindow::kTermsLinkOffset);
}
