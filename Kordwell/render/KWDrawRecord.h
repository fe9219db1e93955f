#pragma once
// A draw record as the views read it: the least form until mesh drawing lands. The
// record keeps the entity's bounding box, sort bias and blend mode beside the entity
// pointer (null = empty record), the draw instance (null = skipped) with its frame stamp
// and flag word, the world-view-projection and key matrices, the skin draw context and
// the geometry image.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWMatrix.h"

#include <cstdint>

struct KWDrawRecord {
    const void* m_pEntity;
    KWVector m_BoxMin;
    KWVector m_BoxMax;
    int16_t m_SortBias;
    uint8_t m_BlendMode;
    void* m_pInstance;
    uint32_t m_InstanceFrame;
    uint32_t m_InstanceFlags;
    KWMatrix m_WorldViewProj;
    KWMatrix m_KeyMatrix;
    void* m_pSkinContext;
    const void* m_pGeoImage;
};

// A render bucket: the records one pass of a view draws.
struct KWRenderBucket {
    GrowableArray<KWDrawRecord*> m_Records{0, 16};

    int GetCount() const { return m_Records.GetCount(); }
    void Add(KWDrawRecord* record) { m_Records.Add(record); }
    void Empty() { m_Records.ClearGrowableArray(false); }
};

// The skin draw context made current while a record draws (null: none).
extern void* g_CurrentSkinContext;
