/*
 * Lowers the item's fade on each update and flags the item once the value would drop below zero.
 */
#include "Code/Game/items/XItemHandler_FootPrint.h"

#include "Code/Game/items/XItem.h"
#include "Kordwell/app/KWFrameRate.h"

#include <new>

const KWClassRecord XItemHandler_FootPrint::s_Class = {&XItemHandler::s_Class, "XItemHandler_FootPrint",
                                                       int32_t(sizeof(XItemHandler_FootPrint)),
                                                       &XItemHandler_FootPrint::Create, nullptr};

void* XItemHandler_FootPrint::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_FootPrint));
    return mem ? new (mem) XItemHandler_FootPrint() : nullptr;
}

bool XItemHandler_FootPrint::Update()
{
    XItem* item = GetItem();
    if (!item) return false;
    float fade = item->m_CurrentFade - g_FrameRate.frameFactor * kFadeStep;
    // The test is strict, so a fade of exactly 0 is not flagged until a later update takes it
    // below. The clamp keeps negative values from reaching the item.
    if (fade < 0.0f) {
        item->m_Flags |= kRemoveFlag;
        fade = 0.0f;
    }
    item->SetFadeLevel(fade);
    item->SetCurrentFade(fade);
    return true;
}
