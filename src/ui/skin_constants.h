#pragma once
// Page and button states of the main window, the skin's key colours and the
// numbers of its built-in images.
#include "platform/image.h"

namespace kvdl {

// m_nPage: which buttons are on screen and react to the pointer. Only moves forward.
inline constexpr int PAGE_NONE = 0;
inline constexpr int PAGE_SETUP = 1;
inline constexpr int PAGE_STARTING = 2;
inline constexpr int PAGE_DOWNLOADING = 3;
inline constexpr int PAGE_DONE = 4;

// m_nPauseButton: face and look of the Pause/Resume button.
inline constexpr int PAUSE_NORMAL = 0;
inline constexpr int PAUSE_HOT = 1;
inline constexpr int RESUME_NORMAL = 2;
inline constexpr int RESUME_HOT = 3;

// Background pixels of this colour are cut out of the window.
inline constexpr platform::Color kShapeKey = platform::Rgb(255, 0, 0);
// Composition pixels of this colour leave the window's pixels as they are.
inline constexpr platform::Color kPresentationKey = platform::Rgb(170, 137, 85);
// The floating window's transparent colour and opacity.
inline constexpr platform::Color kLayeredKey = platform::Rgb(255, 255, 254);
inline constexpr unsigned kLayeredOpacity = 210;

// Text colours.
inline constexpr platform::Color kTextColour = platform::Rgb(255, 255, 253);
inline constexpr platform::Color kCheckingColour = platform::Rgb(255, 255, 254);
inline constexpr platform::Color kLinkColour = platform::Rgb(255, 196, 0);
inline constexpr platform::Color kProgressColour = platform::Rgb(255, 255, 10);
inline constexpr platform::Color kPausedColour = platform::Rgb(255, 215, 10);

// Built-in images.
inline constexpr int IDB_BACKGROUND = 146;
inline constexpr int IDB_PROGRESS_FRAME = 145;
inline constexpr int IDB_PROGRESS_FILL = 144;
inline constexpr int IDB_BANNER = 135;
inline constexpr int IDB_BROWSE = 147;
inline constexpr int IDB_BROWSE_HOT = 149;
inline constexpr int IDB_CANCEL = 150;
inline constexpr int IDB_CANCEL_HOT = 143;
inline constexpr int IDB_NEXT = 137;
inline constexpr int IDB_NEXT_HOT = 160;
inline constexpr int IDB_STOP = 154;
inline constexpr int IDB_STOP_HOT = 136;
inline constexpr int IDB_PAUSE = 159;
inline constexpr int IDB_PAUSE_HOT = 158;
inline constexpr int IDB_RESUME = 157;
inline constexpr int IDB_RESUME_HOT = 156;
inline constexpr int IDB_MINIMIZE = 153;
inline constexpr int IDB_MINIMIZE_HOT = 138;
inline constexpr int IDB_CLOSE = 142;
inline constexpr int IDB_CLOSE_HOT = 141;
inline constexpr int IDB_STRIP = 148;
inline constexpr int IDB_FLOAT_BACK = 152;
inline constexpr int IDB_FLOAT_FILL = 139;
inline constexpr int IDI_APP = 128;
inline constexpr int IDC_LINK = 154;

}  // namespace kvdl
