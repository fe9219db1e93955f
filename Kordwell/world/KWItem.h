#pragma once
// KWItem: the placement node the item environment holds. It owns a list of animators
// (what it draws, animates, sounds and collides with), a handler (its behaviour) and a
// physics object, and sits in the environment's category lists through its nodes.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/world/KWPlacementItem.h"

#include <cstdint>

class KWItemAnimator;
class KWItemEnv;
class KWItemHandler;
class KWItemPhysics;
class KWCollisionList;
struct KWSphereQuery;
struct KWRayQuery;

class KWItem : public KWPlacementItem {
public:
    static constexpr int INLINE_CATEGORY_NODES = 5;
    using VisitCallback = void (*)(KWItemAnimator* animator, void* user);

    KWItem();
    // Deletes the animators, the physics object and the handler. The item must have left
    // the environment's lists first.
    ~KWItem() override;
    const KWClassRecord* GetClass() const override;

    virtual void GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags);
    virtual uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra);
    virtual bool GetBounds(KWBox* box, uint32_t flags);
    virtual void VisitAnimators(VisitCallback callback, void* user);
    // Handler update, the animator walk, the handler's post-update; the fresh bit is
    // cleared whether or not the item is active.
    virtual void UpdateItem();
    virtual void UpdatePhysics();
    virtual int RenderItem(const KWMatrix* parent, const KWRenderState* parentState);
    bool GetNodeBounds(KWBox* box, uint32_t flags) override { return GetBounds(box, flags); }

    static void* Create();
    static const KWClassRecord s_Class;

    KWItemHandler* SetHandler(KWItemHandler* handler);
    KWItemPhysics* SetPhysics(KWItemPhysics* physics);
    void SetOwnerTrigger(void* trigger) { m_pOwnerTrigger = trigger; }
    KWItemAnimator* AddAnimator(KWItemAnimator* animator);
    void RemoveAnimator(KWItemAnimator* animator);
    KWItemAnimator* GetFirstAnimator() const;
    KWItemAnimator* FindAnimatorByClass(const KWClassRecord* record) const;
    KWItemAnimator* FindAnimatorByHashCode(uint32_t hashCode) const;
    void NotifyAnimators(int value);
    KWListNodeEx* GetEnvListNode(int n);
    uint32_t SetEnvListMembership(KWItemEnv* env, uint32_t mask);

    void UpdateAnimators();
    void CollideAnimators(const KWMatrix* parent, KWItem* moving, KWCollisionList* list);
    void SphereQuery(const KWMatrix* parent, KWSphereQuery* query);
    void RayQuery(const KWMatrix* parent, KWRayQuery* query);

    static KWItem* FromListNode(KWListNode* node) { return static_cast<KWItem*>(KWPlacementItem::FromListNode(node)); }

    // What the environment's render walk reads and writes: the cull mode (game byte 0:
    // 0 always drawn, 1 frustum box test, 2 zone test), its result (game byte 1) and
    // the portal index of portal culling (the game word's low 16 bits).
    enum : uint8_t { CULL_ALWAYS = 0, CULL_FRUSTUM = 1, CULL_ZONE = 2 };
    uint8_t& CullMode() { return m_GameBytes[0]; }
    uint8_t& CullResult() { return m_GameBytes[1]; }
    int16_t GetPortalIndex() const { return int16_t(m_GameWord & 0xFFFF); }

    uint32_t m_CategoryMask = 0;
    KWListNodeEx m_CategoryNodes[INLINE_CATEGORY_NODES];
    KWListNodeEx* m_pExtensionNodes = nullptr;
    int m_ExtensionCount = 0;
    KWList m_Animators;
    KWItemHandler* m_pHandler = nullptr;
    KWItemPhysics* m_pPhysics = nullptr;
    void* m_pOwnerTrigger = nullptr;
    uint32_t m_GameWord = 0;
    int16_t m_LocationCode = -1;
    uint8_t m_GameBytes[2] = {0, 0};
    uint8_t m_Priority = 0;

private:
    // Moves a locator record out of the item's frame.
    void LocatorToParent(KWLocatorRecord* r, const KWMatrix& local) const;
};
