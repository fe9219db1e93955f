/*
 * Builds video, window and context in turn, stopping at the first failure with its SDL message in
 * m_Error. Ok() looks at the context alone, as it is made last.
 */
#include "tests/support/engine/OffscreenGLContext.h"

#include "Kordwell/pc/PCDeviceGL.h"

#include <SDL.h>

#include <cstdlib>

namespace TestSupport {

OffscreenGLContext::OffscreenGLContext(int width, int height)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        m_Error = std::string("no video: ") + SDL_GetError();
        return;
    }
    m_VideoOn = true;
    // SDL reads the GL attributes when it creates the window, so they must be set before that.
    SetGLWindowAttributes();
    m_Window = SDL_CreateWindow("offscreen", 0, 0, width, height, SDL_WINDOW_OPENGL);
    if (!m_Window) {
        m_Error = std::string("no OpenGL window: ") + SDL_GetError();
        return;
    }
    m_Context = SDL_GL_CreateContext(m_Window);
    if (!m_Context) {
        m_Error = std::string("no OpenGL 2.1 context: ") + SDL_GetError();
        return;
    }
    SDL_GL_MakeCurrent(m_Window, m_Context);
}

OffscreenGLContext::~OffscreenGLContext()
{
    // Reverse order of creation; each test covers a constructor that returned early.
    if (m_Context) SDL_GL_DeleteContext(m_Context);
    if (m_Window) SDL_DestroyWindow(m_Window);
    if (m_VideoOn) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void* OffscreenGLContext::Proc(const char* name) { return SDL_GL_GetProcAddress(name); }

void OffscreenGLContext::UseSoftwareRasteriser()
{
    // The final 0 keeps a value already in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
}

}  // namespace TestSupport
