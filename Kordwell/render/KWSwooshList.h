#pragma once
// KWSwooshList: a window's swoosh trails. It owns the trails the game's effects create,
// samples their locators and steps them every window update, removes the ones that
// have faded or shrunk away, and draws them in the view.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/render/KWWndEffect.h"

#include <cstdint>

class KWItem;
class KWSwooshSys;

class KWSwooshList : public KWWndEffect {
public:
    KWSwooshList() = default;
    ~KWSwooshList() override;
    KWSwooshList(const KWSwooshList&) = delete;
    KWSwooshList& operator=(const KWSwooshList&) = delete;

    // Deletes the trail and removes its slot; false when the list does not hold it.
    bool Destroy(KWEffectsSys* trail) override;
    // The trail is deleting itself: every slot that holds it goes.
    void Forget(KWEffectsSys* trail) override;
    // Deletes the trail and removes every slot that holds it; false when none does.
    bool RemoveTrail(KWEffectsSys* trail);
    // Detaches the trail from its item when the list holds it.
    bool Detach(KWEffectsSys* trail) override { return DetachTrail(trail); }
    virtual bool DetachTrail(KWEffectsSys* trail);

    // A new trail owned by the list (null when memory runs out).
    KWSwooshSys* CreateSwoosh();
    // Detaches every trail that follows the item.
    void StopForAnimator(KWItem* item);
    void DeleteAll();
    // Samples and steps the trails (not while paused).
    void Update();
    // Draws the trails (not while hidden).
    void Draw();

    int32_t GetCount() const { return m_Trails.GetCount(); }
    KWSwooshSys* GetTrail(int32_t i) const { return m_Trails[i]; }

    GrowableArray<KWSwooshSys*> m_Trails{0, 40};
    uint8_t m_Paused = 0;
    uint8_t m_Hidden = 0;

private:
    int32_t IndexOf(const KWEffectsSys* trail) const;
    // Samples the trail's edge locators; false when a missing locator reference
    // removed the trail.
    bool Sample(KWSwooshSys* trail);
};
