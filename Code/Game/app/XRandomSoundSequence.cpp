/*
 * Holds the sound ids of a sequence: loads them from a data item, shuffles them in place and drops
 * them on Clear, which also runs on destruction. LoadFromData appends, so ids from earlier loads
 * stay.
 */
#include "Code/Game/app/XRandomSoundSequence.h"

#include "Code/Game/app/XAudioManager.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/math/KWRandom.h"

#include <cstring>

XRandomSoundSequence::~XRandomSoundSequence() { Clear(); }

void XRandomSoundSequence::Clear()
{
    // The manager must let go of the sequence before its ids are freed.
    if (m_pManager) m_pManager->RemoveSequence(this);
    m_pManager = nullptr;
    m_Ids.ClearGrowableArray(true);
    m_NextIndex = 0;
}

bool XRandomSoundSequence::LoadFromData(HashCode file, HashCode entity, int32_t item)
{
    XGeoFileHandle handle;
    if (!handle.Open(file, entity, true)) return false;
    int32_t count = 0;
    const uint8_t* ids = handle.GetItemRecords(item, 4, count);
    if (ids)
        for (int32_t i = 0; i < count; ++i) {
            HashCode id;
            std::memcpy(&id, ids + 4 * i, 4);
            m_Ids.Add(id);
        }
    handle.Release();
    return ids != nullptr;
}

void XRandomSoundSequence::Shuffle()
{
    // Only whole seconds count: 65400 ms seeds with 65, so two shuffles within one second draw the
    // same numbers.
    g_Random.Seed(uint32_t(int32_t(g_Timer.GetElapsedMs() / 1000.0f)));
    const uint32_t n = uint32_t(m_Ids.GetCount());
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = g_Random.Next() % n;
        if (j == i) continue;
        const HashCode t = m_Ids[int(i)];
        m_Ids[int(i)] = m_Ids[int(j)];
        m_Ids[int(j)] = t;
    }
}
