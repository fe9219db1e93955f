#pragma once
// Placement of the developer tool windows in the settings file: a section named after
// the window class holds "X", "Y", "W", "H" written with "%u". Values are read back as
// signed; a stored width or height outside 12..4096 keeps the default rectangle, since
// the file is outside input and a broken rectangle would leave the window unusable.
#include <cstdint>

class KWWnd;

namespace PCToolPlacement {

// The rectangle stored in the section, or `rect` unchanged when the stored one is broken.
void ReadRect(const char* section, int32_t rect[4]);
// Writes the window's rectangle, and "StartRow" when `startRow` is 0 or more.
void WriteRect(const char* section, const KWWnd& window, int32_t startRow);
// The text cell under the pointer (pointer plus display origin, relative to the
// window's screen position); false when there is no pointer.
bool PointerCell(const KWWnd& window, int32_t* column, int32_t* row, int32_t* yInCell);
// The pointer in screen coordinates; false when there is no pointer.
bool PointerScreen(int32_t* x, int32_t* y);
// True when the screen point lies on the close box printed at the grid's top right.
bool OnCloseBox(const KWWnd& window, int32_t x, int32_t y);
// A press on a grid window: a wheel notch (32 up, 64 down) sets its scroll flag, a left
// press on the close box closes the window (OnClose). True only for any other left
// press, with the text cell under the pointer.
bool PressedCell(KWWnd& window, uint32_t buttons, bool& scrollUp, bool& scrollDown, int32_t* column, int32_t* row,
                 int32_t* yInCell);

}  // namespace PCToolPlacement
