// Text through GDI: DrawTextW into a DIB section that holds the box's pixels
// of our image, so the text is blended over what the skin drew there.
#include "platform/text.h"

#include <algorithm>
#include <cstring>

#include "platform/windows/system_image.h"
#include "platform/windows/win32.h"
#include "util/text.h"

namespace kvdl::platform {

struct FontImpl {
  HFONT font = nullptr;
  ~FontImpl() {
    if (font) DeleteObject(font);
  }
};

namespace {

// One memory DC per thread, as GDI objects are best not shared between threads.
HDC SharedDc() {
  thread_local struct Dc {
    HDC dc = CreateCompatibleDC(nullptr);
    ~Dc() { DeleteDC(dc); }
  } shared;
  return shared.dc;
}

// The text's extent in the font: DT_CALCRECT measures without drawing.
SIZE Extent(HDC dc, const std::wstring& text, UINT format) {
  RECT r{0, 0, 0, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
  return {r.right - r.left, r.bottom - r.top};
}

constexpr UINT kSingleLine = DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS;

}  // namespace

Font::Font(const std::string& face, int cellHeight, bool italic, bool underline) {
  LOGFONTW desc{};
  // A positive height asks for the cell height (ascent plus descent).
  desc.lfHeight = cellHeight;
  desc.lfWeight = FW_NORMAL;
  desc.lfItalic = italic ? TRUE : FALSE;
  desc.lfUnderline = underline ? TRUE : FALSE;
  desc.lfCharSet = DEFAULT_CHARSET;
  desc.lfOutPrecision = OUT_TT_PRECIS;
  // Grey anti-aliasing, as on Linux: colour fringes would not survive on other skins.
  desc.lfQuality = ANTIALIASED_QUALITY;
  const std::wstring name = kvdl::FromUtf8(face);
  std::wcsncpy(desc.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&desc);
  if (!font) return;
  auto impl = std::make_shared<FontImpl>();
  impl->font = font;
  impl_ = std::move(impl);
}

std::string Font::ResolvedFamily() const {
  if (!impl_) return {};
  HDC dc = SharedDc();
  HGDIOBJ old = SelectObject(dc, impl_->font);
  wchar_t face[LF_FACESIZE] = {};
  const int length = GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  return length > 0 ? kvdl::ToUtf8(face) : std::string();
}

void DrawText(Image& image, const Font& font, Color colour, const std::wstring& text, const Rect& box,
              TextAlign align) {
  if (!font.Valid() || image.Empty() || box.Width() <= 0 || box.Height() <= 0) return;
  // The part of the box inside the image; the text keeps its place in the whole box.
  const Rect area{std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, image.Width()),
                  std::min(box.bottom, image.Height())};
  if (area.Width() <= 0 || area.Height() <= 0) return;

  std::uint32_t* pixels = nullptr;
  HBITMAP bitmap = DibSectionFromImage(CropImage(image, area.left, area.top, area.Width(), area.Height()), &pixels);
  if (!bitmap) return;

  HDC dc = SharedDc();
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, font.Impl()->font);
  SetBkMode(dc, TRANSPARENT);
  // Our pixels are 0x00RRGGBB, the DIB's are BGRA in memory: the same layout.
  SetTextColor(dc, RGB(RedOf(colour), GreenOf(colour), BlueOf(colour)));
  // Placed as on Linux: the line's cell centred in the box, left-aligned or
  // centred across it, clipped to it.
  const SIZE extent = Extent(dc, text, kSingleLine);
  int x = box.left;
  if (align == TextAlign::Center) x += (box.Width() - extent.cx) / 2;
  const int y = box.top + (box.Height() - extent.cy) / 2;
  RECT target{x - area.left, y - area.top, x - area.left + extent.cx, y - area.top + extent.cy};
  HRGN clip = CreateRectRgn(box.left - area.left, box.top - area.top, box.right - area.left, box.bottom - area.top);
  SelectClipRgn(dc, clip);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &target, kSingleLine | DT_NOCLIP);
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
  GdiFlush();
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);

  Image drawn(area.Width(), area.Height());
  std::memcpy(drawn.Data(), pixels, static_cast<size_t>(drawn.Stride()) * drawn.Height());
  DeleteObject(bitmap);
  CopyImage(image, area.left, area.top, area.Width(), area.Height(), drawn, 0, 0);
  image.NormalizeArea(box);
}

int TextWidth(const Font& font, const std::wstring& text) {
  if (!font.Valid()) return 0;
  HDC dc = SharedDc();
  HGDIOBJ old = SelectObject(dc, font.Impl()->font);
  const SIZE extent = Extent(dc, text, kSingleLine);
  SelectObject(dc, old);
  return extent.cx;
}

}  // namespace kvdl::platform
