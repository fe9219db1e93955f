#pragma once
// Stand-in for the viewer layout (the view-and-options issue builds it on the geometry
// viewer): the window the "viewer" start shows instead of the game.
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class XGameViewer : public KWViewWnd {
public:
    int32_t m_Rect[4] = {};
    uint32_t m_Colour = 0;
};
