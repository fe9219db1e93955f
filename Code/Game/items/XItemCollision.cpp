/*
 * Pushes overlapping items apart once per pass. ResolveAll fills one record per item that takes
 * part, threads the records into a list sorted by x, and walks that list so that each item meets
 * only its followers within a window. TestPair compares the shapes of a close pair, tells both
 * handlers, and lets Respond split the push by weight or speed and hand it to the physics objects.
 * Records with several shapes point into their handler's m_Shapes, so those arrays must stay as
 * gathered until the pass ends. The records themselves are scratch memory or a static buffer and
 * mean nothing between passes.
 */
#include "Code/Game/items/XItemCollision.h"

#include <cmath>
#include <cstring>

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/anim/KWScratchBuffer.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/world/KWItem.h"

XItemCollisionRecord* XItemCollision::s_pBuffer = nullptr;
int XItemCollision::s_Capacity = 0;

namespace {

// The locator the items answer with their collision shape records.
constexpr uint32_t kShapeQuery = 0x10000001;

bool PlayerLeftOut()
{
    const XGameApp* app = XGameApp::Get();
    const uint8_t mode = app ? app->m_HealthBarStyle : 0;
    return mode == 2 || mode == 3 || mode == 4;
}

// A record refuses another whose list mask has one of its refusal bits 0x1, 0x2.
bool Refuses(const XItemCollisionRecord& a, const XItemCollisionRecord& b)
{
    return (a.m_CollisionFlags & b.m_ListMask & 0x3u) != 0;
}

const KWLocatorRecord& ShapeAt(const XItemCollisionRecord& r, int i)
{
    return r.m_pShapes ? (*r.m_pShapes)[i] : r.m_Shape;
}

// The record memory is raw, so each field a later step reads must be written here. m_Shape is
// filled only for a single shape, the one case in which ShapeAt reads it.
void Fill(XItemCollisionRecord* r, KWItem* item, XItemHandler* handler)
{
    KWItemPhysics* physics = item->m_pPhysics;
    r->m_pItem = item;
    r->m_pHandler = handler;
    const int count = XItemCollision::GatherItemShapes(handler, item);
    r->m_ShapeCount = uint16_t(count);
    r->m_pShapes = count == 1 ? nullptr : &handler->m_Shapes;
    if (count == 1) r->m_Shape = handler->m_Shapes[0];
    r->m_Position = item->m_Position;
    r->m_Push = {0, 0, 0, 0};
    KWVector v{0, 0, 0, 0};
    r->m_CollisionFlags = 0;
    if (IsKindOf(physics, &XItemPhysics::s_Class)) {
        const auto* p = static_cast<const XItemPhysics*>(physics);
        v = p->m_VelocityOut;
        r->m_CollisionFlags = p->m_GameFlags;
    } else if (IsKindOf(physics, &XItemPhysicsSphere::s_Class)) {
        const auto* p = static_cast<const XItemPhysicsSphere*>(physics);
        v = p->m_VelocityOut;
        r->m_CollisionFlags = p->m_SphereFlags;
    } else {
        // Other physics classes still supply a speed, but have no collision flags here and so
        // refuse nobody.
        physics->GetVelocity(&v);
    }
    r->m_Speed = Length3(v);
    r->m_Key = item->m_Position.x;
    r->m_ListMask = item->m_CategoryMask;
    const bool ext = IsKindOf(physics, &KWItemPhysicsExt::s_Class);
    r->m_Kind = ext ? static_cast<const KWItemPhysicsExt*>(physics)->m_ContactTag : 0;
    r->m_Extra = ext ? static_cast<const KWItemPhysicsExt*>(physics)->m_ExtWord : 0;
    r->m_Next = XItemCollisionRecord::kEnd;
}

// Adds to what the physics already holds, so pushes from several contacts add up. An item with any
// other physics class takes part in contacts but is not moved.
void AddPush(KWItem* item, const KWVector& push)
{
    KWItemPhysics* physics = item->m_pPhysics;
    if (IsKindOf(physics, &XItemPhysics::s_Class))
        static_cast<XItemPhysics*>(physics)->AddMoveVector(push);
    else if (IsKindOf(physics, &XItemPhysicsSphere::s_Class))
        static_cast<XItemPhysicsSphere*>(physics)->m_Push = static_cast<XItemPhysicsSphere*>(physics)->m_Push + push;
}

}  // namespace

int XItemCollision::CountItemCollisionShapes(GrowableArray<KWLocatorRecord>* shapes, KWItem* item)
{
    shapes->SetCount(0);
    item->GatherLocators(kShapeQuery, shapes, 0);
    return shapes->GetCount();
}

int XItemCollision::GatherItemShapes(XItemHandler* handler, KWItem* item)
{
    GrowableArray<KWLocatorRecord>& shapes = handler->m_Shapes;
    GrowableArray<KWLocatorRecord>& kept = handler->m_GatheredShapes;
    // m_Shapes is copied even when unchanged: other code may have written it since.
    if (handler->m_ShapesKey.Unchanged(item, kShapeQuery)) {
        shapes.SetCount(kept.GetCount());
        // A resize that did not reach the wanted count falls through to a fresh gather instead of
        // copying past the array.
        if (shapes.GetCount() == kept.GetCount()) {
            if (kept.GetCount() > 0)
                std::memcpy(shapes.GetData(), kept.GetData(), sizeof(KWLocatorRecord) * size_t(kept.GetCount()));
            return shapes.GetCount();
        }
    }
    CountItemCollisionShapes(&shapes, item);
    kept.SetCount(shapes.GetCount());
    if (kept.GetCount() != shapes.GetCount()) {
        // The kept copy could not be sized, so the key is cleared to stop the next call from
        // taking it for a match.
        handler->m_ShapesKey.Clear();
    } else if (kept.GetCount() > 0) {
        std::memcpy(kept.GetData(), shapes.GetData(), sizeof(KWLocatorRecord) * size_t(kept.GetCount()));
    }
    return shapes.GetCount();
}

void XItemCollision::ReleaseBuffer()
{
    MemFree(s_pBuffer);
    s_pBuffer = nullptr;
    s_Capacity = 0;
}

// Ranks who gives way. The positive terms add up to 15 at most, so the 32 taken off for GAME_LIGHT
// puts a light item below any item without that flag: its best is 15 - 32 = -17.
int XItemCollision::Weight(const XItemCollisionRecord& r)
{
    int w = 0;
    if (r.m_CollisionFlags & XItemPhysics::GAME_AI_CHARACTER) w += 8;
    if (r.m_CollisionFlags & XItemPhysics::GAME_HEAVY) w += 4;
    if (r.m_Kind & 0x4) w += 2;
    if (r.m_Speed < 0.005f) w += 1;
    if (r.m_CollisionFlags & XItemPhysics::GAME_LIGHT) w -= 32;
    return w;
}

void XItemCollision::Respond(XItemCollisionRecord* a, XItemCollisionRecord* b, float radiusA, float radiusB,
                             float depth, const KWVector& vector)
{
    const int wa = Weight(*a), wb = Weight(*b);
    float shareA;
    if (wa != wb) {
        // With unequal weights the lighter item takes the whole push and the heavier one none.
        shareA = wa < wb ? 1.0f : 0.0f;
    } else if (std::fabs(a->m_Speed - b->m_Speed) < 0.001f) {
        shareA = 0.5f;
    } else {
        // Equal weights share by speed, so the faster item yields more: speeds 0.3 and 0.1 give A
        // 0.75 and B 0.25. The sum cannot be zero here, because equal speeds took the branch
        // above.
        shareA = a->m_Speed / (a->m_Speed + b->m_Speed);
        shareA = shareA < 0.0f ? 0.0f : (shareA > 1.0f ? 1.0f : shareA);
    }
    const float shareB = 1.0f - shareA;
    KWVector n{vector.x, 0.0f, vector.z, 0.0f};
    const float len = Length3(n);
    // A contact that is almost vertical leaves a direction too short to normalise; it stays near
    // zero and hardly pushes.
    if (len > 0.00001f) n = n * (1.0f / len);
    // The depth is capped at 45% of the item's own radius so that a deep overlap is not undone in
    // one jump. Depth 0.2 with radius 0.4 is cut to 0.18; at half share that is 0.18 * 0.5 * 60 =
    // 5.4, away from B.
    a->m_Push = n * (-std::fmin(depth, 0.45f * radiusA) * shareA * 60.0f);
    b->m_Push = n * (std::fmin(depth, 0.45f * radiusB) * shareB * 60.0f);
    AddPush(a->m_pItem, a->m_Push);
    AddPush(b->m_pItem, b->m_Push);
}

void XItemCollision::TestPair(XItemCollisionRecord* a, XItemCollisionRecord* b)
{
    for (int i = 0; i < a->m_ShapeCount; ++i) {
        const KWCollisionShape sa = KWCollisionShape::FromGeometry(ShapeAt(*a, i));
        for (int j = 0; j < b->m_ShapeCount; ++j) {
            const KWCollisionShape sb = KWCollisionShape::FromGeometry(ShapeAt(*b, j));
            KWShapeContact contact;
            if (!KWCollisionShape::Contact(sa, sb, &contact)) continue;
            // Runs once for each pair of touching shapes, so handlers with several shapes can hear
            // of the same partner repeatedly in one pass.
            a->m_pHandler->OnItemCollision(b->m_pHandler);
            b->m_pHandler->OnItemCollision(a->m_pHandler);
            Respond(a, b, contact.m_RadiusA, contact.m_RadiusB, contact.m_Depth, contact.m_Vector);
        }
    }
}

void XItemCollision::ResolveAll()
{
    KWList* list = g_GameItemEnv.GetCategoryList(XGameItemEnv::kPhysicsList);
    if (!list) return;
    int count = 0;
    for (KWListNode* n = list->m_pFirst; n; n = n->m_pNext) ++count;
    if (count == 0) return;

    // The records live on the scratch stack; a pass too large for it uses a buffer of
    // its own, grown by whole steps and kept for the next frames.
    KWScratchBuffer scratch;
    auto* records = static_cast<XItemCollisionRecord*>(scratch.Alloc(uint32_t(count) * sizeof(XItemCollisionRecord)));
    if (!records) {
        if (count > s_Capacity) {
            // Rounds up to whole steps: 130 records give 257 / 128 = 2 steps, so room for 256.
            const int capacity = (count + kGrowStep - 1) / kGrowStep * kGrowStep;
            void* grown = MemRealloc(s_pBuffer, uint32_t(capacity) * sizeof(XItemCollisionRecord));
            // The pointer and capacity are replaced only after success, so they keep matching each
            // other when the pass is skipped.
            if (!grown) {
                KWLogWarning("ResolveItemCollisions: no memory for %d item records; pass skipped", count);
                return;
            }
            s_pBuffer = static_cast<XItemCollisionRecord*>(grown);
            s_Capacity = capacity;
        }
        records = s_pBuffer;
    }

    const bool leavePlayerOut = PlayerLeftOut();
    uint16_t head = XItemCollisionRecord::kEnd;
    int used = 0;
    for (KWListNode* n = list->m_pFirst; n; n = n->m_pNext) {
        auto* item = static_cast<KWItem*>(static_cast<KWListNodeEx*>(n)->m_pOwnerOrData);
        if (!item || !item->m_pPhysics || !IsKindOf(item->m_pHandler, &XItemHandler::s_Class)) continue;
        if (leavePlayerOut && item == g_PlayerItem) continue;
        // Index 0xFFFF is the end mark, so 0xFFFE is the last one a record may have.
        if (used == XItemCollisionRecord::kEnd) break;  // the x order's links are 16 bits
        XItemCollisionRecord* r = &records[used];
        Fill(r, item, static_cast<XItemHandler*>(item->m_pHandler));
        // After every record whose key is not greater: equal keys keep gathering order.
        uint16_t* link = &head;
        while (*link != XItemCollisionRecord::kEnd && records[*link].m_Key <= r->m_Key) link = &records[*link].m_Next;
        r->m_Next = *link;
        *link = uint16_t(used);
        ++used;
    }

    constexpr float kTestSq = kTestDistance * kTestDistance;
    for (uint16_t s = head; s != XItemCollisionRecord::kEnd; s = records[s].m_Next) {
        XItemCollisionRecord* rs = &records[s];
        for (uint16_t o = rs->m_Next; o != XItemCollisionRecord::kEnd; o = records[o].m_Next) {
            XItemCollisionRecord* ro = &records[o];
            // Keys only rise along the list, so the first one beyond the window ends the search
            // for this record.
            if (ro->m_Key - rs->m_Key > kWindow) break;
            const KWVector d = ro->m_Position - rs->m_Position;
            // The negated comparison also drops a pair whose distance is not a number. One
            // refusal, from either side, is enough to skip the pair.
            if (!(Dot3(d, d) < kTestSq) || Refuses(*rs, *ro) || Refuses(*ro, *rs)) continue;
            TestPair(rs, ro);
        }
    }
}

void ResolveItemCollisions() { XItemCollision::ResolveAll(); }
