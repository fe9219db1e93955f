#pragma once
// KWGeoRef: the handle with which items and effects refer to an entry of a geometry
// file across frames. It caches the entry and looks it up again whenever the file's
// load generation has changed (every link, unload and heap move raises it).
#include <cstdint>

#include "Kordwell/core/HashCode.h"

class KWGeoFile;
struct KWGeoTableEntry;
struct KWGeoEntityEntry;
struct KWGeoAnimEntry;

struct KWGeoRef {
    KWGeoFile* m_pFile = nullptr;
    HashCode m_Code = 0;
    int32_t m_Generation = -1;  // generation seen; -1 = stale
    KWGeoTableEntry* m_pEntry = nullptr;

    // Store and mark stale.
    void Set(KWGeoFile* file, HashCode code)
    {
        m_pFile = file;
        m_Code = code;
        m_Generation = -1;
    }
    void SetFile(KWGeoFile* file)
    {
        m_pFile = file;
        m_Generation = -1;
    }
    void SetHashCode(HashCode code)
    {
        m_Code = code;
        m_Generation = -1;
    }
    void Assign(const KWGeoRef& other) { *this = other; }
    void Invalidate()
    {
        m_Generation = -1;
        m_pEntry = nullptr;
    }

    // Look-up form: the image's typed lookup; caches the result and, when found, the
    // given generation. No image gives no entry.
    KWGeoTableEntry* LookUp(int table, KWGeoFile* file, int32_t generation);
    // Get form: the cached entry while the file's generation is the one seen, else a
    // fresh look-up. No file: the cache is cleared and null returned.
    KWGeoTableEntry* Get(int table);
    // Find form: the same answer without touching the cache.
    KWGeoTableEntry* Find(int table) const;

    KWGeoEntityEntry* GetEntity();
    KWGeoAnimEntry* GetAnim();
    KWGeoTableEntry* GetAnimSkin();
    KWGeoTableEntry* GetScript();
    KWGeoTableEntry* GetParticle();
    KWGeoTableEntry* GetSwoosh();
    KWGeoEntityEntry* LookUpEntity(KWGeoFile* file, int32_t generation);
    KWGeoEntityEntry* FindEntity() const;
    KWGeoAnimEntry* FindAnim() const;
    KWGeoTableEntry* FindAnimSkin() const;
    KWGeoTableEntry* FindScript() const;
    KWGeoTableEntry* FindMap() const;
    // Any kind, by the code's type.
    KWGeoTableEntry* FindEntry() const;
};
