#pragma once
// KWSkinDrawContext: what the drawing of one sub-entity of a skinned model needs to
// know about its skin (one per drawn sub-entity, the records of the model's
// PCSkinCacheArray). The skeleton renderer fills them when it prepares the skin, makes
// each current around the draw of its sub-entity, and draw records keep a copy of the
// pointer for the later execution.
#include <cstdint>

class KWItemRender_SkinAnim;
struct KWSkinModelRecord;

struct KWSkinDrawContext {
    const KWSkinModelRecord* m_pPart;    // the sub-entity's model record
    KWItemRender_SkinAnim* m_pRenderer;  // the skeleton drawing it
    const int32_t* m_pBoneLists;         // the record's bone-list table
    uint32_t m_Entity;                   // running number among the model's sub-entities
    uint32_t m_Level;                    // the LOD level of the slot record
};
