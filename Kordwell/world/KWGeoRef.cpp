/*
 * Resolves a file and hash code to a table entry and keeps the result for as long as the file's
 * generation stays the same. Get refreshes the cache through LookUp, while the const Find searches
 * afresh when the cache is stale and stores nothing. The typed functions only choose the table and
 * cast the result.
 */
#include "Kordwell/world/KWGeoRef.h"

#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

// A miss clears the entry but leaves m_Generation alone, so after a stale Get the next call
// searches again. The file passed in is not stored in m_pFile.
KWGeoTableEntry* KWGeoRef::LookUp(int table, KWGeoFile* file, int32_t generation)
{
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    m_pEntry = image ? image->FindInTable(table, m_Code) : nullptr;
    if (m_pEntry) m_Generation = generation;
    return m_pEntry;
}

KWGeoTableEntry* KWGeoRef::Get(int table)
{
    if (!m_pFile) {
        m_pEntry = nullptr;
        return nullptr;
    }
    // The cached entry is returned whatever `table` says, so one reference must keep to one table
    // between changes of its code.
    if (m_Generation != -1 && m_pFile->GetGeneration() == m_Generation) return m_pEntry;
    return LookUp(table, m_pFile, m_pFile->GetGeneration());
}

KWGeoTableEntry* KWGeoRef::Find(int table) const
{
    if (!m_pFile) return nullptr;
    if (m_Generation != -1 && m_pFile->GetGeneration() == m_Generation) return m_pEntry;
    KWGeoFileHeader* image = m_pFile->GetImage();
    return image ? image->FindInTable(table, m_Code) : nullptr;
}

KWGeoEntityEntry* KWGeoRef::GetEntity() { return reinterpret_cast<KWGeoEntityEntry*>(Get(KW_GEOTABLE_ENTITY)); }
KWGeoAnimEntry* KWGeoRef::GetAnim() { return reinterpret_cast<KWGeoAnimEntry*>(Get(KW_GEOTABLE_ANIM)); }
KWGeoTableEntry* KWGeoRef::GetAnimSkin() { return Get(KW_GEOTABLE_ANIM_SKIN); }
KWGeoTableEntry* KWGeoRef::GetScript() { return Get(KW_GEOTABLE_SCRIPT); }
KWGeoTableEntry* KWGeoRef::GetParticle() { return Get(KW_GEOTABLE_PARTICLE); }
KWGeoTableEntry* KWGeoRef::GetSwoosh() { return Get(KW_GEOTABLE_SWOOSH); }
KWGeoEntityEntry* KWGeoRef::LookUpEntity(KWGeoFile* file, int32_t generation)
{
    return reinterpret_cast<KWGeoEntityEntry*>(LookUp(KW_GEOTABLE_ENTITY, file, generation));
}
KWGeoEntityEntry* KWGeoRef::FindEntity() const { return reinterpret_cast<KWGeoEntityEntry*>(Find(KW_GEOTABLE_ENTITY)); }
KWGeoAnimEntry* KWGeoRef::FindAnim() const { return reinterpret_cast<KWGeoAnimEntry*>(Find(KW_GEOTABLE_ANIM)); }
KWGeoTableEntry* KWGeoRef::FindAnimSkin() const { return Find(KW_GEOTABLE_ANIM_SKIN); }
KWGeoTableEntry* KWGeoRef::FindScript() const { return Find(KW_GEOTABLE_SCRIPT); }
KWGeoTableEntry* KWGeoRef::FindMap() const { return Find(KW_GEOTABLE_MAP); }

// Goes to the image on each call and neither reads nor fills the cache.
KWGeoTableEntry* KWGeoRef::FindEntry() const
{
    if (!m_pFile) return nullptr;
    KWGeoFileHeader* image = m_pFile->GetImage();
    return image ? image->FindEntry(m_Code) : nullptr;
}
