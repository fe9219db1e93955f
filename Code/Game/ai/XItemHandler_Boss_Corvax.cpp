/*
 * Moves a vehicle item along a level path, holding a set distance ahead of the path point nearest
 * to the player. SetPath must have found a path before Drive does anything. In each active update
 * Drive lets ComputePathPoint ease m_PathParam towards the player and set m_PathTarget, applies
 * the data of the points passed, then turns the item and gives its physics a velocity. Point data
 * changes the distance or calls SetPath again, so the path can change in the middle of a Drive
 * call.
 */
#include "Code/Game/ai/XItemHandler_Boss_Corvax.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cmath>
#include <new>
#include <numbers>

const KWClassRecord XItemHandler_Boss_Corvax::s_Class = {&XItemHandler::s_Class, "XItemHandler_Boss_Corvax",
                                                         int32_t(sizeof(XItemHandler_Boss_Corvax)),
                                                         &XItemHandler_Boss_Corvax::Create, nullptr};

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

void* XItemHandler_Boss_Corvax::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Boss_Corvax));
    return mem ? new (mem) XItemHandler_Boss_Corvax() : nullptr;
}

// Returns true even without an item or a file; the animators are then just not there, and Drive
// checks m_pWheel before it uses it.
bool XItemHandler_Boss_Corvax::SetUp()
{
    XItemHandler::SetUp();
    XItem* item = GetItem();
    if (!item) return true;
    KWGeoFile* file = item->m_GeoRef.m_pFile;
    if (KWItemAnimator* wheel = file ? CreateItemAnimator(file, kWheelEntity) : nullptr) {
        wheel->m_Position = {0.0f, kWheelHeight, 0.0f, 1.0f};
        wheel->m_TransformFlags |= 1;
        wheel->m_WorldValid = 0;
        item->AddAnimator(wheel);
        m_pWheel = wheel;
        // The body is made only once the wheel exists, so a file without the wheel entity shows
        // neither.
        if (KWItemAnimator* body = CreateItemAnimator(file, kBodyEntity)) item->AddAnimator(body);
    }
    item->SetFadeLevel(1.0f);
    PlaySound(kEngineSound, true, 100);
    return true;
}

// True even when no path is found: the direction then stays (0, 0, 1) and the heading is pi.
// m_PointIndex is left alone here, as Drive resets it after a switch.
bool XItemHandler_Boss_Corvax::SetPath(HashCode pathId)
{
    m_pPath = g_GameItemEnv.m_PathManager.FindPath(pathId);
    KWVector direction{0, 0, 1, 0};
    ComputePathPoint(direction);
    if (XItem* item = GetItem()) {
        item->m_Rotation.y = std::atan2(direction.x, direction.z) + kPi;
        item->m_WorldValid = 0;
    }
    return true;
}

// Each call moves m_PathParam one smoothing step, so this is no plain query. Without a path,
// direction and m_PathTarget keep their values.
void XItemHandler_Boss_Corvax::ComputePathPoint(KWVector& direction)
{
    if (!m_pPath) return;
    float nearest = m_PathParam;
    if (g_PlayerItem) {
        KWVector point{};
        if (m_pPath->Project(g_PlayerItem->m_Position, &point, &nearest) < 0.0f) nearest = m_PathParam;
    }
    const float k = 0.1f * g_FrameRate.frameFactor;
    // At frame factor 1 a tenth of the gap closes: from 2.0 towards 4.0 gives 2.2. From factor 10
    // up it lands on the nearest point instead of overshooting.
    m_PathParam = k >= 1.0f ? nearest : m_PathParam + (nearest - m_PathParam) * k;
    const float t = m_pPath->AdvanceByDistance(m_PathParam, m_Offset);
    m_PathTarget = m_pPath->GetPositionAt(t);
    direction = m_pPath->GetDirectionAt(t);
}

bool XItemHandler_Boss_Corvax::ApplyPointData(int32_t i)
{
    uint8_t data[8] = {};
    if (!m_pPath || !m_pPath->GetPointData(i, data)) return false;
    const uint16_t type = uint16_t(data[0] | data[1] << 8);
    const uint16_t value = uint16_t(data[2] | data[3] << 8);
    const uint16_t flag = uint16_t(data[4] | data[5] << 8);
    if (type == kDataSwitchPath && value != 0) {
        SetPath(kPathBase + value);
        return true;
    }
    if (type == kDataOffset) {
        const float previous = m_TargetOffset;
        // A value of 30 gives 42 ahead with a zero flag and -18 with the flag set.
        m_TargetOffset = (flag != 0 ? -float(value) : float(value)) + kOffsetBase;
        PlaySound(m_TargetOffset >= previous ? kSpeedUpSound : kBrakeSound, false, 100);
    }
    return false;
}

void XItemHandler_Boss_Corvax::Drive()
{
    XItem* item = GetItem();
    if (!item || !m_pPath) return;
    KWVector direction{0, 0, 1, 0};
    ComputePathPoint(direction);
    // The data of each point passed forward applies; running back jumps to the point
    // reached and applies only its data. A path switch starts the count on the new path.
    const int32_t whole = int32_t(std::floor(m_PathParam));
    // With m_PointIndex at 3 and whole at 5, points 4 and 5 apply in turn; with whole at 2 only
    // point 2 does.
    while (whole != m_PointIndex) {
        m_PointIndex = whole < m_PointIndex ? whole : m_PointIndex + 1;
        if (ApplyPointData(m_PointIndex)) {
            // The loop must end here, because whole was measured on the old path, and direction
            // has to be taken again from the new one.
            m_PointIndex = int32_t(std::floor(m_PathParam));
            ComputePathPoint(direction);
            break;
        }
    }
    const float step = 0.1f * g_FrameRate.frameFactor;
    const float gap = m_TargetOffset - m_Offset;
    // The distance changes by at most 0.1 at frame factor 1, so 12 units take about 120 frames.
    m_Offset += gap > step ? step : gap < -step ? -step : gap;

    const float heading = std::atan2(direction.x, direction.z) + kPi;
    item->m_Rotation.y += 0.1f * AngleDelta(item->m_Rotation.y, heading);
    item->m_WorldValid = 0;

    const float k = 0.08f * g_FrameRate.frameFactor;
    const KWVector goal = k >= 1.0f ? m_PathTarget : item->m_Position + (m_PathTarget - item->m_Position) * k;
    const KWVector move = goal - item->m_Position;
    // The position is not written here: the step goes to the physics as a velocity 60 times its
    // size, 0.05 becoming 3.
    if (auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics)) physics->m_Velocity = {move.x * 60.0f, move.y * 60.0f, move.z * 60.0f, 0.0f};

    m_WheelAngle -= std::atan(kWheelRoll * std::sqrt(move.x * move.x + move.z * move.z));
    if (m_pWheel) {
        m_pWheel->m_Rotation = {m_WheelAngle, 0.0f, 0.0f, 0.0f};
        m_pWheel->m_WorldValid = 0;
    }
}

bool XItemHandler_Boss_Corvax::UpdateActive()
{
    Drive();
    ProbeGroundSurface();
    UpdateLighting(2, true);
    if (XItem* item = GetItem()) m_Sounds.Update(item->m_Position);
    return true;
}
