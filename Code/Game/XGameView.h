#pragma once
// Stand-in for the game view (the view-and-options issue builds it): the full-screen
// window the game is seen through, with its fade mode and value, its paused state, an
// empty developer menu, and the screen rectangle, colour and origin it is given.
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class XGameView : public KWViewWnd {
public:
    XGameView();
    ~XGameView() override;

    // The current game view (null when there is none).
    static XGameView* GetCurrent() { return s_pCurrent; }

    void BuildDeveloperMenu() {}
    // The tool-window commands of the developer menu: 7 opens a resource window (its
    // background alpha set to 0x50), 8 a watch window, 9 a statistics window, each added
    // to the display. True when the command was one of these.
    bool OnDeveloperMenuCommand(int32_t command);
    void SetPaused(bool paused);
    // Registers a particle-system class under its key in the view's particle manager.
    void RegisterParticleFactory(uint32_t key) { m_ParticleFactoryKey = key; }
    void SetRect(int32_t x, int32_t y, int32_t width, int32_t height);

    int32_t m_FadeMode = 0;
    float m_FadeValue = 1.0f;
    uint8_t m_Paused = 0;
    int32_t m_Rect[4] = {};
    uint32_t m_Colour = 0;
    float m_Origin[2] = {};
    uint32_t m_ParticleFactoryKey = 0;

private:
    static XGameView* s_pCurrent;
};
