/*
 * Draws and measures single lines of text with Pango on cairo, straight into an image's own
 * pixels. A font is built once: its description is sized so that ascent plus descent fill the
 * requested cell height, using metrics from a per-thread context. Drawing and measuring then build
 * their layout through the same helper with that context's rendering options, so a measured width
 * agrees with what is drawn. An invalid font draws nothing and measures 0.
 */
#include "platform/text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include "util/text.h"

namespace kvdl::platform {

// Owns desc and frees it once, so it is held through a shared_ptr; a member-wise copy would free
// the same description twice.
struct FontImpl {
  PangoFontDescription* desc = nullptr;
  bool underline = false;
  ~FontImpl() {
    if (desc) pango_font_description_free(desc);
  }
};

namespace {

PangoContext* SharedContext() {
  // One context per thread: Pango's font maps are not shared between threads.
  thread_local PangoContext* context = [] {
    PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    // Rounds font metrics to whole pixels, which both the cell height calculation and the layouts
    // then see.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    return ctx;
  }();
  return context;
}

// Pango sizes fonts by the em square; the layout counts cell heights.
int EmSizeForCellHeight(PangoFontDescription* desc, int cellHeight) {
  pango_font_description_set_absolute_size(desc, cellHeight * PANGO_SCALE);
  PangoFontMetrics* metrics = pango_context_get_metrics(SharedContext(), desc, nullptr);
  const int cell = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
  pango_font_metrics_unref(metrics);
  if (cell <= 0) return cellHeight * PANGO_SCALE;
  // Scales the trial size by wanted over measured height, both in Pango units. For a 20 pixel cell
  // whose trial font measures 24 pixels: 20480 * 20480 / 24576 = 17066, about 16.7 pixels. The
  // product passes the int range from a cell height of 46 on, hence long long. The trial size
  // stays in desc until the caller sets the result.
  return static_cast<int>(static_cast<long long>(cellHeight) * PANGO_SCALE * cellHeight * PANGO_SCALE / cell);
}

// The caller owns the returned layout and must unref it.
PangoLayout* MakeLayout(cairo_t* cr, const FontImpl& font, const std::wstring& text) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // A layout made from cr starts with the target surface's options; replacing them keeps hinting
  // and antialiasing the same as when the font was sized.
  pango_cairo_context_set_font_options(pango_layout_get_context(layout),
                                       pango_cairo_context_get_font_options(SharedContext()));
  pango_layout_set_font_description(layout, font.desc);
  // Line breaks in the text show as a glyph instead of starting a new line, and width -1 turns
  // wrapping off, so the result stays one line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_width(layout, -1);
  const std::string utf8 = kvdl::ToUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  if (font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  return layout;
}

}  // namespace

Font::Font(const std::string& face, int cellHeight, bool italic, bool underline) {
  auto impl = std::make_shared<FontImpl>();
  impl->desc = pango_font_description_new();
  pango_font_description_set_family(impl->desc, face.c_str());
  pango_font_description_set_weight(impl->desc, PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(impl->desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // Family, weight and style must be set before this, because the measured metrics depend on them.
  pango_font_description_set_absolute_size(impl->desc, EmSizeForCellHeight(impl->desc, cellHeight));
  impl->underline = underline;
  impl_ = std::move(impl);
}

// The family actually loaded for this description, which differs from the requested face when the
// system substitutes another. Empty when no font could be loaded.
std::string Font::ResolvedFamily() const {
  if (!impl_) return {};
  PangoFont* font = pango_context_load_font(SharedContext(), impl_->desc);
  if (!font) return {};
  PangoFontDescription* actual = pango_font_describe(font);
  // The name belongs to the description, so it is copied before that is freed.
  std::string family = pango_font_description_get_family(actual) ? pango_font_description_get_family(actual) : "";
  pango_font_description_free(actual);
  g_object_unref(font);
  return family;
}

void DrawText(Image& image, const Font& font, Color colour, const std::wstring& text, const Rect& box,
              TextAlign align) {
  if (!font.Valid() || image.Empty() || box.Width() <= 0 || box.Height() <= 0) return;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(image.Data()), CAIRO_FORMAT_RGB24, image.Width(), image.Height(),
      image.Stride());
  cairo_t* cr = cairo_create(surface);
  cairo_rectangle(cr, box.left, box.top, box.Width(), box.Height());
  cairo_clip(cr);

  PangoLayout* layout = MakeLayout(cr, *font.Impl(), text);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  // Subtracting the logical origin puts the text's logical left edge exactly on the box edge.
  int x = box.left - logical.x;
  // A 60 pixel text in a 100 pixel box at left 10 starts at 30; a 140 pixel text starts at -10 and
  // the clip cuts both ends equally.
  if (align == TextAlign::Center) x += (box.Width() - logical.width) / 2;
  const int y = box.top + (box.Height() - logical.height) / 2 - logical.y;
  cairo_move_to(cr, x, y);
  cairo_set_source_rgb(cr, RedOf(colour) / 255.0, GreenOf(colour) / 255.0, BlueOf(colour) / 255.0);
  pango_cairo_show_layout(cr, layout);

  g_object_unref(layout);
  cairo_destroy(cr);
  // Pending drawing must reach the image's memory before NormalizeArea works on the same pixels.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  image.NormalizeArea(box);
}

int TextWidth(const Font& font, const std::wstring& text) {
  if (!font.Valid()) return 0;
  // Nothing is drawn here; the one-pixel surface exists because a layout needs a cairo context.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = MakeLayout(cr, *font.Impl(), text);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return logical.width;
}

}  // namespace kvdl::platform
