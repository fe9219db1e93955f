#pragma once
// PCDrawRecord: one draw of a dynamic batch, filled by the caller and copied into the
// batch by BeginRecord.
#include <cstdint>
#include <type_traits>

#include "Kordwell/math/KWMatrix.h"

class KWTexture;

struct PCDrawRecord {
    enum Kind : int32_t { kQuads = 0 };
    enum Primitive : int32_t { kTriangleList = 0, kTriangleStrip = 1 };
    enum Blend : int32_t { kAdditive = 8, kSubtractive = 16 };

    int32_t m_Kind;       // 0 quads through the batch's index buffer, else plain primitives
    int32_t m_Primitive;  // plain primitives: 0 list, 1 strip, others draw nothing
    int32_t m_Blend;      // 8 additive, 16 subtractive, else alpha blending
    int32_t m_VertexCount;
    int32_t m_FirstVertex;  // set by BeginRecord
    int32_t m_ShaderType;
    uint8_t m_Fog;          // 1: the record carries its own fog
    uint32_t m_FogColour;
    float m_FarAmount, m_NearAmount;
    float m_FogStart, m_FogEnd;
    uint8_t m_Drawn;
    KWTexture* m_pTexture;  // none: the white texture
    uint8_t m_Unused[8];
    KWMatrix m_Transform;   // world-view-projection (shader path)
    KWMatrix m_World;       // world (fixed-function path)

    void Init()
    {
        m_pTexture = nullptr;
        m_VertexCount = 0;
        m_FirstVertex = 0;
        m_Drawn = 0;
        m_Fog = 0;
    }
};
static_assert(std::is_trivially_copyable_v<PCDrawRecord>);
