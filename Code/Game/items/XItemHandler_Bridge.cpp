/*
 * Answers the start of a script's build entry by giving the item a chain of jointed plank bodies,
 * whose movement is then left to the physics. OnScriptEntryStart filters the entry and uses
 * m_Built to let Build run once. Build attaches a body group to the item and walks along the
 * bridge, remembering the previous plank so that each joint pair can tie it to the next.
 */
#include "Code/Game/items/XItemHandler_Bridge.h"

#include "Code/Game/items/XItem.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/physics/KW6DBodyGroup.h"
#include "Kordwell/physics/KW6DConstraint.h"
#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/physics/KW6DWorld.h"

#include <initializer_list>
#include <new>

namespace {

constexpr uint32_t kPlankRenderFlags = 0x1;
constexpr uint16_t kPlankBodyFlags = 0x8;
constexpr uint32_t kGroupFlags = KW6DObject::FLAG6D_REACT;

KWVector Along(const KWVector& p, const KWVector& x, float a, const KWVector& z, float b)
{
    return {p.x + x.x * a + z.x * b, p.y + x.y * a + z.y * b, p.z + x.z * a + z.z * b, 1.0f};
}

// Plank i's animator and body on the item; null (nothing left behind) when either
// cannot be made.
KW6DRigidBody* MakePlank(XItem* item, const KWVector& at)
{
    auto* plank = static_cast<KWItemAnimator_Entity*>(KWItemAnimator_Entity::Create());
    if (!plank) return nullptr;
    // Binding comes before AddAnimator, so a plank that fails to bind still belongs to this
    // function and can be deleted here.
    if (!plank->Bind(item->m_GeoRef.m_pFile, XItemHandler_Bridge::kPlankEntity)) {
        delete plank;
        return nullptr;
    }
    plank->m_RenderState.flags |= kPlankRenderFlags;
    item->AddAnimator(plank);
    auto* body = static_cast<KW6DRigidBody*>(KW6DRigidBody::Create());
    if (!body) return nullptr;
    body->m_Position = at;
    body->m_pOwner = item;
    body->SetLink(plank);
    body->m_Flags = kPlankBodyFlags;
    return body;
}

}  // namespace

const KWClassRecord XItemHandler_Bridge::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Bridge",
                                                    int32_t(sizeof(XItemHandler_Bridge)), &XItemHandler_Bridge::Create,
                                                    nullptr};

void* XItemHandler_Bridge::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Bridge));
    return mem ? new (mem) XItemHandler_Bridge() : nullptr;
}

int XItemHandler_Bridge::OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry)
{
    (void)channel, (void)script;
    const auto* e = static_cast<const KWScriptEvent*>(entry);
    if (!e || e->m_Type != kBuildEntryKind || e->Read<HashCode>(12) != kBuildEntry) return 2;
    if (!m_Built && item) {
        Build(item);
        // Set whatever Build achieved, so a bridge whose group could not be made is not tried
        // again.
        m_Built = true;
    }
    return 0;
}

void XItemHandler_Bridge::Build(XItem* item)
{
    auto* group = static_cast<KW6DBodyGroup*>(KW6DBodyGroup::Create());
    if (!group) return;
    item->SetPhysics(group);
    KW6DWorld* world = group->m_pWorld;
    if (world) world->AddGroup(group);
    group->m_Flags6D |= kGroupFlags;
    group->SetDefaults();

    const KWMatrix m = KWMatrix::FromRotation(item->m_Rotation, item->m_RotationOrder);
    const KWVector x{m.m[0][0], m.m[0][1], m.m[0][2], 0.0f};
    const KWVector z{m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
    const KWVector p{item->m_Position.x, item->m_Position.y, item->m_Position.z, 1.0f};
    KW6DRigidBody* previous = nullptr;
    // Seven rounds for six planks, since both ends need a joint pair. Planks lie at 0, -0.6 and so
    // on to -3.0 along x, and joints at 0.3, -0.3 and so on to -3.3, halfway between neighbours.
    for (int i = 0; i <= kPlanks; ++i) {
        KW6DRigidBody* plank = i < kPlanks ? MakePlank(item, Along(p, x, -kPlankSpacing * float(i), z, 0.0f)) : nullptr;
        // Joints live in the world only; a joint with neither plank names no body and is
        // not made.
        KW6DRigidBody* a = previous ? previous : plank;
        // With b null the pair hangs plank a on the world: plank 0 in round 0, plank 5 in round 6.
        // A plank that could not be made splits the chain in the same way, with its neighbours
        // held to the world at the gap.
        KW6DRigidBody* b = previous ? plank : nullptr;
        if (world && a) {
            for (float side : {0.5f, -0.5f}) {
                KW6DJoint joint;
                joint.Attach(a, b, Along(p, x, 0.3f - kPlankSpacing * float(i), z, side));
                world->AddJoint(KW6DConstraint::FromJoint(joint));
            }
        }
        if (plank) group->AddBody(plank);
        previous = plank;
    }
}
