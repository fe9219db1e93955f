#pragma once
// Opens the engine's display offscreen for the running test. On a machine that can
// make no OpenGL context the test is skipped; a display that does not start on one
// fails it. Either way the caller returns when this is false:
//     if (!TestSupport::OpenOffscreenGL(gl)) return;
#include "tests/support/engine/OffscreenGL.h"

#include <gtest/gtest.h>

namespace TestSupport {

inline bool OpenOffscreenGL(OffscreenGL& gl, const OffscreenGL::Options& options = {})
{
    if (gl.Open(options)) return true;
    if (gl.NoContext())
        [&] { GTEST_SKIP() << gl.Error(); }();
    else
        [&] { FAIL() << gl.Error(); }();
    return false;
}

}  // namespace TestSupport
