/*
 * Helpers for the game layer that mostly work on their arguments alone. The shared state they
 * touch is the FormatText buffer, which each call overwrites, the particle generator, which
 * RandomBelow advances, and the world transform, which the visibility test and the view setup set
 * to the identity. The geometry file lookups start from the file's loaded image and give up with
 * false or a "none" code at the first step that finds nothing.
 */
#include "Code/Game/app/XGameUtilities.h"

#include "Code/Game/app/XGeoFileHandle.h"
#include "Kordwell/anim/KWAnimCommandSet.h"
#include "Kordwell/anim/KWAnimPlayList.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/render/KWCameraBase.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

char s_FormatText[kFormatTextSize];


}  // namespace

const char* FormatText(const char* format, ...)
{
    // Clearing first makes a null format return "" and not the previous call's text. It also
    // empties earlier text that is passed back in as an argument, so copy such text before the
    // call.
    s_FormatText[0] = 0;
    if (!format) return s_FormatText;
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_FormatText, sizeof s_FormatText, format, args);
    va_end(args);
    return s_FormatText;
}

float WrapAngle(float radians)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    constexpr float kTwoPi = 2.0f * kPi;
    if (radians >= -kPi && radians <= kPi) return radians;
    // fmod keeps the sign of its input and stays below 2 pi in size, so one correction is enough:
    // 4.0 stays 4.0, is above pi and becomes about -2.283.
    float r = std::fmod(radians, kTwoPi);
    if (r > kPi)
        r -= kTwoPi;
    else if (r < -kPi)
        r += kTwoPi;
    return r;
}

// The first loop ends at pi or above and the second comes back down: 0 rises to 2 pi and returns
// to 0, while -pi rises to pi and stays there. WrapAngle differs in that it leaves -pi as it is.
float WrapAngleByLoops(float radians)
{
    // fmod of an infinity gives NaN, so without this return an infinite input would not come back
    // unchanged.
    if (!std::isfinite(radians)) return radians;
    const long double pi = std::numbers::pi_v<float>;
    const long double twoPi = 2.0f * std::numbers::pi_v<float>;
    long double a = radians;
    // Far outside a few turns the loops would run once per turn: take the whole turns
    // off at once (the remainder is exact), leaving the loops one or two steps.
    if (std::fabs(a) > 32.0L * twoPi) a = std::fmod(a, twoPi);
    while (a < pi) a += twoPi;
    while (a > pi) a -= twoPi;
    return float(a);
}

float ATan2FloatCrt(float y, float x) { return float(std::atan2(static_cast<long double>(y), static_cast<long double>(x))); }

void ClampFloat(float& value, float min, float max)
{
    if (value < min)
        value = min;
    else if (value > max)
        value = max;
}

void FormatGuidText(const uint8_t (&guid)[16], char (&out)[37])
{
    // The first three fields are read as whole words, so on a little-endian machine the bytes 78
    // 56 34 12 print as 12345678. The last eight bytes print in memory order.
    uint32_t a;
    uint16_t b, c;
    std::memcpy(&a, guid, 4);
    std::memcpy(&b, guid + 4, 2);
    std::memcpy(&c, guid + 6, 2);
    // 32 digits and 4 hyphens make 36 characters, which with the terminator fill out exactly.
    std::snprintf(out, sizeof out, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", a, b, c, guid[8], guid[9],
                  guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
}

bool ParseGuidText(const char* text, uint8_t (&out)[16])
{
    if (!text) return false;
    unsigned a, b, c, d[8];
    // %x stores an unsigned int, so the fields are scanned at that size and narrowed afterwards.
    // out is written only once all the fields have matched.
    if (std::sscanf(text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                    &d[4], &d[5], &d[6], &d[7]) != 11)
        return false;
    const uint32_t a32 = a;
    const uint16_t b16 = uint16_t(b), c16 = uint16_t(c);
    std::memcpy(out, &a32, 4);
    std::memcpy(out + 4, &b16, 2);
    std::memcpy(out + 6, &c16, 2);
    for (int i = 0; i < 8; ++i) out[8 + i] = uint8_t(d[i]);
    return true;
}

uint32_t RandomBelow(uint32_t count)
{
    // The generator steps before count is looked at, so a count of 0 still moves the shared
    // sequence on. A state of 17 with count 5 gives 2.
    const uint32_t state = KWParticleRandom::Step();
    return count ? state % count : 0;
}

bool GeoFileHasType9Entry(const KWGeoFile* file, HashCode code)
{
    const KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    return image && image->FindType9Entry(code);
}

HashCode FindAnimationLinkData(const KWGeoFile* file, HashCode a, HashCode b)
{
    constexpr HashCode kNone = 0xFFFFFFFFu;
    const KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    if (!image) return kNone;
    // Only the index of a matters from here on: it selects the command block inside b's set.
    const HashCode aIndexCode = image->HashCodeToIndexCode(a);
    const KWGeoTableEntry* set = image->FindType9Entry(b);
    if (aIndexCode == kNone || !set) return kNone;
    const uint32_t aIndex = HashCodeIndex(aIndexCode);

    // The set's command block for a's index (checked at link), its first command's
    // hash code and that play list's first entry.
    const KWAnimCommandSet::Block* block = KWAnimCommandSet::FindBlock(set, aIndex);
    if (!block || block->m_Count == 0) return kNone;
    uint32_t groups = 0;
    const KWAnimPlayList::Group* list = KWAnimPlayList::FromEntry(image->FindType10Entry(block->Get(0)->m_Hash), &groups);
    // Both the number of groups and the first group's own count must be above 0 before its first
    // entry is read.
    if (!list || groups == 0 || list->m_Count == 0) return kNone;
    return KWAnimPlayList::Entries(list)->m_Anim;
    return kNone;
}

bool IsPointBoxVisible(const KWVector& point, float radius)
{
    // The identity has to be in place before the matrices are refreshed and the box is tested, so
    // that the box is taken in world coordinates.
    SetWorldMatrix(KWMatrix::Identity());
    if (g_Display) g_Display->UpdateMatrices();
    return TestBoxInFrustum(KWBox::FromSphere(point, radius)) != KW_FRUSTUM_OUTSIDE;
}

void SetUpRenderTextureView(KWCameraBase* camera, KWViewWnd* window)
{
    if (!camera || !window) return;
    // The last two values are the width and height, not the far corner.
    const int32_t viewport[4] = {window->m_Rect[0], window->m_Rect[1], window->Width(), window->Height()};
    camera->SetVFOVFromIntRect(viewport, camera->GetFOV());
    camera->SetOrigin(float(window->Width()) * 0.5f, float(window->Height()) * 0.5f);
    if (g_Display) g_Display->UpdateMatrices();
    SetWorldMatrix(KWMatrix::Identity());
    camera->UpdateDisplay(0);
}

bool SetElementFade(KWPlacementItem* item, float alpha)
{
    if (!item) return false;
    // Clamping first lets the test below compare with exactly 1: an alpha of 1.5 stores 1 and
    // clears the flag, -0.2 stores 0 and sets it. The other flag bits are kept either way.
    const float a = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
    item->m_RenderState.colour[3] = a;
    if (a < 1.0f)
        item->m_RenderState.flags |= kElementFaded;
    else
        item->m_RenderState.flags &= uint16_t(~kElementFaded);
    return true;
}
