#pragma once
// XTrigger_Monster_Transporter (map trigger type 13): places a transporter that carries
// monsters along a route. Word 0 chooses the model (only 0 has one), word 1 is the route
// (a path id), word 2 the speed (float), word 3 the sound choice, word 4 the lead-in,
// words 5 and 6 the maximum drops in all and carried at once. The range bands measure
// the horizontal distance to the bounding sphere of the route's points; the transporter
// keeps the drops made so far (the state word) and its spline position (the start word)
// in the trigger, which a 36-byte state record saves.
#include "Code/Game/items/XTrigger.h"
#include "Kordwell/math/KWVector.h"

#include <bit>
#include <cstdint>

class XTrigger_Monster_Transporter : public XTrigger {
public:
    static constexpr int32_t kStateRecordSize = 36;
    static constexpr HashCode kModelFile = 0x0100007B;
    static constexpr HashCode kModelEntity = 0x02000039;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Clears the two words; unless the AI is suppressed, keeps the bounding sphere of the
    // route's points.
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void ReapplyPlacement(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // (Horizontal distance to the sphere's centre minus its radius) squared: it grows
    // again inside the sphere.
    float DistanceSquaredTo(const KWVector& point, bool useDelegate) override;
    // Makes the transporter when there is none (nothing more when that fails), then the
    // base activation.
    void Activate() override;
    // Message bit 0x1000 re-places the trigger.
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    // Restored only with restore argument 0 (otherwise read and ignored).
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }

    HashCode GetRoute() const { return m_Parameters[1]; }
    float GetSpeed() const { return GetParameter(2); }
    uint32_t GetSoundChoice() const { return m_Parameters[3]; }
    uint32_t GetLeadIn() const { return m_Parameters[4]; }
    int32_t GetMaxDrops() const { return int32_t(m_Parameters[5]); }
    int32_t GetMaxCarried() const { return int32_t(m_Parameters[6]); }
    // The transporter's spline position (the start word's bits).
    float GetSplinePosition() const { return std::bit_cast<float>(m_StartWord); }
    void SetSplinePosition(float t) { m_StartWord = std::bit_cast<uint32_t>(t); }

    static void* Create();
    static const KWClassRecord s_Class;

    uint32_t m_StateWord = 0;
    KWVector m_PathCentre{0, 0, 0, 0};
    float m_PathRadius = 0.0f;
    uint32_t m_StartWord = 0;

private:
    bool CreateTransporter();
};
