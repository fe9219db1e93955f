#pragma once
// The engine's display on OpenGL offscreen (SDL's offscreen video driver; Mesa's
// software rasteriser in CI), for a test or a benchmark: SDL's video, a settings file
// of its own, and a PCDisplay that opens its window and context and is the engine's
// display (g_Display) while it is open. Tests open it through OpenOffscreenGL
// (tests/support/engine/OpenOffscreenGL.h), which skips a test on a machine that can
// make no OpenGL context.
#include "tests/support/SettingsFileBuilder.h"

#include <string>

class KWDisplay;
class PCDisplay;

namespace TestSupport {

class OffscreenGL {
public:
    struct Options {
        bool fixedFunction = false;  // the device reports no vertex shaders
        bool noPrograms = false;     // no OpenGL vertex programs at all
    };

    OffscreenGL() = default;
    ~OffscreenGL() { Close(); }
    OffscreenGL(const OffscreenGL&) = delete;
    OffscreenGL& operator=(const OffscreenGL&) = delete;

    // Starts SDL's video and the display (the render-state cache cleared first, the
    // device options set for the device it creates). False when it did not start:
    // Error() says what failed and NoContext() whether no OpenGL 2.1 context can be
    // made here at all.
    bool Open(const Options& options);
    bool Open() { return Open(Options()); }
    // Closes the display and SDL's video, resets the device options and the
    // render-state cache, and gives the engine back the display it had before. Does
    // nothing when nothing is open.
    void Close();

    PCDisplay* Display() const { return m_pDisplay; }
    bool NoContext() const { return m_NoContext; }
    const std::string& Error() const { return m_Error; }
    // The settings file the display reads and writes, there from construction on.
    const ScopedSettingsFile& Settings() const { return m_Settings; }

private:
    ScopedSettingsFile m_Settings;
    PCDisplay* m_pDisplay = nullptr;
    KWDisplay* m_pSaved = nullptr;
    bool m_VideoOn = false;
    bool m_NoContext = false;
    std::string m_Error;
};

}  // namespace TestSupport
