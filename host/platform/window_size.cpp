#include "host/platform/window.h"

namespace nw::host::platform {

ScreenSize firstWindowSize(ScreenSize screen) {
  // Whole pixels by dropping the fraction; computed in integers so 0.82 x 1920 is exactly 1574.
  ScreenSize out{screen.width * 82 / 100, screen.height * 85 / 100};
  if (out.width < 1100) out.width = 1100;
  if (out.height < 720) out.height = 720;
  return out;
}

}  // namespace nw::host::platform
