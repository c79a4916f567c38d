#pragma once
// Fonts and single-line text drawn into an Image.
#include <memory>
#include <string>

#include "platform/image.h"

namespace kvdl::platform {

struct FontImpl;

// A normal-weight font given by face name and cell height in pixels (the
// height of ascent plus descent, as the skin's layout counts it).
class Font {
 public:
  Font() = default;
  Font(const std::string& face, int cellHeight, bool italic, bool underline);
  bool Valid() const { return impl_ != nullptr; }
  const FontImpl* Impl() const { return impl_.get(); }
  // The face the font system actually chose (e.g. a metric-compatible stand-in).
  std::string ResolvedFamily() const;

 private:
  std::shared_ptr<const FontImpl> impl_;
};

enum class TextAlign { Left, Center };

// Draws `text` as one line into `box` of the image: left-aligned or centred,
// vertically centred, clipped to the box, never wrapped. Characters carry no
// special meaning ("&" is drawn as itself). The background stays as it is.
void DrawText(Image& image, const Font& font, Color colour, const std::wstring& text, const Rect& box,
              TextAlign align);

// Width in pixels of the text drawn in the font.
int TextWidth(const Font& font, const std::wstring& text);

}  // namespace kvdl::platform
