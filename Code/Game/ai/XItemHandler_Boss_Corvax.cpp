#include "Code/Game/ai/XItemHandler_Boss_Corvax.h"

#include "Code/Game/app/XStandInLog.h"

#include <new>

const KWClassRecord XItemHandler_Boss_Corvax::s_Class = {&XItemHandler::s_Class, "XItemHandler_Boss_Corvax",
                                                         int32_t(sizeof(XItemHandler_Boss_Corvax)),
                                                         &XItemHandler_Boss_Corvax::Create, nullptr};

void* XItemHandler_Boss_Corvax::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Boss_Corvax));
    return mem ? new (mem) XItemHandler_Boss_Corvax() : nullptr;
}

void XItemHandler_Boss_Corvax::SetPath(HashCode path)
{
    m_Path = path;
    XStandInLog::Note("CorvaxSetPath", path);
}
