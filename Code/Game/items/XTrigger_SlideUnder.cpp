/*
 * Offers the passage's item as the player's interaction target and tracks which passage a slide is
 * using. The player handler holds both pointers, so all passages share them: each step first
 * updates the target, then takes, keeps or releases the slide according to who holds it now.
 */
#include "Code/Game/items/XTrigger_SlideUnder.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"

const KWClassRecord XTrigger_SlideUnder::s_Class = {&XTrigger::s_Class, "XTrigger_SlideUnder",
                                                    int32_t(sizeof(XTrigger_SlideUnder)),
                                                    &XTrigger_SlideUnder::Create, nullptr};

void* XTrigger_SlideUnder::Create() { return CreateOf<XTrigger_SlideUnder>(); }

void XTrigger_SlideUnder::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    // Only the low byte counts: 0x101 starts the passage on, 0x100 starts it off.
    m_On = uint8_t(record.m_Parameters[2] & 0xFF);
}

bool XTrigger_SlideUnder::IsOutside(const KWVector& point) const
{
    float horizontalSq = 0.0f, height = 0.0f;
    Measure(point, horizontalSq, height);
    const float r = GetRadius();
    // With word 1 at 20 the radius is 2.0: a horizontal square of 4.0 is already outside, while a
    // height of exactly 2.0 is still inside.
    return horizontalSq >= r * r || height > r;
}

uint32_t XTrigger_SlideUnder::ProcessKind()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!g_PlayerItem || !player) return kNothing;
    const KWVector& at = g_PlayerItem->m_Position;
    float horizontalSq = 0.0f, height = 0.0f;
    Measure(at, horizontalSq, height);
    const float r = GetRadius();

    // The icon: offered inside the passage while on.
    if (height <= r && horizontalSq < r * r && m_On) {
        // The target is withdrawn below only if it is still this item, so another trigger's target
        // is left alone.
        if (m_pItem) player->m_pInteractTarget = m_pItem;
    } else if (m_pItem && player->m_pInteractTarget == m_pItem) {
        player->m_pInteractTarget = nullptr;
    }
    // This test comes after the icon step so that a passage switched off still withdraws its
    // target.
    if (!m_On) return kNothing;

    auto* current = static_cast<KWTrigger*>(player->m_pSlideUnderTrigger);
    const auto* other = current != this && IsKindOf(current, &s_Class) ? static_cast<XTrigger_SlideUnder*>(current)
                                                                        : nullptr;
    // The player still slides through another passage.
    if (other && !other->IsOutside(at)) return kNothing;
    if (player->m_MoveState != kSlideStateA && player->m_MoveState != kSlideStateB) return kNothing;
    // Height is strict here but not in the icon test or IsOutside. At exactly the radius the icon
    // shows and a held slide continues, but a new one does not start.
    const bool taking = horizontalSq < r * r && height < r;
    if (current == this) {
        if (IsOutside(at)) {
            player->m_pSlideUnderTrigger = nullptr;
            SendMessageToLink(0, MSG_OFF);
            SendMessageToLink(1, MSG_OFF);
        }
    } else if (current) {
        // The player has left the other passage.
        if (taking) player->m_pSlideUnderTrigger = this;
    } else if (taking) {
        player->m_pSlideUnderTrigger = this;
    } else {
        player->ClearInteractTarget(m_pItem);
    }
    return kNothing;
}
