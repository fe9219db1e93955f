/*
 * Counts a random lifetime down on each update and answers the item script's wait condition from
 * it; running out is only reported here, and nothing in the handler removes the puddle.
 */
#include "Code/Game/ai/XItemHandler_SewerSlime.h"

#include "Code/Game/items/XItemHandler_Character.h"
#include "Code/Game/player/XEffect_FootPrints.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"

#include <new>

const KWClassRecord XItemHandler_SewerSlime::s_Class = {&XItemHandler::s_Class, "XItemHandler_SewerSlime",
                                                        int32_t(sizeof(XItemHandler_SewerSlime)),
                                                        &XItemHandler_SewerSlime::Create, nullptr};

// A random draw of 0.5 gives 4 + 13 = 17 seconds.
XItemHandler_SewerSlime::XItemHandler_SewerSlime() : m_Lifetime(4.0f + 26.0f * g_Random.NextFloat()) {}

void* XItemHandler_SewerSlime::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_SewerSlime));
    return mem ? new (mem) XItemHandler_SewerSlime() : nullptr;
}

bool XItemHandler_SewerSlime::Update()
{
    // The frame factor counts sixtieths of a second, so a factor of 2 takes off 1/30.
    m_Lifetime -= g_FrameRate.frameFactor / 60.0f;
    return XItemHandler::Update();
}

int XItemHandler_SewerSlime::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() == kEventCondition && e.Arg(0) == 10) return m_Lifetime > 0.0f ? 1 : 0;
    return XItemHandler::HandleEvent(record, value, trigger);
}

void XItemHandler_SewerSlime::OnItemCollision(XItemHandler* other)
{
    if (!IsKindOf(other, &XItemHandler_Character::s_Class)) return;
    // The call can yield no effect, so the count is set only on a real one.
    if (XEffect_FootPrints* prints =
            other->m_Effects.SetFootPrints(kPrintEntity, kPrintFile, kPrintSound, nullptr, 10.0f, 1.0f))
        prints->SetCopyCount(kPrintCount);
}
