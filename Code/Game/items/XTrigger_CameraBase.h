#pragma once
// XTrigger_CameraBase: what the camera, camera-values and camera-marker triggers share
// (no class record of its own). They have no items and measure their ranges to the item
// the game camera follows: entered within the enter radius, left beyond the exit radius
// (only when it is above 0 and above the enter radius). With the segment flag, the first
// linked trigger of the same category gives a marker point and the range is measured to
// the segment from the trigger to it. While forced (holding its effect) the kind step
// runs every frame whatever the band. Messages 0x100 and 0x200 force on and off; the
// state word is saved (8-byte flags block) only with flag 0x8000.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XItemHandler_Camera;

class XTrigger_CameraBase : public XTrigger {
public:
    static constexpr uint32_t kFlagOneShot = 0x80, kFlagSaveState = 0x8000;
    static constexpr HashCode kNoPath = 0x0B000000;

    // Facing from the placement rotation; no marker; not forced.
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // Forces off, then disables.
    void Disable() override;
    // With a marker, the distance to the segment from the trigger to the marker point.
    float DistanceSquaredTo(const KWVector& point, bool useDelegate) override;
    uint32_t UpdateRange(int32_t band, float distanceSq) override;
    uint32_t ProcessDormant() override { return ProcessKind(); }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveFlags(buffer); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        return LoadFlags(buffer, size, restoreArg);
    }
    bool HasState() override { return HasSavedState(); }

    // The values and marker kinds: forced := on; a one-shot trigger disables itself when
    // it stops being forced.
    virtual void SetForced(bool on);
    virtual float GetExitRadius() const { return float(int32_t(m_Parameters[1])) * 0.1f; }
    virtual float GetEnterRadius() const { return float(int32_t(m_Parameters[0])) * 0.1f; }
    virtual bool UsesSegment() const { return (Flags() & 0x02) != 0; }
    // SetForced on every linked camera-family trigger of this trigger's category.
    virtual void ForceLinkedGroup(bool on);
    virtual bool HasSavedState() const { return (Flags() & kFlagSaveState) != 0; }

    uint32_t Flags() const { return m_Parameters[2]; }
    // The camera handler while it has a subject item with a handler, else null.
    static XItemHandler_Camera* Camera();
    // The squared distance from the camera's subject to the trigger (to the segment with
    // a marker).
    float SubjectDistanceSquared() const;
    bool IsEntered(float distanceSq) const;
    bool IsLeft(float distanceSq) const;
    // With the segment flag and no marker yet: the first link of this trigger's category
    // gives the marker point.
    void FindMarker();
    // The first link that is a camera-family trigger of the class (null: none).
    XTrigger_CameraBase* FirstLinked(const KWClassRecord* record) const;

    KWVector m_Facing{0, 0, 1, 0};
    KWVector m_MarkerPoint{0, 0, 0, 0};
    uint8_t m_Forced = 0;
    uint8_t m_HasMarker = 0;

protected:
    bool IsSameCategory(const KWTrigger* other) const;
    static bool IsCameraFamily(const KWTrigger* trigger);
};
