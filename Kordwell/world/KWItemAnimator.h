#pragma once
// KWItemAnimator: the base of everything an item shows, plays, sounds and collides with.
// A placement node with a play speed and a time (in 60-per-second time-base frames) and
// a mark for memory that came from the animator pool. The factory turns a geometry
// hash code into the right animator kind.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/world/KWPlacementItem.h"

#include <cstdint>

class KWGeoFile;
class KWEntityInstanceList;
class KWCollisionList;
class KWSphereContactQuery;
struct KWSphereQuery;
struct KWRayQuery;
struct KWShadowCastQuery;

class KWItemAnimator : public KWPlacementItem {
public:
    // Time-base frames per second.
    static constexpr uint32_t TIME_BASE = 60;
    using VisitCallback = void (*)(KWItemAnimator* animator, void* user);

    KWItemAnimator();
    // Destroying a pooled animator this way stops the program: pooled animators go back
    // through DeleteItemAnimator.
    ~KWItemAnimator() override;
    const KWClassRecord* GetClass() const override;
    // The update walk over the animator's own children.
    void Update() override;
    int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags) override;

    virtual bool Bind(KWGeoFile* /*file*/, uint32_t /*hashCode*/) { return true; }
    virtual float GetTime() const { return m_Time / TIME_BASE; }
    virtual void SetTime(float seconds) { m_Time = seconds * TIME_BASE; }
    virtual void PlayToTime(float seconds) { SetTime(seconds); }
    virtual void SetEffectsEnabled(int /*value*/) {}
    virtual void GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags);
    virtual uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra);
    virtual uintptr_t GetNearestLocator(const KWVector& point, KWLocatorRecord* out, uint32_t flags);
    virtual bool ContactQuery(const KWMatrix* /*world*/, KWSphereContactQuery* /*query*/, uint32_t* /*matrixFlags*/)
    {
        return false;
    }
    virtual bool SphereQuery(const KWMatrix* /*world*/, KWSphereQuery* /*query*/, uint32_t* /*matrixFlags*/)
    {
        return false;
    }
    virtual void RayQuery(const KWMatrix* /*world*/, KWRayQuery* /*query*/, uint32_t* /*matrixFlags*/) {}
    virtual void ShadowCastQuery(KWShadowCastQuery* /*query*/) {}
    virtual void Collide(const KWMatrix* /*world*/, KWCollisionList* /*list*/, uint32_t* /*matrixFlags*/) {}
    // Only for the animator's own hash code: on sets visible and clears world valid.
    virtual uint32_t SetVisible(uint32_t hashCode, bool on);
    virtual void SetDetailLevel(int /*level*/) {}
    virtual void SetDetailLimit(int /*level*/) {}
    // callback(animator, user), then every child's Visit in list order.
    virtual void Visit(VisitCallback callback, void* user);
    virtual void GatherEntityInstances(const KWMatrix* /*world*/, KWEntityInstanceList* /*list*/, uint32_t /*flags*/) {}
    // The in-place object of the entry the geometry reference names; null when unresolved.
    virtual void* GetGeoObject();
    // Base: no bounds (the box is zeroed unless flags 0x01 merges).
    virtual bool GetBounds(KWBox* box, uint32_t flags);
    bool GetNodeBounds(KWBox* box, uint32_t flags) override { return GetBounds(box, flags); }

    static void* Create();
    static const KWClassRecord s_Class;

    // Per-second speed.
    void SetSpeed(float perSecond) { m_Speed = perSecond / TIME_BASE; }
    float GetSpeed() const { return m_Speed * TIME_BASE; }

    // Child queries, in list order.
    uintptr_t GetChildLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra);
    void GatherChildLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags);
    uintptr_t GetChildNearestLocator(const KWVector& point, KWLocatorRecord* out, uint32_t flags);
    void CollideChildren(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags);

    KWItemAnimator* GetNextAnimator() const { return static_cast<KWItemAnimator*>(GetNext()); }

    float m_Speed = 1.0f;  // time-base frames per game frame
    float m_Time = 0.0f;   // time-base frames
    uint8_t m_Pooled = 0;
};

// n copies of the record appended; returns the index of the first.
int AppendLocatorRecords(GrowableArray<KWLocatorRecord>* array, const KWLocatorRecord& record, int n);

// The animator kind for the hash code's type, bound to its entry; null when the file
// has no loaded image, the type has no kind, the creation fails or Bind refuses.
KWItemAnimator* CreateItemAnimator(KWGeoFile* file, uint32_t hashCode);
// Constructs the kind for the hash code's type in memory (or a pool slot) and marks it
// pooled. The caller binds it and calls DeleteItemAnimator when that fails.
KWItemAnimator* CreatePooledItemAnimator(uint32_t hashCode, void* memory);
// Pooled animators go back to the pool, others are deleted.
void DeleteItemAnimator(KWItemAnimator* animator);

class KWObjectPool;
// The animator pool behind CreatePooledItemAnimator (16 slots a block; a slot fits the
// largest kind).
extern KWObjectPool g_AnimatorPool;

// One entry of the factory table: the kind's class record and its create function.
struct KWItemAnimatorKind {
    const KWClassRecord* m_Class;
    KWItemAnimator* (*m_Create)();
};
// The factory table (eight kinds) and the entry for a hash type, or -1.
extern const KWItemAnimatorKind g_ItemAnimatorKinds[8];
int ItemAnimatorKindForType(uint32_t type);
