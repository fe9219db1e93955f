/*
 * Moves game items each frame and pushes them out of what they touch. XItemPhysics::Update turns
 * gravity and the motion collected since the last update into a step, and ResolveCollisions
 * gathers meshes, runs ContactCallback on the contacts and applies the push-out. The contact flags
 * link the two: a pass leaves them for the next Update, which uses them to hold the item to the
 * ground. A step too long for the shape can be swept in parts from inside Update.
 * XItemPhysicsSphere does the same work for rolling spheres, keeping its own position and copying
 * it to the owner.
 */
#include "Code/Game/items/XItemPhysics.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWFaceVertexSource.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemEnv.h"

const KWClassRecord XItemPhysics::s_Class = {&KWItemPhysicsExt::s_Class, "XItemPhysics",
                                             int32_t(sizeof(XItemPhysics)), &XItemPhysics::Create, nullptr};
const KWClassRecord XItemPhysicsSphere::s_Class = {&KWItemPhysicsSphere::s_Class, "XItemPhysicsSphere",
                                                   int32_t(sizeof(XItemPhysicsSphere)), &XItemPhysicsSphere::Create,
                                                   nullptr};

namespace {

constexpr KWVector kZero{0, 0, 0, 0};

KWVector XYZ(const KWVector& v) { return {v.x, v.y, v.z, 0.0f}; }

// The touched face's 16-bit flags word: the material word of face i of the contact's
// group.
uint16_t FaceFlags(const KWContact& contact)
{
    // A contact without a group reads as a face with no flags, so nothing below drops it.
    if (!contact.m_pGroup) return 0;
    uint16_t w;
    std::memcpy(&w, KWFaceVertexSource::Face(contact.m_pGroup, contact.m_FaceIndex) + 6, 2);
    return w;
}

// The owner's category word (2 the watch-bot companion, 3 the camera item, 7 the
// watch-bot in one of its modes); 0 for an owner that is not a game item.
int32_t OwnerCategory(const KWItem* owner)
{
    if (!IsKindOf(static_cast<const KWPlacementItem*>(owner), &XItem::s_Class)) return 0;
    return static_cast<const XItem*>(owner)->m_HandlerWords[0];
}

bool PlayerSlidesUnder()
{
    const XItemHandler_Player* p = g_PlayerHandler;
    return p && (p->m_MoveState == 15 || p->m_MoveState == 16) && p->m_pSlideUnderTrigger;
}

// Whether the face's flags make the moving physics pass through it.
bool DropsContact(uint16_t flags, const KWItemPhysics* physics)
{
    // This bit drops the contact for every mover, before the owner is looked at.
    if (flags & 0x04) return true;
    const KWItem* owner = physics->m_pOwner;
    const int32_t category = OwnerCategory(owner);
    const bool cameraOrBot = owner && (category == 2 || category == 3);
    // The four bits are compared as one value, so 0x60 matches neither 0x40 nor 0x20. A case that
    // does not apply falls to the 0x80 test below: the camera keeps its contact with a 0x30 face
    // unless 0x80 is set as well.
    switch (flags & 0x78) {
    case 0x40:
        if (cameraOrBot) return true;
        break;
    case 0x18:
        if (cameraOrBot && PlayerSlidesUnder()) return true;
        break;
    case 0x30:
        if (owner && !cameraOrBot) return true;
        break;
    case 0x20:
        if (owner && category != 7) return true;
        break;
    default: break;
    }
    return (flags & 0x80) != 0;
}

// The item that offered the contact's mesh.
KWItem* TouchedItem(const KWContact& contact)
{
    KWPlacementItem* offering = contact.m_pCandidate ? contact.m_pCandidate->m_pOfferingPlacement : nullptr;
    return offering ? offering->FindParentItem() : nullptr;
}

// The frame factor; a rate of 0 moves nothing.
float FrameFactor() { return g_FrameRate.frameFactor; }

}  // namespace

// ----- XItemPhysics -----

XItemPhysics::XItemPhysics()
{
    m_ExtraMotion = kZero;
    m_ContactTag = 0;
}

void* XItemPhysics::Create()
{
    void* mem = MemAlloc(sizeof(XItemPhysics));
    return mem ? new (mem) XItemPhysics() : nullptr;
}

void XItemPhysics::SetSphereShape(float radius)
{
    m_Shape = KWCollisionShape::MakeSphere(kZero, radius);
    // Marked ready so that Update does not replace the sphere with the shape from the collision
    // locator.
    m_GameFlags |= GAME_SHAPE_READY;
}

void XItemPhysics::LoadCollisionShape()
{
    KWLocatorRecord record{};
    // Flag 4: the record stays in the item's own frame.
    if (m_pOwner && m_pOwner->GetLocator(kCollisionLocator, &record, 0x04, nullptr))
        m_Shape = KWCollisionShape::FromGeometry(record);
    // Set even when no locator is found, so the search is made once and the shape then stays as it
    // was.
    m_GameFlags |= GAME_SHAPE_READY;
}

float XItemPhysics::GetSpeed() const
{
    if (!m_pOwner) return 0.0f;
    // m_PreviousPosition is taken at the start of Update, so push-outs applied since then count
    // toward the speed.
    const KWVector d = m_pOwner->m_Position - m_PreviousPosition;
    const float sq = Dot3(d, d);
    return (sq > 0.0f ? std::sqrt(sq) : 0.0f) * g_FrameRate.rateF;
}

void XItemPhysics::SetJumpHeight(float height)
{
    // The take-off speed that reaches the height under gravity: height 2 with gravity 9 gives the
    // root of 36, which is 6. The frame factor then raises it slightly, at factor 1 to 6.1.
    const float sq = 2.0f * height * m_Gravity;
    const float s = sq > 0.0f ? std::sqrt(sq) : 0.0f;
    m_FallSpeed = s * (1.0f + FrameFactor() / 60.0f);
}

bool XItemPhysics::Update()
{
    // A frozen item returns before the collected motion is cleared, so what was added stays for
    // the first update after it thaws.
    if (m_GameFlags & GAME_FROZEN) return true;
    if (!(m_GameFlags & GAME_SHAPE_READY)) LoadCollisionShape();
    KWItem* owner = m_pOwner;
    if (!owner) return true;
    const float f = FrameFactor();
    m_PreviousPosition = owner->m_Position;
    m_PreviousRotation = owner->m_Rotation;

    // Gravity: an item on the ground is held to it at a fixed speed; one that has just
    // left it starts falling from rest.
    if (m_Flags & PHYS_NO_GRAVITY) {
        m_FallSpeed = 0.0f;
    } else {
        const float g = m_Gravity * f / 60.0f;
        const bool clamped = !(m_Flags & PHYS_UNCLAMPED);
        // A speed of zero or more, such as a jump just set, loses the frame's gravity but is not
        // replaced by the hold speed; otherwise the ground contact of the last pass would cancel
        // the jump.
        if (clamped && (m_Flags2 & CONTACT_GROUND)) {
            if (m_FallSpeed < 0.0f)
                m_FallSpeed = -3.0f;
            else
                m_FallSpeed -= g;
        } else {
            // Without this the hold speed of -3 would carry over into the fall when the item walks
            // off an edge.
            if (clamped && (m_PreviousContactFlags & CONTACT_GROUND) && m_FallSpeed < 0.0f) m_FallSpeed = 0.0f;
            m_FallSpeed -= g;
        }
        if ((m_GameFlags & GAME_LIMIT_FALL) && m_FallSpeed < -m_MaxFallSpeed) m_FallSpeed = -m_MaxFallSpeed;
    }

    m_Velocity.w = 0.0f;
    m_Motion.w = 0.0f;
    const KWVector v = m_Velocity + m_Motion + KWVector{0.0f, m_FallSpeed, 0.0f, 0.0f};
    // Velocities are per second and scale with the frame factor, while root motion is already the
    // frame's own. At factor 2 a velocity of 6 moves 0.2, and a root motion of 6 moves 0.1.
    KWVector d = XYZ((v * f + m_RootMotion) * (1.0f / 60.0f));

    const float r = m_Shape.GetSphereRadius();
    // A shape with no real radius has no useful limit, so it moves freely. The sweep flag
    // overrides the flag that lifts the step limit.
    const bool unlimited = r <= 0.001f || ((m_GameFlags & GAME_NO_STEP_LIMIT) && !(m_GameFlags & GAME_SWEEP)) ||
                           (m_Flags & PHYS_UNCLAMPED);
    const float limit = r * m_StepLimit;
    if (unlimited || Dot3(d, d) <= limit * limit) {
        owner->SetPosition(owner->m_Position + d);
    } else if (!(m_GameFlags & GAME_SWEEP)) {
        // The step is cut to the limit in the same direction, and the distance beyond it is
        // dropped, not kept for the next frame.
        const float len = Length3(d);
        if (len > 0.00001f) d = d * (limit / len);
        owner->SetPosition(owner->m_Position + d);
    } else {
        // The sub-step count is clamped as a float before it drives a loop: a huge move
        // or a tiny limit would otherwise sweep for ever (NaN sweeps nothing).
        m_GameFlags |= GAME_SWEEP_PENDING;
        // A move of 1.0 with a limit of 0.3 gives n = 4.83 and sub-steps of about 0.207, below the
        // limit; Sweep runs five of them, the last for the remaining fraction.
        float n = Length3(d) / limit + 1.5f;
        if (!(n > 0.0f)) n = 0.0f;
        if (n > kMaxSubSteps) n = kMaxSubSteps;
        m_SubStep = n > 0.0f ? XYZ(d * (1.0f / n)) : kZero;
        m_SubStepCount = n;
        // In this branch Sweep moves the owner, sub-step by sub-step, so no SetPosition is made
        // here.
        ResolveCollisions();
    }

    // Turns are amounts per frame, so they take the frame factor but no division by 60.
    const KWVector turn = XYZ((m_Turn + m_TurnVelocity) * f);
    owner->SetRotation(owner->m_Rotation + turn);

    m_PreviousTurnVelocity = m_TurnVelocity;
    // The speed of the step after any cut, per second; with a frame factor of 0 it is zero instead
    // of a division by zero.
    m_VelocityOut = f > 0.0f ? d * (60.0f / f) : kZero;
    m_PreviousRootMotion = m_RootMotion;

    // Movers have to add their motion anew before each update. m_FallSpeed is not cleared, because
    // gravity builds it up from frame to frame.
    m_Velocity = m_TurnVelocity = m_RootMotion = m_Motion = m_Turn = kZero;
    m_PreviousContactFlags = m_Flags2;
    // Lets the next contacts add a conveyor push again, so at most one face pushes per update.
    m_GameFlags &= ~uint32_t(GAME_CONVEYOR_DONE);
    return true;
}

bool XItemPhysics::PrepareList(KWCollisionList* list)
{
    if (!m_pOwner || m_Shape.IsType(KWShapeType::None)) return false;
    KWMatrix m = KWMatrix::FromRotation(m_pOwner->m_Rotation, m_pOwner->m_RotationOrder);
    const KWVector& p = m_pOwner->m_Position;
    m.SetRow(3, {p.x, p.y, p.z, 1.0f});
    // The list points at this object's own shape, so it must not outlive the physics.
    list->m_pShapes = &m_Shape;
    list->m_ShapeCount = 1;
    list->m_Placement = m;
    list->ComputeBoundingSphere(m, 4);
    return true;
}

void XItemPhysics::CollidePass(KWCollisionList* list)
{
    list->CollideMeshes();
    m_PushOut = kZero;
    list->ClassifyContacts(0);
    list->CollideShape(this, &m_PushOut, &m_Flags2, 3, &XItemPhysics::ContactCallback);
    // The surface class is taken after the contacts are handled, because ContactCallback fills the
    // face flags. Those are cleared in ResolveCollisions and not in this pass, so a sweep keeps
    // the flags of earlier sub-steps.
    m_SurfaceClass = SurfaceClass(m_FaceFlags, m_Flags2);
    m_PushOut.w = 0.0f;
    ApplyPushOut(list);
}

void XItemPhysics::ResolveCollisions()
{
    // Update has already swept and resolved this move, so the next call uses up the mark and does
    // nothing; a second pass would wipe the contacts the sweep found.
    if (m_GameFlags & GAME_SWEEP_DONE) {
        m_GameFlags &= ~uint32_t(GAME_SWEEP_DONE);
        return;
    }
    m_Flags2 = 0;
    m_FaceFlags = 0;
    m_ContactPoint = kZero;
    m_ContactCount = 0;
    KWCollisionList list;
    list.Init();
    if (!PrepareList(&list)) return;
    if (m_GameFlags & GAME_SWEEP_PENDING) {
        Sweep(list);
        return;
    }
    // With an exclusive item set, its animators are the sole thing collided with, and the map and
    // the other items are skipped.
    if (m_pExclusive) {
        const KWMatrix identity = KWMatrix::Identity();
        m_pExclusive->CollideAnimators(&identity, m_pOwner, &list);
    } else if (KWItemEnv* env = KWItemEnv::GetInstance()) {
        if (!(m_GameFlags & GAME_NO_MAP)) env->CollideWithMap(&list);
        if (!(m_Flags & PHYS_NO_ITEM_CONTACTS)) env->CollideWithItems(&list, m_pOwner);
    }
    CollidePass(&list);
}

void XItemPhysics::Sweep(const KWCollisionList& source)
{
    // The copy shares the source's pools; its query sphere covers the whole path.
    KWCollisionList list(source);
    // The sphere is widened by the path plus one sub-step, so the meshes are gathered once and
    // serve all sub-steps.
    list.m_QueryRadius += Length3(m_SubStep * (m_SubStepCount + 1.0f));
    if (KWItemEnv* env = KWItemEnv::GetInstance()) {
        env->CollideWithMap(&list);
        env->CollideWithItems(&list, m_pOwner);
    }
    m_GameFlags &= ~uint32_t(GAME_SWEEP_PENDING);
    m_GameFlags |= GAME_SWEEP_DONE;
    while (m_SubStepCount > 0.0f) {
        m_SubStepCount -= 1.0f;
        const KWVector t = list.m_Placement.GetRow(3) + m_SubStep;
        list.m_Placement = KWMatrix::Identity();
        list.m_Placement.SetRow(3, {t.x, t.y, t.z, 1.0f});
        // Each sub-step's contacts are its own.
        list.m_ContactCount = 0;
        CollidePass(&list);
        // CollidePass has already moved the owner by the push-out. The list's placement gets it
        // here, so the next sub-step starts from the corrected place, and the owner then needs the
        // sub-step alone.
        const KWVector moved = list.m_Placement.GetRow(3) + m_PushOut;
        list.m_Placement.SetRow(3, {moved.x, moved.y, moved.z, 1.0f});
        m_pOwner->SetPosition(m_pOwner->m_Position + m_SubStep);
    }
}

void XItemPhysics::ApplyPushOut(KWCollisionList* /*list*/)
{
    if (!m_pOwner) return;
    m_pOwner->SetPosition(m_pOwner->m_Position + m_PushOut);
    if (!m_pDragged) return;
    // The dragged item is checked every frame: it may have left the world.
    XItem* dragged = g_GameItemEnv.ValidateItem(m_pDragged);
    if (!dragged || !dragged->m_pPhysics) return;
    // The dragged item follows the push sideways but not in height, so a push up from the ground
    // does not lift it.
    dragged->SetPosition(dragged->m_Position + KWVector{m_PushOut.x, 0.0f, m_PushOut.z, m_PushOut.w});
}

void XItemPhysics::MarkContactDone(void* /*ignored*/, KWContact* contact, void* /*ignored2*/)
{
    contact->m_ContactFlags |= KWContact::kCallbackCalled;
}

uint16_t XItemPhysics::SurfaceClass(uint16_t faceFlags, uint16_t contactFlags)
{
    // Reads the same four-bit value as DropsContact and gives each known one a bit of its own; 40
    // becomes 32, and a value not listed gives 0. A ceiling contact is added on top.
    uint16_t c = 0;
    switch (faceFlags & 0x78) {
    case 8: c = 1; break;
    case 16: c = 2; break;
    case 56: c = 4; break;
    case 32: c = 8; break;
    case 40: c = 32; break;
    case 104: c = 256; break;
    default: break;
    }
    if (contactFlags & CONTACT_CEILING) c |= SURFACE_CEILING;
    return c;
}

void XItemPhysics::ContactCallback(KWContact* contact, void* user)
{
    auto* physics = static_cast<KWItemPhysics*>(user);
    const uint16_t flags = FaceFlags(*contact);
    if (DropsContact(flags, physics)) {
        // A dropped contact ends here: it is not counted, and neither the touched item nor its
        // handler hears of it.
        contact->m_ContactFlags |= KWContact::kIgnore;
        return;
    }
    // The callback can also serve physics of other classes; for those the bookkeeping is skipped,
    // but the touched item is still told.
    XItemPhysics* game = IsKindOf(physics, &s_Class) ? static_cast<XItemPhysics*>(physics) : nullptr;
    if (game) {
        ++game->m_ContactCount;
        if (!(game->m_GameFlags & GAME_CONVEYOR_DONE)) game->AddConveyorPush(*contact);
        // The four-bit value is taken from the first contact that has one and is not merged, since
        // 8 and 16 together would read as 24, another value. The remaining bits are merged over
        // all kept contacts.
        if ((flags & 0x78) && !(game->m_FaceFlags & 0x78)) game->m_FaceFlags |= flags & 0x78;
        game->m_FaceFlags |= flags & 0xFF87;
        KWVector normal = XYZ(contact->m_Normal);
        // The normal is turned round for contacts marked as reversed, so the ceiling test sees one
        // convention.
        if (contact->m_ShapeIndex & KWContact::kReversedNormal) normal = normal * -1.0f;
        game->m_ContactNormal = normal;
        game->m_ContactPoint = contact->m_SurfacePoint;
        // A normal within about 26 degrees of straight down counts as a ceiling.
        if (normal.y < -0.9f) game->m_Flags2 |= CONTACT_CEILING;
    }
    KWItem* touched = TouchedItem(*contact);
    if (!touched) return;
    // The touched item's physics hears first, then its handler, and last this object's own
    // OnItemContact.
    if (touched->m_pPhysics) touched->m_pPhysics->OnContact(physics, *contact);
    if (IsKindOf(touched->m_pHandler, &XItemHandler::s_Class))
        static_cast<XItemHandler*>(touched->m_pHandler)->OnPhysicsContact(physics, contact);
    if (game) game->OnItemContact(touched, contact);
}

// Adds to m_Motion the speed at which the touched face's scrolling texture runs over the surface;
// the next Update moves the item by it. It leaves without a push when the face belongs to no game
// item, has no image or does not scroll.
void XItemPhysics::AddConveyorPush(const KWContact& contact)
{
    // Only the faces of a game item's mesh carry what touches them.
    const KWCollisionCandidate* candidate = contact.m_pCandidate;
    KWItem* owner = TouchedItem(contact);
    if (!candidate || !candidate->m_pEntity ||
        !IsKindOf(static_cast<KWPlacementItem*>(owner), &XItem::s_Class))
        return;
    KWFaceHit hit;
    hit.Init(candidate->m_pEntity, candidate->m_pRecord, contact.m_pGroup,
             KWFaceVertexSource::Face(contact.m_pGroup, contact.m_FaceIndex));
    // A face whose texture lies outside the file's table has no texture and no push.
    const KWTexture* texture = hit.GetTextureEntry();
    if (!texture || !texture->m_pImage) return;
    const float su = float(texture->m_pImage->m_ScrollU) * 0.002f;
    const float sv = float(texture->m_pImage->m_ScrollV) * 0.002f;
    if (su == 0.0f && sv == 0.0f) return;
    KWVector p[3];
    float uv[3][2];
    if (!hit.GetTriangle(p, uv)) return;

    // The u edge is the one along which u changes most and v least, the v edge likewise:
    // on a grid those are the edges along the texture's axes, not the diagonal.
    int eu = 0, ev = 0;
    float du[3], dv[3];
    for (int k = 0; k < 3; ++k) {
        du[k] = uv[(k + 1) % 3][0] - uv[k][0];
        dv[k] = uv[(k + 1) % 3][1] - uv[k][1];
    }
    for (int k = 1; k < 3; ++k) {
        // For texture corners (0, 0), (1, 0) and (0, 1), the first edge wins for u and the third
        // for v; the second, the diagonal, changes both equally and scores 0.
        if (std::fabs(du[k]) - std::fabs(dv[k]) > std::fabs(du[eu]) - std::fabs(dv[eu])) eu = k;
        if (std::fabs(dv[k]) - std::fabs(du[k]) > std::fabs(dv[ev]) - std::fabs(du[ev])) ev = k;
    }
    // A texture scrolling by +s moves its picture toward lower coordinates: the push
    // follows the picture, against the edge's direction of growing u (or v).
    const auto along = [&](int k, float delta, float speed) {
        KWVector e = p[(k + 1) % 3] - p[k];
        e.w = 0.0f;
        e = XYZ(TransformVector4(e, candidate->m_Matrix));
        const float len = Length3(e);
        // Turns texture speed into world speed: scrolling by 0.1 along an edge 4 long over which u
        // grows by 2 gives 0.2. Where u falls along the edge the sign flips, so the push keeps
        // following the picture. A change too small to divide by is left out.
        float s = speed * len;
        if (std::fabs(delta) > 0.001f) s /= delta;
        if (len > 0.00001f) e = e * (1.0f / len);
        return e * -s;
    };
    m_Motion = m_Motion + along(eu, du[eu], su) + along(ev, dv[ev], sv);
    // Set after a push was really added, so a still face touched first does not use up the frame's
    // one push.
    m_GameFlags |= GAME_CONVEYOR_DONE;
}

// ----- XItemPhysicsSphere -----

void* XItemPhysicsSphere::Create()
{
    void* mem = MemAlloc(sizeof(XItemPhysicsSphere));
    return mem ? new (mem) XItemPhysicsSphere() : nullptr;
}

bool XItemPhysicsSphere::Update()
{
    if (m_SphereFlags & SPHERE_FROZEN) return true;
    const float f = FrameFactor();
    m_Motion.w = 0.0f;
    const KWVector step = m_Motion * (f / 60.0f);
    SetPosition(m_Position + step);
    // The sphere's own position leads and the owner is set to it, so moving the owner alone would
    // be undone here.
    if (m_pOwner) m_pOwner->SetPosition(m_Position);
    m_PreviousPush = m_Push;
    m_VelocityOut = f > 0.0f ? step * (60.0f / f) : kZero;
    m_ExtraMotion = m_Push = m_Motion = m_Turn = kZero;
    return true;
}

void XItemPhysicsSphere::Resolve(KWCollisionList* list)
{
    list->ClassifyContacts(0);
    uint16_t flags = 0;
    // Unlike ContactCallback, this merges the flags of all contacts, so the value can be a
    // mixture: 8 and 64 give 72, which the default case reads as 64.
    for (uint32_t i = 0; i < list->m_ContactCount; ++i) flags |= FaceFlags(list->m_Contacts[i]);
    m_Flags2 = flags;
    switch (flags & 0x78) {
    case 8: m_SurfaceClass = 1; break;
    case 16: m_SurfaceClass = 2; break;
    case 40: m_SurfaceClass = 32; break;
    case 56: m_SurfaceClass = 4; break;
    case 96: m_SurfaceClass = 128; break;
    case 104: m_SurfaceClass = 256; break;
    default: m_SurfaceClass = (flags & 0x40) ? 64 : 0; break;
    }

    const XGameApp* app = XGameApp::Get();
    if (app && app->m_LevelKind == 4) {
        const bool passes = m_pOwner && m_pOwner == g_PlayerItem && g_PlayerHandler &&
                            (g_PlayerHandler->m_MoveState == 29 || g_PlayerHandler->m_MoveState == 47 ||
                             g_PlayerHandler->m_MoveState == 62);
        // On levels of this kind, 0x40 faces are marked as ignored before the base Resolve, so
        // they stop nothing unless the owner is the player in one of three move states. Their
        // height is recorded either way.
        for (uint32_t i = 0; i < list->m_ContactCount; ++i) {
            KWContact& c = list->m_Contacts[i];
            if ((FaceFlags(c) & 0x78) != 0x40 || !c.m_pCandidate) continue;
            KWFaceVertexSource source(c.m_pCandidate->m_pEntity, c.m_pCandidate->m_pRecord);
            if (source.Vertices()) {
                KWVector corners[3];
                source.PlacedCorners(KWFaceVertexSource::Face(c.m_pGroup, c.m_FaceIndex), c.m_pCandidate->m_Matrix,
                                     corners);
                const float lowest = std::fmin(corners[0].y, std::fmin(corners[1].y, corners[2].y));
                // Halfway between the lowest corner and the third one; corner heights 0, 0 and 2
                // give 1.
                m_SpecialFaceHeight = (lowest + corners[2].y) * 0.5f;
            }
            if (!passes) c.m_ContactFlags |= KWContact::kIgnore;
        }
    }

    // A silent sphere skips CheckImpact, and with it the ground flag that is set there.
    if (m_Silent) {
        KWItemPhysicsSphere::Resolve(list);
        return;
    }
    // Kept from before the base Resolve, which may change the velocity, so the impact is judged by
    // the speed of arrival.
    const KWVector before = m_Velocity;
    KWItemPhysicsSphere::Resolve(list);
    if (list->m_ContactCount > 0) CheckImpact(m_GroundNormal, before);
}

int32_t XItemPhysicsSphere::ImpactLevel(const KWVector& normal, const KWVector& oldVelocity, float* ny)
{
    // The speed along the normal counts from 0.03 up: 0.1 gives about 25.9, above the threshold of
    // 15, and a level of 100. About 0.07 is the least that sounds.
    const float strength = (std::fabs(Dot4(normal, oldVelocity)) - 0.03f) * 3.7037036f * 100.0f;
    const float len = Length3(normal);
    *ny = len > 0.0f ? normal.y / len : 0.0f;
    // Steep faces and ceilings can sound, while landing on a floor, where ny is 0.3 or more, stays
    // quiet.
    if (!(*ny < 0.3f && strength > 15.0f)) return 0;
    return int32_t(std::fmin(100.0f, strength * 100.0f) * 0.5f + 50.0f);
}

float XItemPhysicsSphere::CheckImpact(const KWVector& normal, const KWVector& oldVelocity)
{
    float ny;
    if (const int32_t level = ImpactLevel(normal, oldVelocity, &ny))
        PlaySoundAtWithRange(m_Position, kImpactSound, 1.0f, 100.0f, level);
    // A normal within about 37 degrees of straight up counts as ground. The flag is cleared
    // otherwise, because Resolve has just filled m_Flags2 with raw face flags.
    if (ny > 0.8f)
        m_Flags2 |= XItemPhysics::CONTACT_GROUND;
    else
        m_Flags2 &= uint16_t(~XItemPhysics::CONTACT_GROUND);
    return ny;
}

bool IsGamePhysics(const KWItemPhysics* physics)
{
    // The two classes derive from different bases, so a test for one would miss the other.
    return IsKindOf(physics, &XItemPhysics::s_Class) || IsKindOf(physics, &XItemPhysicsSphere::s_Class);
}
