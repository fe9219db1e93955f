#pragma once
// The item effect: one effect of an item's effect list. It decorates the list's owner
// item for a while (its lifetime in seconds) and is destroyed by the list when it has
// expired or was marked for removal, once it agrees to stop.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>
#include <new>
#include <utility>

class KWItemRender_SkinAnim;
class XEffectList;
class XItem;

class XEffect : public KWObject {
public:
    enum : uint8_t {
        kRemove = 0x01,          // the list removes the effect on its next update
        kNeverExpires = 0x02,    // no lifetime runs out
        kFollowPosition = 0x04,  // follow the owner item's position
        kFollowRotation = 0x08,  // follow the owner item's rotation
        kTrailFade = 0x10,       // a trail fades out instead of being cut
    };
    static constexpr float kDefaultLifetime = 10.0f;

    XEffect() = default;
    // When a record of another subsystem is linked, its first and third words are cleared.
    virtual ~XEffect();
    XEffect(const XEffect&) = delete;
    XEffect& operator=(const XEffect&) = delete;

    // The kind's defaults; the factories call it right after construction.
    virtual bool Reset() { return true; }
    virtual int GetKind() const = 0;
    virtual bool Init(HashCode /*id*/, HashCode /*file*/) { return true; }
    // True when the effect agrees to be destroyed now.
    virtual bool Stop(bool /*immediate*/) { return true; }
    // The lifetime step.
    virtual bool Update() { return LifetimeStep(); }
    virtual bool ApplyToSkeleton(KWItemRender_SkinAnim* /*skeleton*/) { return true; }
    virtual bool ClearModels() { return true; }
    virtual void SetLifetime(float seconds) { m_Lifetime = seconds; }

    // Unless the effect never expires, the lifetime drops by one frame's seconds; at or
    // below 0 the remove bit is set. True.
    bool LifetimeStep();
    // The item of the list that holds the effect, or null.
    XItem* GetOwnerItem() const;

    XEffectList* m_pList = nullptr;
    uint32_t* m_pLink = nullptr;
    float m_Lifetime = kDefaultLifetime;
    uint8_t m_Flags = 0;
    uint8_t m_Byte2 = 0;
};

// A new engine object of the effects, or null when the engine heaps are out of memory.
template <class T, class... Args>
T* NewEffectObject(Args&&... args)
{
    try {
        return new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
