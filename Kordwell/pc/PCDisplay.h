#pragma once
// The PC display: the main window on SDL2. Drawing comes with the device layer;
// until then the window is created, kept and destroyed, and frames present nothing.
#include "Kordwell/render/KWDisplay.h"

struct SDL_Window;

class PCDisplay : public KWDisplay {
public:
    ~PCDisplay() override;
    bool Init() override;
    void* GetMainWindow() override { return m_Window; }

    SDL_Window* m_Window = nullptr;
};
