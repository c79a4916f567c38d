#pragma once
// Where the main window goes: centred as if it had the dialog template's
// size, then sized to the configured size (so a configured size that differs
// from the template leaves the window off centre).

namespace kvdl {

// The dialog template is 320 x 200 dialog units; with base units 6 x 13
// that is 480 x 325 pixels.
inline constexpr int kTemplateWidth = 480;
inline constexpr int kTemplateHeight = 325;

struct WindowPlacement {
  int left, top, width, height;
};

WindowPlacement PlaceMainWindow(int screenWidth, int screenHeight, int configuredWidth,
                                int configuredHeight);

}  // namespace kvdl
