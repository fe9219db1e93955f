/*
 * Brings up SDL video, the device options and a PCDisplay in that order, and takes them down in
 * reverse. Close tests what was reached, so Open can use it both to start afresh and to undo a
 * failed start.
 */
#include "tests/support/engine/OffscreenGL.h"

#include "Kordwell/pc/PCDeviceGL.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "tests/support/engine/OffscreenGLContext.h"

#include <SDL.h>

namespace TestSupport {

bool OffscreenGL::Open(const Options& options)
{
    Close();
    m_NoContext = false;
    m_Error.clear();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        m_NoContext = true;
        m_Error = std::string("no video: ") + SDL_GetError();
        return false;
    }
    m_VideoOn = true;
    ClearRenderStateCache();
    SetGLDeviceOptions(options.fixedFunction, options.noPrograms);
    m_pDisplay = new PCDisplay();
    if (!m_pDisplay->Init()) {
        // The failed display is torn down first, so the probe starts SDL video and makes its
        // context by itself.
        Close();
        // A bare context tells a machine without OpenGL from a display that fails.
        OffscreenGLContext bare;
        m_NoContext = !bare.Ok();
        m_Error = m_NoContext ? bare.Error() : "the display did not start on an OpenGL context";
        return false;
    }
    m_pSaved = g_Display;
    g_Display = m_pDisplay;
    return true;
}

void OffscreenGL::Close()
{
    if (m_pDisplay) {
        // The saved display returns only while g_Display still points here, so one installed later
        // stays.
        if (g_Display == m_pDisplay) g_Display = m_pSaved;
        m_pSaved = nullptr;
        delete m_pDisplay;
        m_pDisplay = nullptr;
    }
    if (!m_VideoOn) return;
    SetGLDeviceOptions(false, false);
    ClearRenderStateCache();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_VideoOn = false;
}

}  // namespace TestSupport
