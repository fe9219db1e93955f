#include "Code/Game/items/XTrigger_Door.h"

#include "Code/Game/app/XStandInLog.h"

const KWClassRecord XTrigger_Door::s_Class = {&XTrigger::s_Class, "XTrigger_Door", int32_t(sizeof(XTrigger_Door)),
                                              &XTrigger_Door::Create, nullptr};

void* XTrigger_Door::Create() { return CreateOf<XTrigger_Door>(); }

void XTrigger_Door::SyncZone() { XStandInLog::Note("DoorSyncZone", m_Open); }

void XTrigger_Door::ApplyPendingLock() { XStandInLog::Note("DoorApplyPendingLock"); }
