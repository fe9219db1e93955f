#pragma once
// Entity detail levels: an entity may come in several levels, each a separate entity
// of the same file. The entity's table entry points to a list of 24-byte level
// records (a file format):
//    0  self-relative offset to the level's entity table entry; 0 ends the list
//    4  distance A     8  distance B     12  distance D (far end of a fade)
//   16  distance C    20  not read       22  flags         23  fade kind
// Flags: 0x01 or 0x10 in the first record selects the blended selector; 0x02 A is
// counted back from the base distance; 0x04 compute a fade factor; 0x08 cross-fade;
// 0x10 far fade beyond base + C; 0x40 fade out over B. The blended selector's base
// distance is the float at byte 60 of the entity's object.
#include <cstdint>

#include "Kordwell/core/HashCode.h"

struct KWGeoFileHeader;
// The device layer's vertex-buffer holder and the operations the sets use, defined
// beside the holder.
class PCVertexBuffer;
PCVertexBuffer* NewVertexBufferHolder();
void DeleteVertexBufferHolder(PCVertexBuffer* holder);
void SelectVertexBufferHolder(PCVertexBuffer* holder, const void* object, uint16_t index);
void ReleaseVertexBufferHolder(PCVertexBuffer* holder);
bool IsVertexBufferHolderSet(const PCVertexBuffer* holder);
struct KWGeoEntityEntry;

struct KWDetailLevelRecord {
    int32_t m_Entry;  // self-relative: the level's entity table entry (0 ends the list)
    float m_A;
    float m_B;
    float m_D;
    float m_C;
    uint16_t m_Unused;
    uint8_t m_Flags;
    uint8_t m_FadeKind;

    KWGeoEntityEntry* Entry() const
    {
        return m_Entry ? SelfRelative<KWGeoEntityEntry>(this, m_Entry) : nullptr;
    }
};
static_assert(sizeof(KWDetailLevelRecord) == 24);

enum KWDetailFlags : uint8_t {
    KW_LEVEL_BLENDED = 0x01,
    KW_LEVEL_A_FROM_BASE = 0x02,
    KW_LEVEL_FADE_FACTOR = 0x04,
    KW_LEVEL_CROSS_FADE = 0x08,
    KW_LEVEL_FAR_FADE = 0x10,
    KW_LEVEL_FADE_OUT = 0x40,
};

enum KWDetailMode : uint16_t { KW_LEVEL_PLAIN = 0, KW_LEVEL_FADE = 1, KW_LEVEL_CROSS = 3, KW_LEVEL_HAS_FACTOR = 4 };

struct KWDetailLevelChoice {
    KWGeoEntityEntry* m_pEntry;
    int16_t m_Level;
    uint16_t m_Mode;
    float m_FadeFactor;
    float m_Fade1;
    float m_Fade2;
    KWGeoEntityEntry* m_pNextEntry;
    int16_t m_NextLevel;
    int16_t m_Reserved;
};

// The global detail-level switch (off at start): on, every entity draws its own level.
extern bool g_DetailLevelSwitch;

bool PickDetailLevel(KWDetailLevelChoice* result, KWGeoEntityEntry* entry, int first, int last, float distance);
int PickBlendedDetailLevel(KWDetailLevelChoice* result, const KWDetailLevelRecord* list, KWGeoEntityEntry* entry,
                           int first, int last, float distance);
void ComputeLevelFade(KWDetailLevelChoice* result, const KWDetailLevelRecord* record, float distance);

// Link-time check of an entity entry's level list: inside the main part, ended by a
// zero offset, every record's target an entry of the entity table. Reports through
// KWGeoLinkFailed.
bool CheckLevelList(const KWGeoFileHeader* header, const KWGeoEntityEntry* entry, const KWDataExtent& mainExtent);

// One vertex-buffer holder per level, made when first selected. Plain data, so that
// records kept in byte-moved arrays (map objects, zone caches) can hold it: its owner
// calls Destroy before dropping it.
class KWEntityVertexBuffers {
public:
    static constexpr int kLevels = 4;

    bool Create(KWGeoFileHeader* header, HashCode entity);
    // Releases every holder's buffer and selection.
    void Release();
    // Releases and deletes every holder.
    void Destroy();

    PCVertexBuffer* m_Holders[kLevels] = {};
};
