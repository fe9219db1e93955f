#include "Kordwell/pc/PCDisplay.h"

#include "Kordwell/pc/PCApp.h"

#include <SDL.h>

#include <unistd.h>

bool PCDisplay::Init()
{
    PCApp* app = PCApp::Get();
    m_Window = SDL_CreateWindow(app ? app->GetTitle() : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640,
                                480, SDL_WINDOW_SHOWN);
    if (!m_Window) return false;
    // The data root is the working folder at the moment the window exists.
    if (app) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        app->SetDataRoot(cwd);
    }
    return true;
}

PCDisplay::~PCDisplay()
{
    if (m_Window) SDL_DestroyWindow(m_Window);
}
