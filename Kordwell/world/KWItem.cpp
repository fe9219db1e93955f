/*
 * Drives a placement node through the animators it owns: updating, rendering, locator lookup,
 * bounds and the collision, sphere and ray queries walk one list in order and combine or forward
 * the results. The queries fetch the item's world matrix first and hand it down, and animators
 * skipped by a box test have their m_WorldValid flag cleared. Membership of the environment's
 * lists is kept as a 32-bit mask, with one list node for each category. Animators, handler and
 * physics object belong to the item and are deleted with it.
 */
#include "Kordwell/world/KWItem.h"

#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWItemHandler.h"
#include "Kordwell/world/KWItemPhysics.h"
#include "Kordwell/world/KWItemUpdate.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"

#include <new>

const KWClassRecord KWItem::s_Class = {&KWPlacementItem::s_Class, "KWItem", sizeof(KWItem), &KWItem::Create, nullptr};

namespace {

// A node outside any list names itself as its owner, and SetEnvListMembership restores this value
// when it takes a node out.
void InitCategoryNode(KWListNodeEx* node)
{
    node->m_pPrev = node->m_pNext = nullptr;
    node->m_pOwnerOrData = node;
}

}  // namespace

KWItem::KWItem()
{
    m_Flags = 0x000b;
    m_TransformFlags |= 0x13;
    for (KWListNodeEx& n : m_CategoryNodes) InitCategoryNode(&n);
    KWItemEnv* env = KWItemEnv::GetInstance();
    int n = env ? env->GetCategoryCount() : 0;
    // The first five categories use the nodes inside the item and the rest are allocated: eight
    // categories give three extension nodes. If there is no environment or the allocation fails,
    // m_ExtensionCount stays 0 and GetEnvListNode answers null for the higher categories.
    if (n > INLINE_CATEGORY_NODES) {
        m_pExtensionNodes = static_cast<KWListNodeEx*>(MemAlloc(sizeof(KWListNodeEx) * (n - INLINE_CATEGORY_NODES)));
        if (m_pExtensionNodes) {
            m_ExtensionCount = n - INLINE_CATEGORY_NODES;
            for (int i = 0; i < m_ExtensionCount; ++i) InitCategoryNode(new (&m_pExtensionNodes[i]) KWListNodeEx());
        }
    }
}

KWItem::~KWItem()
{
    KWListNode* node = m_Animators.m_pFirst;
    while (node) {
        // The next link is read first because the animator is gone after DeleteItemAnimator.
        // Parent and list node are reset before that, so the dying animator no longer refers to
        // the item or its neighbours.
        KWListNode* next = node->m_pNext;
        KWItemAnimator* a = static_cast<KWItemAnimator*>(KWPlacementItem::FromListNode(node));
        a->m_pParent = nullptr;
        a->m_ListNode = KWListNode();
        DeleteItemAnimator(a);
        node = next;
    }
    m_Animators = KWList();
    delete m_pPhysics;
    delete m_pHandler;
    MemFree(m_pExtensionNodes);
}

const KWClassRecord* KWItem::GetClass() const { return &s_Class; }

void* KWItem::Create()
{
    void* mem = MemAlloc(sizeof(KWItem));
    return mem ? new (mem) KWItem() : nullptr;
}

// The item takes ownership, and the destructor deletes the handler that is set at that time. Null
// is accepted and leaves the item without one.
KWItemHandler* KWItem::SetHandler(KWItemHandler* handler)
{
    m_pHandler = handler;
    if (handler) handler->m_pOwner = this;
    return handler;
}

KWItemPhysics* KWItem::SetPhysics(KWItemPhysics* physics)
{
    m_pPhysics = physics;
    if (physics) physics->m_pOwner = this;
    return physics;
}

KWItemAnimator* KWItem::AddAnimator(KWItemAnimator* animator)
{
    if (!animator) return nullptr;
    animator->m_pParent = this;
    // Any world matrix the animator already holds was made under another parent, so it is marked
    // as out of date.
    animator->m_WorldValid = 0;
    m_Animators.AddTail(&animator->m_ListNode);
    return animator;
}

// The animator must be in this item's list. It is deleted here, so the caller's pointer is dead
// afterwards.
void KWItem::RemoveAnimator(KWItemAnimator* animator)
{
    if (!animator) return;
    m_Animators.Remove(&animator->m_ListNode);
    animator->m_pParent = nullptr;
    DeleteItemAnimator(animator);
}

KWItemAnimator* KWItem::GetFirstAnimator() const
{
    return static_cast<KWItemAnimator*>(KWPlacementItem::FromListNode(m_Animators.m_pFirst));
}

KWItemAnimator* KWItem::FindAnimatorByClass(const KWClassRecord* record) const
{
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator()) {
        // A null record matches any class, which makes the call return the first animator.
        if (!record || a->GetClass()->IsKindOf(record)) return a;
    }
    return nullptr;
}

KWItemAnimator* KWItem::FindAnimatorByHashCode(uint32_t hashCode) const
{
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator()) {
        if (a->m_GeoRef.m_Code == hashCode) return a;
    }
    return nullptr;
}

void KWItem::NotifyAnimators(int value)
{
    KWItemAnimator* a = GetFirstAnimator();
    while (a) {
        a->SetEffectsEnabled(value);
        a = a->GetNextAnimator();
    }
}

KWListNodeEx* KWItem::GetEnvListNode(int n)
{
    if (n < INLINE_CATEGORY_NODES) return &m_CategoryNodes[n];
    // With eight categories, n = 6 gives extension node 1, while n = 8 lies past the three
    // extension nodes and gives null.
    return n - INLINE_CATEGORY_NODES < m_ExtensionCount ? &m_pExtensionNodes[n - INLINE_CATEGORY_NODES] : nullptr;
}

uint32_t KWItem::SetEnvListMembership(KWItemEnv* env, uint32_t mask)
{
    if (mask == m_CategoryMask) return mask;
    // Only bits that differ are touched. Going from 0110 to 0011 changes 0101: the item joins
    // category 0 and leaves category 2, and its place in category 1 is kept.
    uint32_t changed = mask ^ m_CategoryMask;
    for (int n = 0; n < 32; ++n) {
        if (!(changed >> n & 1)) continue;
        KWList* list = env->GetCategoryList(n);
        KWListNodeEx* node = GetEnvListNode(n);
        if (!list || !node) continue;
        if (mask >> n & 1) {
            list->AddHeadWithData(node, this);
        } else {
            list->Remove(node);
            node->m_pOwnerOrData = node;
        }
    }
    m_CategoryMask = mask;
    return mask;
}

void KWItem::VisitAnimators(VisitCallback callback, void* user)
{
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator()) a->Visit(callback, user);
}

void KWItem::UpdateAnimators()
{
    KWItemAnimator* a = GetFirstAnimator();
    while (a) {
        // RemoveAnimator below may free the current animator, so its successor is fetched
        // beforehand.
        KWItemAnimator* next = a->GetNextAnimator();
        if (a->m_Flags & FLAG_ACTIVE) {
            a->Update();
            a->m_Flags &= ~FLAG_FRESH;
        }
        // Removal is tested for inactive animators too, and after Update, so one that becomes
        // removable during its own update goes in the same walk.
        if (IsRemovable(a->m_Flags))
            RemoveAnimator(a);
        else
            a->RecomputeBounds(false);
        a = next;
    }
}

void KWItem::UpdateItem() { RunItemUpdate(*this); }

void KWItem::UpdatePhysics()
{
    if (m_pPhysics && !(m_pPhysics->m_Flags & KWItemPhysics::FLAG_SUSPENDED)) (void)m_pPhysics->Update();
}

int KWItem::RenderItem(const KWMatrix* parent, const KWRenderState* parentState)
{
    uint32_t word = 0;
    // The world matrix is refreshed before the visibility test, so hidden items get one as well.
    // Passes without bit 0 draw with the matrix already stored.
    if (g_RenderPassFlags & 1) GetWorldMatrix(parent, &word);
    if (!(m_Flags & FLAG_VISIBLE)) return 0;
    KWRenderState combined;
    KWRenderState::Combine(&combined, parentState, &m_RenderState);
    int result = 0;
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator()) {
        if (a->m_Flags & FLAG_VISIBLE) result |= a->Render(&m_WorldMatrix, &combined, &word);
    }
    return result;
}

void KWItem::LocatorToParent(KWLocatorRecord* r, const KWMatrix& local) const
{
    // A w of 1 makes the translation of the matrix apply to the position. The local rotation is
    // multiplied on the left, so it acts after the locator's own.
    KWVector p{r->m_Position.x, r->m_Position.y, r->m_Position.z, 1.0f};
    Vec4Transform(&r->m_Position, &p, &local);
    r->m_Rotation = KWQuat::FromMatrix(local) * r->m_Rotation;
}

uintptr_t KWItem::GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra)
{
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator()) {
        if (uintptr_t r = a->GetLocator(hashCode, out, flags, extra)) {
            // Flag 0x04 leaves the record in the item's own space. The first animator that answers
            // ends the search.
            if (!(flags & 0x04)) LocatorToParent(out, BuildLocalMatrix());
            return r;
        }
    }
    return 0;
}

void KWItem::GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags)
{
    // Records already in the array belong to the caller and must not be transformed again. With
    // three present and two added, only indices 3 and 4 are converted.
    int first = array->GetCount();
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator()) a->GatherLocators(hashCode, array, flags);
    if (flags & 0x04) return;
    const KWMatrix local = BuildLocalMatrix();
    for (int i = first; i < array->GetCount(); ++i) {
        KWLocatorRecord* r = &array->GetData()[i];
        LocatorToParent(r, local);
        r->m_Position.w = 0.0f;
    }
}

bool KWItem::GetBounds(KWBox* box, uint32_t flags)
{
    if (!m_Animators.m_pFirst) {
        *box = KWBox{};
        return false;
    }
    // The box starts inside out, so the first union replaces both corners as long as the
    // coordinates stay within a million units of the origin.
    box->m_Min = {1000000.0f, 1000000.0f, 1000000.0f, 0.0f};
    box->m_Max = {-1000000.0f, -1000000.0f, -1000000.0f, 0.0f};
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator())
        box->Union(a->m_Bounds.Transform(a->BuildLocalMatrix()));
    // The union is built in the item's space, and flag 0x02 keeps it there instead of moving it to
    // the parent's.
    if (!(flags & 0x02)) *box = box->Transform(BuildLocalMatrix());
    return true;
}

void KWItem::CollideAnimators(const KWMatrix* parent, KWItem* moving, KWCollisionList* list)
{
    if (!moving->m_pPhysics) return;
    if ((list->m_QueryFlags & KWCollisionList::kQueryFlagNeighbours) && m_pPhysics && (m_pPhysics->m_Flags & KWItemPhysics::FLAG_FILTERED)) return;
    if (m_pPhysics && (m_pPhysics->m_Flags & KWItemPhysics::FLAG_STATIC)) return;
    uint32_t word = 0;
    const KWMatrix* world = GetWorldMatrix(parent, &word);
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator()) {
        // An animator without valid bounds cannot be ruled out by its box, so it goes straight to
        // Collide.
        if (a->m_StateBits & STATE_BOUNDS_VALID) {
            KWBox b = a->m_Bounds.Transform(a->m_WorldMatrix);
            if (!b.ContainsPointWithMargin(list->m_QueryCentre, list->m_QueryRadius)) {
                a->m_WorldValid = 0;
                continue;
            }
        }
        a->Collide(world, list, &word);
    }
}

void KWItem::SphereQuery(const KWMatrix* parent, KWSphereQuery* query)
{
    uint32_t word = 0;
    const KWMatrix* world = GetWorldMatrix(parent, &word);
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator()) a->SphereQuery(world, query, &word);
}

void KWItem::RayQuery(const KWMatrix* parent, KWRayQuery* query)
{
    uint32_t word = 0;
    const KWMatrix* world = GetWorldMatrix(parent, &word);
    const bool stopAtFirstHit = query->m_StopAtFirstHit != 0;
    for (KWItemAnimator* a = GetFirstAnimator(); a; a = a->GetNextAnimator()) {
        if (a->m_StateBits & STATE_BOUNDS_VALID) {
            KWBox b = a->m_Bounds.Transform(a->m_WorldMatrix);
            if (!b.IntersectsSegment(query->m_Start, query->m_Delta)) {
                a->m_WorldValid = 0;
                continue;
            }
        }
        a->RayQuery(world, query, &word);
        // The hit bit is tested after each animator, so stopping early yields the first hit in
        // list order, which need not be the nearest.
        if (stopAtFirstHit && (query->m_HitFlags & 1)) break;
    }
}
