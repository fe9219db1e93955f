#pragma once
// A controller kind for animator tests: its Update calls a test function with the
// animator (which may play anims, empty layers or snapshot while the animator walks its
// layers), its pose writes a fixed translation to chosen bones, and every instance
// counts its destruction.
#include "Kordwell/anim/KWItemCtrl.h"

#include <cstdint>
#include <functional>

namespace TestSupport {

class CallbackController : public KWItemCtrl {
public:
    CallbackController(float value = 0.0f, uint32_t bones = 1) : KWItemCtrl(0xffffffffu), m_Value(value), m_Bones(bones) {}
    ~CallbackController() override;
    void Update(KWItemAnimator_Anim* animator) override;
    // Writes (value, value, value, 1) to each bone of the low 32 set in m_Bones and
    // reports the write; false (and nothing written) with no bones.
    bool EvaluatePose(KWItemAnimator_Anim* animator, KWAnimLayer* layer, KWPoseSet* out, int index) override;

    float m_Value;
    uint32_t m_Bones;
    int m_Updates = 0;
    // Called from Update (a plain function pointer: the object lives in an engine heap).
    void (*m_pOnUpdate)(CallbackController* self, KWItemAnimator_Anim* animator) = nullptr;

    static int s_Destroyed;
};

}  // namespace TestSupport
