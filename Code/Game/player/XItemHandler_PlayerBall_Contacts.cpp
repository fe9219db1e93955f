// The ball's contacts with other items (track balls are bumped, anything else pushed
// apart) and its rolling sounds.
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemCollision.h"
#include "Code/Game/items/XItemHandler_TBall.h"
#include "Code/Game/items/XItemHandler_Track.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>

namespace {

KWVector HorizontalUnit(const KWVector& v)
{
    KWVector n{v.x, 0.0f, v.z, 0.0f};
    const float len = Length3(n);
    return len > 0.00001f ? n * (1.0f / len) : n;
}

// The ball's sphere against its contacts.
constexpr float kBallContactRadius = 1.0f;

// Whether a shape around `centre` (a segment of half extents `half` per axis, grown by
// `radius`) could touch the ball's sphere. False only when, on some axis, the two are
// further apart than the shape's extent and both radii with a margin far above float
// rounding; KWCollisionShape::Contact would then answer false too, so the exact test and
// the building of the shape are skipped. A NaN anywhere answers true: the exact test
// decides.
bool MayTouchBall(const KWVector& centre, const KWVector& half, float radius, const KWVector& ball)
{
    const float reach = (std::fabs(radius) + kBallContactRadius) * 1.0001f;
    const auto apart = [reach](float c, float h, float b) {
        return std::fabs(c - b) > std::fabs(h) + reach + 0.0001f * (std::fabs(c) + std::fabs(b) + std::fabs(h));
    };
    return !(apart(centre.x, half.x, ball.x) || apart(centre.y, half.y, ball.y) || apart(centre.z, half.z, ball.z));
}

}  // namespace

// One contact of the ball's sphere with a shape of another item.
static void BallContact(XItemHandler_PlayerBall* ball, XItem* other, const KWShapeContact& contact)
{
    XItem* item = ball->GetItem();
    XItemPhysicsSphere* sphere = ball->Sphere();
    auto* handler = static_cast<XItemHandler*>(other->m_pHandler);
    const KWVector n = HorizontalUnit(contact.m_Vector) * contact.m_Depth;
    if (other->m_HandlerWords[1] == XItemHandler_Track::kBallItemKind &&
        IsKindOf(handler, &XItemHandler_TBall::s_Class)) {
        const KWVector half = n * 0.5f;
        sphere->m_Position = sphere->m_Position + half;
        sphere->m_ShownPosition = sphere->m_ShownPosition + half;
        if (static_cast<XItemHandler_TBall*>(handler)->OnBumped()) {
            const KWVector at = sphere->m_Position - contact.m_Vector * 0.5f;
            ball->SpawnModelItemFromFile(at, item->m_Rotation, int32_t(XItemHandler_PlayerBall::kBumpEffect),
                                         XItemHandler_PlayerBall::kEffectFile);
            PlaySoundAt(sphere->m_Position, XItemHandler_PlayerBall::kBumpSound, 100, nullptr);
            g_GameItemEnv.m_AudioManager.TriggerSequence(&ball->m_BumpSequence, 1.0f);
            ball->m_HitTest.m_Flags = 0;
            if (ball->OnHit()) ball->OnBumpedTrackBall();
        }
    } else {
        const KWVector e = HorizontalUnit(n);
        if (other->m_pPhysics) {
            const float k = std::fmin(contact.m_Depth, 0.45f * contact.m_RadiusA);
            KWVector v;
            other->m_pPhysics->GetVelocity(&v);
            other->m_pPhysics->SetVelocity(v - e * (k * 60.0f));
        }
        // The ball keeps a sixtieth of its per-frame velocity plus e x k' a frame: the
        // set operation takes the stored per-frame vector as if it were per second.
        const float k2 = std::fmin(contact.m_Depth, 0.45f * contact.m_RadiusB);
        sphere->SetVelocity(sphere->m_Velocity + e * (k2 * 60.0f));
    }
    handler->OnItemCollision(ball);
    ball->OnItemCollision(handler);
}

void XItemHandler_PlayerBall::CollideWithItems()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* sphere = Sphere();
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!item || !sphere || !env) return;
    const auto visit = [&](XItem* other, bool centred) {
        if (!other || other == item || !(other->m_Flags & KWPlacementItem::FLAG_VISIBLE) ||
            !IsKindOf(other->m_pHandler, &XItemHandler::s_Class))
            return;
        auto* handler = static_cast<XItemHandler*>(other->m_pHandler);
        // Read again for each shape: a contact may move the ball.
        const KWVector& ball = item->m_Position;
        for (int32_t i = 0; i < handler->m_Shapes.GetCount(); ++i) {
            const KWLocatorRecord& record = handler->m_Shapes[i];
            // A sphere is judged from its record; a capsule once its segment is made.
            if (record.m_Kind != KWLocatorRecord::kKindCapsule &&
                !MayTouchBall(centred ? other->m_Position : record.m_Position, {0, 0, 0, 0}, record.m_Size[0], ball))
                continue;
            KWCollisionShape shape = KWCollisionShape::FromGeometry(record);
            if (centred) shape.SetCentre(other->m_Position);
            if (shape.IsType(KWShapeType::Capsule) &&
                !MayTouchBall(shape.m_Slots[0] + shape.m_Slots[1] * 0.5f, shape.m_Slots[1] * 0.5f,
                              shape.GetSphereRadius(), ball))
                continue;
            const KWCollisionShape own = KWCollisionShape::MakeSphere(ball, kBallContactRadius);
            KWShapeContact contact{};
            // The other item's shape first: the contact vector points at the ball and the
            // first radius is the other item's.
            if (KWCollisionShape::Contact(shape, own, &contact)) BallContact(this, other, contact);
        }
    };
    if (KWList* list = env->GetCategoryList(KWItemEnv::COLLIDABLE_LIST))
        for (KWListNode* n = list->m_pFirst; n; n = n->m_pNext)
            visit(static_cast<XItem*>(static_cast<KWListNodeEx*>(n)->m_pOwnerOrData), true);
    for (KWListNode* n = env->GetMainList().m_pFirst; n; n = n->m_pNext) {
        auto* other = static_cast<XItem*>(KWItem::FromListNode(n));
        if (other == item || !IsKindOf(other->m_pHandler, &XItemHandler::s_Class)) continue;
        XItemCollision::GatherItemShapes(static_cast<XItemHandler*>(other->m_pHandler), other);
        visit(other, false);
    }
}

// ----- Rolling sounds -----

void XItemHandler_PlayerBall::UpdateRollSounds()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* s = Sphere();
    if (!item) return;
    m_Sounds.Update(item->m_Position);
    m_SecondSounds.Update(item->m_Position);
    if (!s) return;
    const uint16_t surface = s->m_SurfaceClass;
    m_RailMix += (((surface & SURFACE_RAIL) ? 1.0f : 0.0f) - m_RailMix) * 0.02f;
    m_SurfaceMix += (((surface & SURFACE_ATTACK) ? 1.0f : 0.0f) - m_SurfaceMix) * 0.1f;
    const float dx = s->m_Position.x - m_LastPosition.x, dz = s->m_Position.z - m_LastPosition.z;
    m_DistanceRolled = std::sqrt(dx * dx + dz * dz);
    m_LastPosition = s->m_Position;

    const HashCode c0 = RowSound(0), c1 = RowSound(1), c8 = RowSound(8);
    float v = float((c1 != kNoSound ? m_Sounds.GetVolume(c1) : 0) + (c0 != kNoSound ? m_Sounds.GetVolume(c0) : 0));
    const float target = m_DistanceRolled < 0.04f ? 0.0f : std::clamp(m_DistanceRolled * 420.0f, 32.0f, 100.0f);
    const bool touched = (s->m_Flags2 & XItemPhysics::CONTACT_GROUND) != 0;
    const float push = Dot3(s->m_Push, s->m_Push);
    if (!s->m_Grounded && push < 0.001f && !touched && !(surface & SURFACE_RAIL))
        v -= v * ((m_MoveState == BALL_JUMP || m_MoveState == BALL_FALL || m_MoveState == BALL_LANDED) ? 0.18f : 0.14f);
    else
        v += (target - v) * (target < v ? 0.14f : 0.04f);

    if (c0 != kNoSound) m_Sounds.SetVolume(c0, int32_t(std::lround((1.0f - m_RailMix) * v)));
    if (c1 != kNoSound) m_Sounds.SetVolume(c1, int32_t(std::lround(m_RailMix * v)));
    if (c8 != kNoSound) m_Sounds.SetVolume(c8, int32_t(std::lround((1.0f - m_RailMix) * v * m_SurfaceMix)));

    float p = (c0 != kNoSound ? float(m_Sounds.GetPitch(c0)) : 0.0f) * 0.01f;
    const float sp = m_DistanceRolled * 350.0f;
    p += (sp - p) * (sp >= p ? 0.4f : 0.5f);
    const int32_t pitch = int32_t(std::clamp(p * 100.0f, 0.0f, 4760.0f));
    for (HashCode id : {c0, c1, c8})
        if (id != kNoSound) m_Sounds.SetPitch(id, pitch);
}
