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
#include "Kordwell/render/PCEntityCacheArray.h"

struct KWGeoFileHeader;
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

// The draw instances of an entity's detail levels: holder n is level n's counted array
// of draw instances (PCEntityCache, made and destroyed as PCEntityCacheArray makes
// them), one per leaf of that level's entity (the leaf count at byte 80 of its object,
// numbered on first use), which the entity's draw hands to its leaves. Plain data, so
// that records kept in byte-moved arrays (map objects) can hold it: its owner calls
// Destroy before dropping it.
class KWEntityVertexBuffers {
public:
    static constexpr int kLevels = 4;

    // Makes the arrays of every level (a holder keeps its draw instances when its level's
    // leaf count is unchanged); false when the entity or a level's object is missing or
    // memory runs out.
    bool Create(KWGeoFileHeader* header, HashCode entity);
    // Gives up every holder's draw instances.
    void Release();
    void Destroy();
    // Level n's draw instances (null when it has none).
    PCEntityCache* Instances(int level) const;
    // The draw instances made for a level's entity object (null when none are).
    PCEntityCache* InstancesOf(const struct KWGeoBaseEntity* object) const;

    PCEntityCache* m_Holders[kLevels] = {};
    const struct KWGeoBaseEntity* m_pObjects[kLevels] = {};
};
