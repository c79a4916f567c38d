// Text drawing (DrawTextW into our Image) is not built for Windows yet: no
// font is valid and nothing is drawn.
#include "platform/text.h"

namespace kvdl::platform {

struct FontImpl {};

Font::Font(const std::string&, int, bool, bool) {}

std::string Font::ResolvedFamily() const { return {}; }

void DrawText(Image&, const Font&, Color, const std::wstring&, const Rect&, TextAlign) {}

int TextWidth(const Font&, const std::wstring&) { return 0; }

}  // namespace kvdl::platform
