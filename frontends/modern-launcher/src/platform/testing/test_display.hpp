#pragma once
// Tests that open windows run on their own X server: a private Xvfb with Mesa's software
// rasteriser, so results do not depend on the machine's display or GPU.

namespace zelvo::launcher::test_support {

// Starts the server once per test program (a no-op afterwards) and points DISPLAY at it; false
// when Xvfb cannot be started.
bool ensure_test_display();

}  // namespace zelvo::launcher::test_support
