/*
 * Places the fan's item, switches it and its sounds by message, and works out its lift on request.
 * PostLink notes whether there is any link at all, and GetLift consults that note before walking
 * the links, so PostLink has to run after the links are filled. The on flag lives in the trigger
 * rather than in the item, so a switch received before activation still decides whether Activate
 * starts a sound.
 */
#include "Code/Game/items/XTrigger_Fan.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Fan.h"
#include "Code/Game/items/XTrigger_FanBooster.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"

#include <cmath>

const KWClassRecord XTrigger_Fan::s_Class = {&XTrigger::s_Class, "XTrigger_Fan", int32_t(sizeof(XTrigger_Fan)),
                                             &XTrigger_Fan::Create, nullptr};

void* XTrigger_Fan::Create() { return CreateOf<XTrigger_Fan>(); }

const KWClassRecord* XTrigger_Fan::HandlerClass() const { return &XItemHandler_Fan::s_Class; }

void XTrigger_Fan::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_HasLinks = 0;
    m_TotalLift = 0.0f;
    // The call is virtual, so a derived fan can take its start byte from another parameter word.
    m_On = GetStartOn();
}

void XTrigger_Fan::PostLink()
{
    m_HasLinks = 0;
    for (KWTrigger* link : m_Links)
        if (link) m_HasLinks = 1;
}

HashCode XTrigger_Fan::GetSoundId(int32_t index)
{
    static constexpr HashCode kSounds[4] = {0x1AF00321, 0x1AF0031E, 0x1AF0031D, 0xFFFFFFFFu};
    // The bounds test keeps an index outside 0 to 3 from reading past the table; such an index
    // falls back to 0xFFFFFFFF, as does SOUND_IDLE.
    return XTrigger_ObjectAudio::SoundOf(*this, index, index >= 0 && index < 4 ? kSounds[index] : 0xFFFFFFFFu);
}

void XTrigger_Fan::Activate()
{
    if (!m_pItem) {
        m_pItem = CreateItem(nullptr, HandlerClass(), 2, 0, 20);
        auto* handler = m_pItem ? static_cast<XItemHandler*>(m_pItem->m_pHandler) : nullptr;
        if (handler) {
            if (GetOptions() & OPT_LIGHT_ITEM) LightItem(m_pItem);
            if (m_On) handler->PlaySound(GetSoundId((GetOptions() & OPT_SOUNDS) ? SOUND_LOOP : SOUND_IDLE), true, 100);
        }
    }
    XTrigger::Activate();
}

uint32_t XTrigger_Fan::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    auto* handler = m_pItem ? static_cast<XItemHandler*>(m_pItem->m_pHandler) : nullptr;
    const bool sounds = handler && (GetOptions() & OPT_SOUNDS);
    // Acting only on a change of state keeps a repeated message from restarting the loop. The two
    // branches exclude each other, so a message carrying both bits flips the fan once.
    if ((message & MSG_ON) && !m_On) {
        if (sounds) {
            handler->StopSound(GetSoundId(SOUND_IDLE));
            handler->PlaySound(GetSoundId(SOUND_LOOP), true, 100);
            handler->PlaySound(GetSoundId(SOUND_START), false, 100);
        }
        m_On = 1;
    } else if ((message & MSG_OFF) && m_On) {
        if (sounds) {
            handler->PlaySound(GetSoundId(SOUND_STOP), false, 100);
            handler->StopSound(GetSoundId(SOUND_LOOP));
            handler->PlaySound(GetSoundId(SOUND_IDLE), true, 100);
        }
        m_On = 0;
    }
    return kAnswer;
}

float XTrigger_Fan::GetLift()
{
    // The sign of the strength is dropped: -50 gives 5.0, and a linked booster that is on with 20
    // in its word 0 raises that to 7.0.
    float total = std::fabs(GetParameter(2)) * 0.1f;
    if (m_HasLinks) {
        for (KWTrigger* link : m_Links) {
            // The walk ends at the first empty link, so with links booster, empty, booster the
            // last one adds nothing.
            if (!link) break;
            // Only boosters add to the lift; a link of another kind is passed over.
            if (!IsKindOf(link, &XTrigger_FanBooster::s_Class)) continue;
            const auto* booster = static_cast<const XTrigger_FanBooster*>(link);
            if (booster->m_On == 1) total += booster->GetBoost();
        }
    }
    m_TotalLift = total;
    return total;
}
