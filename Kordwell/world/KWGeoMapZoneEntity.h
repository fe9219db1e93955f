#pragma once
// KWGeoMapZoneEntity (class code 0x608): the contents of a map zone. Here: its sub-zone
// object list and the forwarding of ray, shadow and collision queries to the sub-zone
// objects that are present (their sub-files may not be loaded). The rest of the zone
// entity belongs to the map code.
//   84  number of sub-zone objects (at most 32)
//   88  32 records of 20 bytes; each starts with the code of a sub-zone object
#include <cstdint>

#include "Kordwell/world/KWGeoEntity.h"

struct KWGeoMapZoneRecord {
    HashCode m_Code;
    uint8_t m_Rest[16];
};

struct KWGeoMapZoneEntity {
    KWGeoBaseEntity m_Entity;
    uint32_t m_SubZoneCount;
    KWGeoMapZoneRecord m_SubZones[32];

    static constexpr int32_t kClassCode = 0x608;
    static constexpr uint32_t kMaxSubZones = 32;
    static const KWClassRecord s_Class;
    static const KWGeoEntityOps s_Ops;
    static bool Install(void* object, uint32_t space, int32_t registryIndex);

    // The sub-zone object of record i when its sub-file is loaded and it is an entity.
    KWGeoBaseEntity* SubZone(uint32_t i) const;
    // The sub-file index of record i's object when that object lies in a sub-zone
    // sub-file (type 0x23), else -1: only such parts stream in and out; an object of
    // the main part (or of any other sub-file) stays with its file.
    int32_t PartSubFile(const KWGeoFileHeader* header, uint32_t i) const;
    // Releases the sub-zone sub-files (type 0x23) of every record.
    void ReleaseSubZones(KWGeoFileHeader* header);
};
static_assert(sizeof(KWGeoMapZoneEntity) == 728);
