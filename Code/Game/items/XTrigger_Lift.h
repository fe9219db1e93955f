#pragma once
// XTrigger_Lift (map trigger type 30): a lift that its path controller moves along a
// path, carrying its riders. Words: 0 low byte starts on; 1 the path (none: no lift);
// 2 options (below); 3 target speed x 10 (float, 0 = 1.0); 4 the call radius x 10
// (integer) and 5 the stop time in seconds (float), each 0 for the controller's own.
// Messages 0x100 and 0x200 switch it on and off; its range distance is measured to its
// path; its record keeps where it stood on the path (48 bytes).
#include "Code/Game/items/XPathObjectState.h"
#include "Code/Game/items/XTrigger.h"

class XItemHandler_Lift;

class XTrigger_Lift : public XTrigger {
public:
    enum : uint32_t {
        OPT_CONTROLLER_10 = 0x1,
        OPT_CONTROLLER_20 = 0x2,
        OPT_CONTROLLER_40 = 0x4,
        OPT_TILT = 0x100,
        OPT_DIP = 0x200,
        OPT_PARTS = 0x400,
    };
    // Option of parameter word 2: the lift plays its sounds.
    static constexpr uint32_t kOptionSounds = 0x800;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // Nothing without a path.
    void Activate() override;
    float DistanceSquaredTo(const KWVector& point, bool useDelegate) override;
    void TrackItemPosition() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }
    uint8_t* GetTimerFlag() override { return &m_Path.m_On; }
    HashCode GetSoundId(int32_t index) override;
    void SetPathOverride(HashCode path) override { m_Path.m_PathOverride = path; }
    void SetPendingPath(HashCode path) override { m_Path.m_PendingPath = path; }
    void SetPathPoint(int32_t point) override { m_Path.m_PreviousPoint = uint16_t(point); }
    void SetNextPath(HashCode path) override;

    XItemHandler_Lift* GetHandler() const;

    static void* Create();
    static const KWClassRecord s_Class;

    XPathObjectState m_Path;
};
