#pragma once
// KWItemAnimator_ForceFeedback: the animator kind of force-feedback entries. It has no
// behaviour of its own: binding always succeeds, it updates its children and draws nothing.
#include "Kordwell/world/KWItemAnimator.h"

class KWItemAnimator_ForceFeedback : public KWItemAnimator {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
