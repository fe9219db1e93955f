/*
 * Builds the boss machine on activation: one item with its handler, up to three animators from the
 * arena file, its lighting and the boss bar. The handler keeps pointers to the main and hatch
 * animators, while the base one belongs to the item alone. A message can start the activation, but
 * not while the item is active.
 */
#include "Code/Game/items/XTrigger_Sweeper_Boss.h"

#include "Code/Game/ai/XItemHandler_Sweeper_Boss.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

const KWClassRecord XTrigger_Sweeper_Boss::s_Class = {&XTrigger::s_Class, "XTrigger_Sweeper_Boss",
                                                      int32_t(sizeof(XTrigger_Sweeper_Boss)),
                                                      &XTrigger_Sweeper_Boss::Create, nullptr};

void* XTrigger_Sweeper_Boss::Create() { return CreateOf<XTrigger_Sweeper_Boss>(); }

// Gives null when there is no item or its handler is of another class, so callers must check the
// result.
XItemHandler_Sweeper_Boss* XTrigger_Sweeper_Boss::GetHandler() const
{
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Sweeper_Boss::s_Class) ? static_cast<XItemHandler_Sweeper_Boss*>(handler)
                                                                   : nullptr;
}

void XTrigger_Sweeper_Boss::Activate()
{
    if (!m_pItem) {
        XItem* item = CreateItem(nullptr, &XItemHandler_Sweeper_Boss::s_Class, 2, 0x800, 20);
        // The handler's class is checked before the cast below, and m_pItem is set only once the
        // item has passed.
        if (item && !IsKindOf(item->m_pHandler, &XItemHandler_Sweeper_Boss::s_Class)) {
            delete item;  // the item's destructor clears this trigger's reference
            item = nullptr;
        }
        if (item) {
            m_pItem = item;
            auto* machine = static_cast<XItemHandler_Sweeper_Boss*>(item->m_pHandler);
            KWGeoFile* file =
                GetOrLoadGeoFile(XItemHandler_Sweeper_Boss::kArenaFile, KWFixedString("XTrigger_Sweeper_Boss::Activate()"));
            auto add = [&](HashCode script) -> KWItemAnimator* {
                // A missing file or image yields null instead of an animator. The item is kept all
                // the same, so the handler's main and hatch pointers can be null.
                KWItemAnimator* animator = file && file->GetImage() ? CreateItemAnimator(file, script) : nullptr;
                if (animator) item->AddAnimator(animator);
                return animator;
            };
            // The animators are added in the order base, main, hatch, with the last two starting
            // in their closed scripts.
            add(XItemHandler_Sweeper_Boss::kBaseScript);
            machine->m_pMainAnimator = add(XItemHandler_Sweeper_Boss::MainScript(XItemHandler_Sweeper_Boss::MAIN_CLOSED));
            machine->m_pHatchAnimator =
                add(XItemHandler_Sweeper_Boss::HatchScript(XItemHandler_Sweeper_Boss::HATCH_CLOSED));
            item->SetFadeLevel(1.0f);
            machine->SetLightColour(KWVector{0.8f, 0.8f, 0.8f, 1.0f});
            machine->UpdateLighting(0, true);
            // Shown only when the item is made, so activating again with the item present does not
            // bring the bar up anew.
            if (g_Hud) g_Hud->Show(kBossBar);
        }
    }
    // The base activation runs even if no item could be made.
    XTrigger::Activate();
}

uint32_t XTrigger_Sweeper_Boss::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    // The state bit keeps a repeated on message from activating twice; an off message has no
    // effect here.
    if ((message & MSG_ON) && !(m_State & STATE_ITEM_ACTIVE)) Activate();
    return kNothing;
}
