#pragma once
// XTrigger_Platform (map trigger type 28): a scripted platform that travels along a path,
// spins, or both, carrying its riders. Words: 0 low byte starts on; 1 spin z, 3 spin x,
// 4 spin y (floats); 2 the path; 5 target speed x 10 (float, 0 = 1.0); 6 speed change
// rate x 10 (float, 0 = at once); 7 options (below). Messages 0x100 and 0x200 switch it
// on and off; a pause (StartTimer) switches it off for a while. Its range distance is
// measured to its path; its record keeps where it stood on the path (48 bytes).
#include "Code/Game/items/XPathObjectState.h"
#include "Code/Game/items/XTrigger_Script.h"

class XItemHandler_Platform;

class XTrigger_Platform : public XTrigger_Script {
public:
    enum : uint32_t {
        OPT_TILT = 0x1,
        OPT_DIP = 0x2,
        OPT_NO_PAUSE = 0x4,
        OPT_TURN_FLAGS = 0x30,
        OPT_PARTS = 0x40,
        OPT_SOUNDS = 0x100,
        OPT_REVERSE = 0x200,
    };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // The on/off byte; inner and outer radius grow by 15 units.
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void Activate() override;
    float DistanceSquaredTo(const KWVector& point, bool useDelegate) override;
    void TrackItemPosition() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    uint8_t* GetTimerFlag() override { return &m_Path.m_On; }
    void StartTimer(float seconds) override;
    void TimerExpired() override;
    void SetPathOverride(HashCode path) override { m_Path.m_PathOverride = path; }
    void SetPendingPath(HashCode path) override { m_Path.m_PendingPath = path; }
    void SetPathPoint(int32_t point) override { m_Path.m_PreviousPoint = uint16_t(point); }
    void SetNextPath(HashCode path) override;
    HashCode GetSoundId(int32_t index) override;

    XItemHandler_Platform* GetHandler() const;

    static void* Create();
    static const KWClassRecord s_Class;

    XPathObjectState m_Path;
};
