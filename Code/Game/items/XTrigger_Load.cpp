/*
 * Walks parameter words 1 to 7 and picks out the level file codes. Entry and message 0x100 share
 * one loading pass, while the level loader's query only lists the codes.
 */
#include "Code/Game/items/XTrigger_Load.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Kordwell/world/KWGeoFile.h"

const KWClassRecord XTrigger_Load::s_Class = {&XTrigger_RangeActivated::s_Class, "XTrigger_Load",
                                              int32_t(sizeof(XTrigger_Load)), &XTrigger_Load::Create, nullptr};

void* XTrigger_Load::Create() { return CreateOf<XTrigger_Load>(); }

uint32_t XTrigger_Load::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    // At once, whatever the range.
    if (message & MSG_ON) OnActivatorEntered();
    return kNothing;
}

void XTrigger_Load::OnActivatorEntered()
{
    for (int32_t j = 1; j <= 7; ++j) {
        const uint32_t code = FileWord(j);
        if (!IsLevelGeoFile(code)) continue;
        // A file whose image is present is skipped, so a repeated entry does not request it again.
        if (!GetLoadedGeoImage(GetGeoFile(code))) LoadGeoFile(code, true, 0);
    }
}

void XTrigger_Load::AddResourceFiles(GrowableArray<HashCode>& files)
{
    if (m_Parameters[0] != 0) return;
    for (int32_t j = 1; j <= 7; ++j)
        if (IsLevelGeoFile(FileWord(j))) files.Add(FileWord(j));
}
