#pragma once
// XTrigger_Door: the trigger of a scripted door. It holds the door's open state, which the
// door's handler waits on in its script, brings the door's zone in step with the door,
// and applies a lock that was asked for while the door was open.
//
// Stand-in until the devices issue: the open byte only, and the zone and lock operations
// noted in the stand-in record. It is in no type-table row.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Door : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Notes "DoorSyncZone" with the open byte.
    void SyncZone();
    // Notes "DoorApplyPendingLock".
    void ApplyPendingLock();

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_Open = 0;  // 1 open, 0 shut
};
