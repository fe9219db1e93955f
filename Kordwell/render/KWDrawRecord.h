#pragma once
// KWDrawRecord: everything a later draw of one mesh entity needs, captured when the
// entity is queued (matrices, render state, lighting block, fog, fade, skin context,
// chosen lights), so that a view can sort and draw its records in its own order.
// KWRenderBucket: a growable array of records by value (grow step 16); a view has
// fifteen of them.
#include <cstdint>
#include <type_traits>

#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/render/KWRenderState.h"

struct KWGeoEntity;
struct KWGeoFileHeader;
struct KWLight;
struct KWSkinDrawContext;
class PCEntityCache;

// The lighting block a render state may designate (state flag 0x40, its texture word).
struct KWDrawLighting {
    float m_Directions[3][4];
    float m_Colours[3][4];
    float m_Ambient[4];
    float m_Value48;
    float m_Spread;
    uint32_t m_Flags;
    float m_Value56;

    static KWDrawLighting Default();
};

struct KWDrawFog {
    uint32_t m_Colour;
    float m_Start, m_End;
    float m_FarAmount, m_NearAmount;
    uint8_t m_On;
};

struct KWDrawRecord {
    const KWGeoFileHeader* m_pGeoImage;
    KWGeoEntity* m_pEntity;
    PCEntityCache* m_pInstance;
    KWMatrix m_World, m_View, m_WorldViewProj, m_KeyMatrix, m_Projection;
    KWRenderState m_State;
    KWDrawLighting m_Lighting;
    KWDrawFog m_Fog;
    int32_t m_Mirror;
    int32_t m_FadeOn;
    int32_t m_ReflectionRender;
    float m_ProjectorPosition[3];
    float m_FadeEnd, m_FadeScale;
    uint8_t m_FadeExempt;
    float m_GlobalDiffuse[4];
    float m_GlobalAmbient[4];
    const KWSkinDrawContext* m_pSkinContext;
    int32_t m_SpotCount;
    KWLight* m_Spots[4];
    int32_t m_PointCount;
    KWLight* m_Points[4];
    int32_t m_DirectionalCount;
    float m_ColourScale[4];
    int32_t m_ColourScaleOn;
    const uint8_t* m_pBoneRemap;

    // State colour 1.0, state flags 0, alpha 0x7fff, colour and deformer fields 0,
    // the lighting block's defaults, fog off, diffuse (1, 1, 1, 1), ambient (1, 1, 1, 0).
    void Init();

    // What the views sort by: the entity's box, sort bias and blend mode.
    KWBox Box() const;
    int16_t SortBias() const;
    uint8_t BlendMode() const;
};
static_assert(std::is_trivially_copyable_v<KWDrawRecord>);

class KWRenderBucket {
public:
    static constexpr int32_t kGrowStep = 16;
    KWRenderBucket() = default;
    ~KWRenderBucket();
    KWRenderBucket(const KWRenderBucket&) = delete;
    KWRenderBucket& operator=(const KWRenderBucket&) = delete;

    // Copies n records in; the index of the first, or -1 when memory runs out.
    int32_t Append(const KWDrawRecord* records, int32_t n);
    // Makes room for one record at the end and returns it, its contents left as they
    // are (a record is then filled where it stays); null when memory runs out.
    KWDrawRecord* Add();
    void Empty() { m_Count = 0; }
    int GetCount() const { return m_Count; }
    KWDrawRecord* begin() { return m_pRecords; }
    KWDrawRecord* end() { return m_pRecords + m_Count; }
    KWDrawRecord& operator[](int i) { return m_pRecords[i]; }

    int32_t m_Capacity = 0;
    int32_t m_GrowStep = kGrowStep;
    int32_t m_Count = 0;
    KWDrawRecord* m_pRecords = nullptr;

private:
    // Room for at least `needed` records, grown by the grow step.
    bool Reserve(int32_t needed);
};

// The skin draw context made current while a record draws (null: none).
extern const KWSkinDrawContext* g_CurrentSkinContext;
