#pragma once
// The scale blend (kind 6): the owner item's scale moves a tenth of the way to the target
// each frame; asked to stop, the blend runs back to its start before it agrees.
#include "Code/Game/player/XEffect.h"
#include "Kordwell/math/KWVector.h"

class XEffect_ScaleBlend : public XEffect {
public:
    static constexpr int kKind = 6;
    // A component closer than this to its target counts as arrived.
    static constexpr float kArrived = 0.001f;
    static constexpr float kStep = 0.1f;

    int GetKind() const override { return kKind; }
    // Refused when the list already holds an effect of this kind or has no owner item;
    // start := current := from, target := to.
    bool SetUp(const KWVector& from, const KWVector& to, uint32_t value);
    // The blend step, the scale written to the owner item, then the answer (Answer).
    bool Update() override;
    // Target := start, then one Update: agrees once that Update answers false.
    bool Stop(bool immediate) override;

    // Unless every component is within kArrived of the target, current moves kStep of the
    // gap (its w := 1 when setW); true when it moved.
    bool BlendStep(bool setW);
    // With the remove bit: true while it moved, false once arrived; otherwise the
    // lifetime step.
    bool Answer(bool moved);

    KWVector m_From{0, 0, 0, 0};
    KWVector m_Current{0, 0, 0, 0};
    KWVector m_Target{0, 0, 0, 0};
    uint32_t m_Value = 0;

protected:
    // The set-up shared by the blend kinds: one effect of the kind per list, an owner item.
    bool SetUpVectors(int kind, const KWVector& from, const KWVector& to);
};
