/*
 * Fires three ray-cast pellets in a horizontal fan, each passing through line, creation, launch
 * and cast in turn. The line is worked out afresh for each pellet, and a failure keeps those
 * already fired.
 */
#include "Code/Game/player/FireScrapSpread.h"

#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_ProjectileRaycast.h"
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"
#include "Code/Game/player/ScrapShotLaunch.h"

#include <cmath>

namespace {

constexpr HashCode kPellet = 0x0400028A;
constexpr float kFanStep = 0.08726646f;  // 5 degrees
constexpr float kRayBehind = 1.5f, kRayReach = 800.0f;

}  // namespace

int FireScrapSpread(XItem* owner, uint32_t word, XItem* target, uint8_t carried)
{
    (void)word;
    int made = 0;
    for (int i = -1; i <= 1; ++i) {
        KWVector start{}, line{};
        if (!ScrapShot::Line(owner, target, carried != 0, start, line)) break;
        XItem* pellet = ScrapShot::Create(kPellet, &XItemHandler_ProjectileRaycast::s_Class, true);
        if (!pellet) break;
        // For a line at 90 degrees the pellets leave at 85, 90 and 95.
        const float angle = std::atan2(line.x, line.z) + float(i) * kFanStep;
        // The sine and cosine replace the horizontal part at unit length while line.y is kept, so
        // the vector has to be normalised again.
        const KWVector direction =
            NormaliseIfLonger4({std::sin(angle), line.y, std::cos(angle), 0.0f}, 0.00001f);
        const uint16_t sequence = XAttackHitTest::s_Sequence++;
        // The middle pellet lives 0.5, the outer two 0.4.
        ScrapShot::Launch(pellet, owner, start, direction * 40.0f, 30.0f, 0.5f - 0.1f * float(std::abs(i)), 0.25f,
                          0x100000u, sequence);
        const KWVector from = carried ? start : start - direction * kRayBehind;
        static_cast<XItemPhysics_ProjectileRayCast*>(pellet->m_pPhysics)->CastShot(from, start + direction * kRayReach);
        ++made;
    }
    return made;
}
