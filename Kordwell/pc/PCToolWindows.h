#pragma once
// Opening the developer tool windows: the resource, watch and statistics windows that
// the developer menus of the game view and the geometry viewer offer.
#include <cstdint>

class KWWnd;

namespace PCToolWindows {

enum Kind { kResource, kWatch, kStatistics };

// Makes a new tool window of the kind and adds it to the display. `clearAlpha` (0..255)
// replaces the alpha of the window's background colour; below 0 keeps its own. With the
// engine heap exhausted, or without a display, nothing opens and the result is null.
KWWnd* Open(Kind kind, int32_t clearAlpha = -1);

}  // namespace PCToolWindows
