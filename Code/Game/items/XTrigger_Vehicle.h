#pragma once
// XTrigger_Vehicle (map trigger type 39): a road vehicle that drives along a path while
// its zone is resident. Words: 0 low byte starts on; 1 the path (none: no vehicle);
// 2 target speed x 10 and 3 speed change rate x 10 (floats; 0 = 1.0 and at once).
// Messages 0x100 and 0x200 switch it on and off with its sounds; its record keeps where
// it stood on the path (48 bytes).
#include "Code/Game/items/XPathObjectState.h"
#include "Code/Game/items/XTrigger.h"

class XItemHandler_Vehicle;

class XTrigger_Vehicle : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // Nothing without a path.
    void Activate() override;
    // 0 while the trigger's zone is resident, else the largest float: the vehicle runs
    // exactly while its zone is loaded.
    float DistanceSquaredTo(const KWVector& point, bool useDelegate) override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }
    HashCode GetSoundId(int32_t index) override;
    void SetPathOverride(HashCode path) override { m_Path.m_PathOverride = path; }
    void SetPendingPath(HashCode path) override { m_Path.m_PendingPath = path; }
    void SetPathPoint(int32_t point) override { m_Path.m_PreviousPoint = uint16_t(point); }

    XItemHandler_Vehicle* GetHandler() const;

    static void* Create();
    static const KWClassRecord s_Class;

    XPathObjectState m_Path;
};
