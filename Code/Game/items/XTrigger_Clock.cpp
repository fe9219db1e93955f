/*
 * Places a clock item on the first activation and keeps its running sound in step with m_On. The
 * flag does not depend on the item: a message that comes before the item exists only changes m_On,
 * and Activate reads it later to decide whether the loop starts.
 */
#include "Code/Game/items/XTrigger_Clock.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Clock.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"

const KWClassRecord XTrigger_Clock::s_Class = {&XTrigger_Script::s_Class, "XTrigger_Clock",
                                               int32_t(sizeof(XTrigger_Clock)), &XTrigger_Clock::Create, nullptr};

void* XTrigger_Clock::Create() { return CreateOf<XTrigger_Clock>(); }

void XTrigger_Clock::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    // Only the low byte counts: 0x0101 starts on, while 0x0100 starts off.
    m_On = uint8_t(record.m_Parameters[0] & 0xFF);
}

HashCode XTrigger_Clock::GetSoundId(int32_t index)
{
    return XTrigger_ObjectAudio::SoundOf(*this, index, index == kSoundLoop ? 0x1AF0050Du : 0xFFFFFFFFu);
}

void XTrigger_Clock::Activate()
{
    // The item is made once; later activations keep it with its options and sound, and go straight
    // to the base class.
    if (!m_pItem) {
        m_pItem = CreateItem(nullptr, &XItemHandler_Clock::s_Class, 0, 0, 20);
        KWItemHandler* h = m_pItem ? m_pItem->m_pHandler : nullptr;
        if (IsKindOf(h, &XItemHandler_Clock::s_Class)) {
            auto* clock = static_cast<XItemHandler_Clock*>(h);
            clock->m_Frozen = (m_Parameters[1] & OPT_FROZEN) != 0;
            clock->m_Digital = (m_Parameters[1] & OPT_DIGITAL) != 0;
            if (m_On) clock->PlaySound(GetSoundId(kSoundLoop), true, 100);
        }
        if (m_pItem) XItemHandler::InstallScriptCallbacks(m_pItem->GetFirstAnimator());
    }
    XTrigger::Activate();
}

uint32_t XTrigger_Clock::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    auto* handler = m_pItem ? static_cast<XItemHandler*>(m_pItem->m_pHandler) : nullptr;
    // On wins when a message carries both bits, because off is tested only in the else branch.
    if (message & MSG_ON) {
        if (handler) handler->PlaySound(GetSoundId(kSoundLoop), true, 100);
        m_On = 1;
    } else if (message & MSG_OFF) {
        if (handler) handler->StopSound(GetSoundId(kSoundLoop));
        m_On = 0;
    }
    return kNothing;
}
