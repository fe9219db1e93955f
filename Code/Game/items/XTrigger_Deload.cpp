/*
 * Frees level geometry through one routine, OnActivatorEntered, reached either by range entry or
 * by a message that skips the distance test.
 */
#include "Code/Game/items/XTrigger_Deload.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Kordwell/world/KWGeoFile.h"

const KWClassRecord XTrigger_Deload::s_Class = {&XTrigger_RangeActivated::s_Class, "XTrigger_Deload",
                                                int32_t(sizeof(XTrigger_Deload)), &XTrigger_Deload::Create, nullptr};

void* XTrigger_Deload::Create() { return CreateOf<XTrigger_Deload>(); }

uint32_t XTrigger_Deload::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_ON) OnActivatorEntered();
    return kNothing;
}

void XTrigger_Deload::OnActivatorEntered()
{
    for (int32_t j = 1; j <= 7; ++j) {
        const uint32_t code = FileWord(j);
        if (!IsLevelGeoFile(code)) continue;
        // Words that name no level file are passed over, and a file without a loaded image is not
        // released.
        if (GetLoadedGeoImage(GetGeoFile(code))) ReleaseGeoFileByHash(code, false);
    }
}
