#pragma once
// Small utilities of the game layer: bounded formatting into a shared text buffer,
// angle wrapping, GUID text, the game's shared random draw and lookups in a geometry
// file's animation-set and play-list tables.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWLog.h"

#include <cstdint>

class KWCameraBase;
class KWGeoFile;
class KWViewWnd;
class KWPlacementItem;
struct KWVector;

// Formats printf-style into one shared text buffer of kFormatTextSize characters (cut
// there) and returns it; valid until the next call. A null format gives "".
constexpr int kFormatTextSize = 1024;
const char* FormatText(const char* format, ...) KW_PRINTF_FORMAT(1, 2);

// The angle unchanged within -pi..pi; otherwise its floating-point remainder by 2 pi,
// corrected once by 2 pi into -pi..pi.
float WrapAngle(float radians);
// The angle brought into (-pi, pi] by whole turns: raised by 2 pi while below pi, then
// lowered by 2 pi while above it, with float pi and 2 pi and extended-precision sums.
// Values beyond +-64 pi are first reduced by whole turns so that the loops stay short;
// infinities and NaN come back unchanged.
float WrapAngleByLoops(float radians);
// The angle of the vector (x, y), -pi..pi, computed at extended precision.
float ATan2FloatCrt(float y, float x);
// Clamps in place, min tested first: below min gives min, else above max gives max (so
// with min above max every other value ends at max). NaN is left alone.
void ClampFloat(float& value, float min, float max);

// GUID text "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x" for 16 bytes in the
// order {u32, u16, u16, 8 bytes} (little-endian words). Parsing needs all 11 fields.
void FormatGuidText(const uint8_t (&guid)[16], char (&out)[37]);
bool ParseGuidText(const char* text, uint8_t (&out)[16]);

// A draw from the game's shared generator (the particle code's random state): one step
// of state x 1664525 + 1013904223, then state mod count (unsigned); 0 for count 0.
uint32_t RandomBelow(uint32_t count);

// True when the file's loaded image has an entry of the code in its type-0x09 table.
bool GeoFileHasType9Entry(const KWGeoFile* file, HashCode code);
// The anim of the first play-list entry that set b's command list for key a plays: a's
// index and b's entry in the type-0x09 table, the pair of that index, its command
// block's first command (its second word a play-list code), that code's type-0x0a entry
// and the word at +8 of its data. -1 when any step finds nothing or reads outside its
// part.
HashCode FindAnimationLinkData(const KWGeoFile* file, HashCode a, HashCode b);

// True unless the box from point - radius to point + radius lies wholly outside the
// current cull matrix (the world transform is set to identity first).
bool IsPointBoxVisible(const KWVector& point, float radius);
// Prepares drawing into a render-to-texture window from the camera: the camera's field
// of view over the window's integer viewport, its screen origin at the window's centre,
// the display's matrices refreshed, the world transform the identity, then the camera
// makes its view and projection current.
void SetUpRenderTextureView(KWCameraBase* camera, KWViewWnd* window);
// The render-state flag of an item drawn blended.
constexpr uint16_t kElementFaded = 0x2;
// Alpha clamped to 0..1 becomes the alpha of a script sub-item's render-state colour;
// its blend flag is set while alpha is below 1. False without an item.
bool SetElementFade(KWPlacementItem* item, float alpha);
