#include "app/window_placement.h"

namespace kvdl {

WindowPlacement PlaceMainWindow(int screenWidth, int screenHeight, int configuredWidth,
                                int configuredHeight) {
  // Signed division truncating toward zero, also for screens smaller than the template.
  return WindowPlacement{(screenWidth - kTemplateWidth) / 2, (screenHeight - kTemplateHeight) / 2,
                         configuredWidth, configuredHeight};
}

}  // namespace kvdl
