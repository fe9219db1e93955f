/*
 * Sets up a lighter kind of electricity arc, with fewer bolts and no end item; moving it is left
 * to the inherited code.
 */
#include "Code/Game/player/XItemHandler_ElectroBombArc.h"

#include "Code/Game/player/XPlayerVariantTable.h"

#include <new>

const KWClassRecord XItemHandler_ElectroBombArc::s_Class = {&XItemHandler_ElectricityArc::s_Class,
                                                            "XItemHandler_ElectroBombArc",
                                                            int32_t(sizeof(XItemHandler_ElectroBombArc)),
                                                            &XItemHandler_ElectroBombArc::Create, nullptr};

void* XItemHandler_ElectroBombArc::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ElectroBombArc));
    return mem ? new (mem) XItemHandler_ElectroBombArc() : nullptr;
}

bool XItemHandler_ElectroBombArc::SetUp()
{
    // Skips the direct parent's SetUp, which would add an end item and a third bolt. m_pEndItem
    // stays null, which the inherited update and destructor allow for.
    if (!XItemHandler::SetUp()) return false;
    m_pStartItem = CreateScript(XPlayerVariantTable::GetPlayerFile(), kStartScript);
    MakeBolts(2, 1);
    return true;
}
