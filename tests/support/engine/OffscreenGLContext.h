#pragma once
// A bare OpenGL 2.1 context on an offscreen SDL window (SDL's offscreen video driver),
// current for its lifetime: the reference side of the display benchmarks, and the
// check that tells a machine that can make no OpenGL context from a display that fails
// on one. The window attributes are the display's own.
#include <string>

struct SDL_Window;

namespace TestSupport {

class OffscreenGLContext {
public:
    // Starts SDL's video, opens the window and makes the context current; Ok() says
    // whether it worked and Error() what failed.
    explicit OffscreenGLContext(int width = 640, int height = 480);
    ~OffscreenGLContext();
    OffscreenGLContext(const OffscreenGLContext&) = delete;
    OffscreenGLContext& operator=(const OffscreenGLContext&) = delete;

    bool Ok() const { return m_Context != nullptr; }
    const std::string& Error() const { return m_Error; }
    SDL_Window* Window() const { return m_Window; }

    // An OpenGL entry point of the current context, as the function type F.
    template <typename F>
    static F Get(const char* name)
    {
        return reinterpret_cast<F>(Proc(name));
    }

    // Makes SDL's offscreen driver and Mesa's software rasteriser the defaults for
    // the contexts this process makes from now on; a caller's environment wins.
    static void UseSoftwareRasteriser();

private:
    static void* Proc(const char* name);

    bool m_VideoOn = false;
    SDL_Window* m_Window = nullptr;
    void* m_Context = nullptr;
    std::string m_Error;
};

}  // namespace TestSupport
