#pragma once
// What mesh entities were asked to draw. Until the mesh drawing code lands, a mesh
// entity's draw operation appends {entity, per-leaf record, flags} here instead of
// filling render buckets.
#include <cstdint>

struct KWGeoBaseEntity;

struct KWMeshDrawCall {
    const KWGeoBaseEntity* m_pEntity;
    const void* m_pRecord;
    uint32_t m_Flags;
    // What the draw would have captured: the distance fade, key pairs A and B with
    // their blends, and the current state's flags.
    uint8_t m_FadeOn;
    uint32_t m_FadeExempt;
    float m_FadeStart, m_FadeEnd;
    uint16_t m_KeyA[2], m_KeyB[2];
    uint8_t m_BlendA, m_BlendB;
    uint16_t m_StateFlags;
};

class KWMeshDrawLog {
public:
    static constexpr uint32_t kMaxCalls = 256;
    static void Add(const KWGeoBaseEntity* entity, const void* record, uint32_t flags);
    static void Clear() { s_Count = 0; }
    static uint32_t Count() { return s_Count; }
    static const KWMeshDrawCall& At(uint32_t i) { return s_Calls[i]; }

private:
    static KWMeshDrawCall s_Calls[kMaxCalls];
    static uint32_t s_Count;
};
