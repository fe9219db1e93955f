/*
 * Keeps the camera modifiers applied while the subject is in range: entry sets m_Forced, and the
 * modifiers are sent again on each step until the subject passes the exit radius.
 */
#include "Code/Game/items/XTrigger_Camera_Values.h"

#include "Code/Game/player/XItemHandler_Camera.h"

const KWClassRecord XTrigger_Camera_Values::s_Class = {&XTrigger::s_Class, "XTrigger_Camera_Values",
                                                       int32_t(sizeof(XTrigger_Camera_Values)),
                                                       &XTrigger_Camera_Values::Create, nullptr};

void* XTrigger_Camera_Values::Create() { return CreateOf<XTrigger_Camera_Values>(); }

void XTrigger_Camera_Values::ApplyModifiers(XItemHandler_Camera& camera) const
{
    camera.SetModifiers(uint16_t(m_Parameters[6]), GetParameter(3), GetParameter(4), GetParameter(5));
}

uint32_t XTrigger_Camera_Values::ProcessKind()
{
    XItemHandler_Camera* camera = Camera();
    // ProcessDormant leads here too, so the step tests for itself that it is enabled; this also
    // keeps a spent one-shot trigger from entering again.
    if (!camera || !IsEnabled()) return kNothing;
    FindMarker();
    const float d2 = SubjectDistanceSquared();
    if (m_Forced) {
        if (!IsLeft(d2))
            ApplyModifiers(*camera);
        else
            SetForced(false);
    } else if (IsEntered(d2)) {
        SetForced(true);
        ApplyModifiers(*camera);
    }
    return kNothing;
}
