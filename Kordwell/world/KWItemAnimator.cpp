/*
 * Creates animators from hash codes, frees them again, and supplies the base behaviour that passes
 * updates, drawing, locator searches and collision on to child animators. The type in a hash code
 * selects a kind number, which leads either to a factory in the kind table, for an animator bound
 * to a geometry file, or to construction in a pool slot, for one that is not yet bound. Both sorts
 * go back through DeleteItemAnimator, where m_Pooled decides how the memory is returned.
 */
#include "Kordwell/world/KWItemAnimator.h"

#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_DynLight.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemAnimator_ForceFeedback.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemAnimator_Sound.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/core/KWObjectPool.h"

#include <algorithm>
#include <new>

namespace {

// A pool slot holds the largest kind that may be constructed in one.
constexpr uint32_t kAnimatorSlotSize =
    std::max({sizeof(KWItemAnimator), sizeof(KWItemAnimator_ForceFeedback), sizeof(KWItemAnimator_Particle),
              sizeof(KWItemAnimator_Anim), sizeof(KWItemAnimator_Script), sizeof(KWItemAnimator_Sound), sizeof(KWItemAnimator_Entity),
              sizeof(KWItemAnimator_DynLight)});
// A slot size that is a multiple of a kind's alignment keeps slots aligned when they follow one
// another in a block. The map animator is absent from the size list because the pooled path does
// not construct one.
static_assert(kAnimatorSlotSize % alignof(KWItemAnimator_Particle) == 0);
static_assert(kAnimatorSlotSize % alignof(KWItemAnimator_Anim) == 0);
static_assert(kAnimatorSlotSize % alignof(KWItemAnimator_Script) == 0);
static_assert(kAnimatorSlotSize % alignof(KWItemAnimator_Sound) == 0);
static_assert(kAnimatorSlotSize % alignof(KWItemAnimator_Entity) == 0);
static_assert(kAnimatorSlotSize % alignof(KWItemAnimator_DynLight) == 0);

// The class Create functions return void pointers, and these wrappers give them the function type
// that the kind table stores.
KWItemAnimator* CreateForceFeedback() { return static_cast<KWItemAnimator*>(KWItemAnimator_ForceFeedback::Create()); }
KWItemAnimator* CreateAnim() { return static_cast<KWItemAnimator*>(KWItemAnimator_Anim::Create()); }
KWItemAnimator* CreateMap() { return static_cast<KWItemAnimator*>(KWItemAnimator_Map::Create()); }
KWItemAnimator* CreateScript() { return static_cast<KWItemAnimator*>(KWItemAnimator_Script::Create()); }
KWItemAnimator* CreateSound() { return static_cast<KWItemAnimator*>(KWItemAnimator_Sound::Create()); }
KWItemAnimator* CreateEntity() { return static_cast<KWItemAnimator*>(KWItemAnimator_Entity::Create()); }
KWItemAnimator* CreateParticle() { return static_cast<KWItemAnimator*>(KWItemAnimator_Particle::Create()); }
KWItemAnimator* CreateDynLight() { return static_cast<KWItemAnimator*>(KWItemAnimator_DynLight::Create()); }

}  // namespace

// The animator pool: 16 slots a block.
KWObjectPool g_AnimatorPool KW_STATIC_ORDER(KW_PRIO_ENGINE_POOLS)(16, kAnimatorSlotSize);

// The row order is fixed by the numbers ItemAnimatorKindForType returns: type 17 gives 4, which
// must be the particle row. CreatePooledItemAnimator tests the same numbers, so a reordering has
// to change all three places.
const KWItemAnimatorKind g_ItemAnimatorKinds[8] = {
    {&KWItemAnimator_Script::s_Class, &CreateScript},                                  // 4 script
    {&KWItemAnimator_Anim::s_Class, &CreateAnim},                                      // 3 anim
    {&KWItemAnimator_Entity::s_Class, &CreateEntity},                                  // 2 entity
    {&KWItemAnimator_Map::s_Class, &CreateMap},                                        // 5 map
    {&KWItemAnimator_Particle::s_Class, &CreateParticle},                              // 17 particle
    {&KWItemAnimator_Sound::s_Class, &CreateSound},                                    // 26, 27 sound
    {&KWItemAnimator_DynLight::s_Class, &CreateDynLight},                              // 19 dynamic light
    {&KWItemAnimator_ForceFeedback::s_Class, &CreateForceFeedback},                  // 36 force feedback
};

// Types 26 and 27 share the sound kind. A type without an animator gives -1, which must be checked
// before the table is indexed.
int ItemAnimatorKindForType(uint32_t type)
{
    switch (type) {
    case 4: return 0;
    case 3: return 1;
    case 2: return 2;
    case 5: return 3;
    case 17: return 4;
    case 26:
    case 27: return 5;
    case 19: return 6;
    case 36: return 7;
    default: return -1;
    }
}

const KWClassRecord KWItemAnimator::s_Class = {&KWPlacementItem::s_Class, "KWItemAnimator", sizeof(KWItemAnimator),
                                               &KWItemAnimator::Create, nullptr};

KWItemAnimator::KWItemAnimator() = default;

KWItemAnimator::~KWItemAnimator()
{
    // Deleting a pooled animator directly would hand a pool slot to the wrong allocator.
    // DeleteItemAnimator clears the mark before it runs the destructor, so only other routes stop
    // here.
    if (m_Pooled) KWFatal("KWItemAnimator: a pooled animator is released only through DeleteItemAnimator");
}

const KWClassRecord* KWItemAnimator::GetClass() const { return &s_Class; }

void* KWItemAnimator::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator));
    return mem ? new (mem) KWItemAnimator() : nullptr;
}

void KWItemAnimator::Update()
{
    if (m_Children.m_pFirst) UpdateChildList(GetFirstChild());
}

int KWItemAnimator::Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags)
{
    // The matrix is refreshed only in passes with bit 0 set; in other passes the children are
    // drawn under the one stored earlier.
    if (g_RenderPassFlags & 1) GetWorldMatrix(parent, matrixFlags);
    if (!m_Children.m_pFirst) return 0;
    return RenderPlacementList(&m_WorldMatrix, state, matrixFlags, GetFirstChild());
}

// Returns the index of the first new record: adding two to an array of five gives 5, and the
// copies sit at 5 and 6.
int AppendLocatorRecords(GrowableArray<KWLocatorRecord>* array, const KWLocatorRecord& record, int n)
{
    int first = array->GetCount();
    array->AppendCopies(record, n);
    return first;
}

void KWItemAnimator::GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags)
{
    static uint32_t s_Scratch;
    KWLocatorRecord record{};
    // This version adds at most one record, the one GetLocator finds. The scratch word only gives
    // the extra argument somewhere to point, and its content is not used here.
    if (GetLocator(hashCode, &record, flags, &s_Scratch)) AppendLocatorRecords(array, record, 1);
}

uintptr_t KWItemAnimator::GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra)
{
    // The base animator has no locators of its own, so without flag 0x80, which opens the search
    // to its children, the answer is 0.
    return (flags & 0x80) ? GetChildLocator(hashCode, out, flags, extra) : 0;
}

uintptr_t KWItemAnimator::GetNearestLocator(const KWVector& point, KWLocatorRecord* out, uint32_t flags)
{
    return (flags & 0x80) ? GetChildNearestLocator(point, out, flags) : 0;
}

uint32_t KWItemAnimator::SetVisible(uint32_t hashCode, bool on)
{
    // A code other than the animator's own changes nothing, and the code is returned either way.
    if (hashCode == m_GeoRef.m_Code) {
        if (on) {
            m_Flags |= FLAG_VISIBLE;
            // RenderItem skips hidden animators, so the stored world matrix may be old by the time
            // this one is shown again.
            m_WorldValid = 0;
        } else {
            m_Flags &= ~FLAG_VISIBLE;
        }
    }
    return hashCode;
}

void KWItemAnimator::Visit(VisitCallback callback, void* user)
{
    // The parent is visited before its children. The callback must leave the animator alive,
    // because its child list and next link are read after the callback returns.
    callback(this, user);
    for (KWPlacementItem* c = GetFirstChild(); c; c = c->GetNext()) static_cast<KWItemAnimator*>(c)->Visit(callback, user);
}

void* KWItemAnimator::GetGeoObject()
{
    // The entry is looked up on each call rather than cached, and the result is null when there is
    // none.
    const KWGeoTableEntry* e = m_GeoRef.FindEntry();
    return e ? e->Target<void>() : nullptr;
}

bool KWItemAnimator::GetBounds(KWBox* box, uint32_t flags)
{
    // The base class has no bounds to report, hence false. Flag 0x01 leaves the caller's box as it
    // was instead of clearing it.
    if (!(flags & 0x01)) *box = KWBox{};
    return false;
}

uintptr_t KWItemAnimator::GetChildLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra)
{
    for (KWPlacementItem* c = GetFirstChild(); c; c = c->GetNext()) {
        if (uintptr_t r = static_cast<KWItemAnimator*>(c)->GetLocator(hashCode, out, flags, extra)) return r;
    }
    return 0;
}

void KWItemAnimator::GatherChildLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags)
{
    for (KWPlacementItem* c = GetFirstChild(); c; c = c->GetNext())
        static_cast<KWItemAnimator*>(c)->GatherLocators(hashCode, array, flags);
}

uintptr_t KWItemAnimator::GetChildNearestLocator(const KWVector& point, KWLocatorRecord* out, uint32_t flags)
{
    for (KWPlacementItem* c = GetFirstChild(); c; c = c->GetNext()) {
        // The first child that answers wins; distances are not compared between children.
        if (uintptr_t r = static_cast<KWItemAnimator*>(c)->GetNearestLocator(point, out, flags)) return r;
    }
    return 0;
}

void KWItemAnimator::CollideChildren(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags)
{
    for (KWPlacementItem* c = GetFirstChild(); c; c = c->GetNext())
        static_cast<KWItemAnimator*>(c)->Collide(world, list, matrixFlags);
}

// Null comes back for a missing file or image, a type without a kind, a failed creation or a
// failed Bind, so a non-null result is always bound.
KWItemAnimator* CreateItemAnimator(KWGeoFile* file, uint32_t hashCode)
{
    if (!file || !file->GetImage()) return nullptr;
    int kind = ItemAnimatorKindForType(HashCodeType(hashCode));
    if (kind < 0) return nullptr;
    KWItemAnimator* a = g_ItemAnimatorKinds[kind].m_Create();
    if (!a) return nullptr;
    if (!a->Bind(file, hashCode)) {
        delete a;
        return nullptr;
    }
    return a;
}

// The animator is constructed but not bound. Memory passed in must be a slot of g_AnimatorPool,
// because DeleteItemAnimator releases it there.
KWItemAnimator* CreatePooledItemAnimator(uint32_t hashCode, void* memory)
{
    if (!memory) memory = g_AnimatorPool.Allocate();
    if (!memory) return nullptr;
    KWItemAnimator* a;
    // The code 0xffffffff asks for a plain base animator and skips the type lookup.
    int kind = hashCode == 0xffffffffu ? -1 : ItemAnimatorKindForType(HashCodeType(hashCode));
    // The pooled path also makes a sound animator for sound environments (type 28).
    if (hashCode != 0xffffffffu && HashCodeType(hashCode) == 28) kind = 5;
    // Kinds that match no branch get a plain KWItemAnimator. That covers the map type, kind 3, and
    // unknown types, where CreateItemAnimator would return null for the latter.
    if (kind == 0)
        a = new (memory) KWItemAnimator_Script();
    else if (kind == 5)
        a = new (memory) KWItemAnimator_Sound();
    else if (kind == 2)
        a = new (memory) KWItemAnimator_Entity();
    else if (kind == 7)
        a = new (memory) KWItemAnimator_ForceFeedback();
    else if (kind == 1)
        a = new (memory) KWItemAnimator_Anim();
    else if (kind == 6)
        a = new (memory) KWItemAnimator_DynLight();
    else if (kind == 4)
        a = new (memory) KWItemAnimator_Particle();
    else
        a = new (memory) KWItemAnimator();
    // The mark is set after construction, since a constructor run on the slot would initialise the
    // field again.
    a->m_Pooled = 1;
    return a;
}

void DeleteItemAnimator(KWItemAnimator* animator)
{
    if (!animator->m_Pooled) {
        delete animator;
        return;
    }
    // The order is fixed: the mark must be cleared before the destructor, which treats a set mark
    // as fatal, and the slot may go back to the pool only once the object is destroyed. The
    // destructor is virtual, so the derived part is torn down as well.
    animator->m_Pooled = 0;
    animator->~KWItemAnimator();
    g_AnimatorPool.Release(animator);
}
