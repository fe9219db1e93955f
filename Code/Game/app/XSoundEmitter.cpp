/*
 * Keeps the sounds an object should be playing apart from the voices that are playing now.
 * AddSound makes a record and tries to start a voice; Update then compares the two, starting a
 * voice for a record that has none and stopping voices of records out of earshot. A record
 * therefore outlives its voice, while a sound started by PlayAt alone has no record and is not
 * started again.
 */
#include "Code/Game/app/XSoundEmitter.h"

#include "Code/Game/app/XGameSound.h"
#include "Kordwell/sound/KWSoundClient.h"

XSoundEmitter::~XSoundEmitter()
{
    // The array holds only pointers, so the records must be freed before it is cleared.
    RemoveAllSounds();
    m_Records.ClearGrowableArray(true);
    ReleaseVoiceList(m_Voices);
}

XSoundRecord* XSoundEmitter::FindRecord(HashCode id) const
{
    for (XSoundRecord* r : m_Records)
        if (r->m_Id == id) return r;
    return nullptr;
}

bool XSoundEmitter::PlayAt(HashCode id, const KWVector& position, int32_t volume)
{
    if (!g_SoundClient || !IsInEarshot(id, position)) return false;
    const KWSampleEntry entry = g_SoundClient->GetSampleEntry(id);
    return m_Voices.PlayAt(id, position, float(entry.m_InnerDistance), float(entry.m_OuterDistance), volume, 0) !=
           nullptr;
}

// False does not always mean that no record was kept: out of earshot the record stays and
// UpdateRange starts the sound later. Ids are not checked for duplicates, so adding one twice
// makes two records, and RemoveSound takes away one per call.
bool XSoundEmitter::AddSound(HashCode id, const KWVector& position, int32_t volume)
{
    auto* record = static_cast<XSoundRecord*>(MemAlloc(sizeof(XSoundRecord)));
    if (!record) return false;
    *record = {id, uint32_t(volume), 0};
    const int32_t before = m_Records.GetCount();
    m_Records.Add(record);
    // An unchanged count means the array did not take the pointer, so the record is freed here or
    // it would leak.
    if (m_Records.GetCount() != before + 1) {
        MemFree(record);
        return false;
    }
    return PlayAt(id, position, volume);
}

void XSoundEmitter::RemoveSound(HashCode id)
{
    for (int32_t i = 0; i < m_Records.GetCount(); ++i)
        if (m_Records[i]->m_Id == id) {
            MemFree(m_Records[i]);
            m_Records.RemoveRange(i, 1);
            return;
        }
}

bool XSoundEmitter::StopSound(HashCode id)
{
    // Were the record left in place, a later UpdateRange would find no voice for it and start the
    // sound again.
    RemoveSound(id);
    m_Voices.StopSound(id, true);
    return true;
}

void XSoundEmitter::RemoveAllSounds()
{
    for (XSoundRecord* r : m_Records) MemFree(r);
    m_Records.SetCount(0);
}

KWSoundVoice* XSoundEmitter::FindVoice(HashCode id) const
{
    for (KWSoundVoice* v = m_Voices.FirstVoice(); v; v = KWSoundVoice::FromOwnerNode(v->m_OwnerNode.m_pNext))
        if (v->m_SoundId == id) return v;
    return nullptr;
}

void XSoundEmitter::SetVolume(HashCode id, int32_t volume)
{
    m_Voices.SetVolumeOfSound(id, volume);
    // GetVolume reads this copy, so it can answer while no voice plays; an id without a record
    // gives 0.
    if (XSoundRecord* r = FindRecord(id)) r->m_Volume = uint32_t(volume);
}

void XSoundEmitter::SetPitch(HashCode id, int32_t pitch)
{
    m_Voices.SetPitchOfSound(id, pitch);
    if (XSoundRecord* r = FindRecord(id)) r->m_Pitch = uint32_t(pitch);
}

int32_t XSoundEmitter::GetVolume(HashCode id) const
{
    const XSoundRecord* r = FindRecord(id);
    return r ? int32_t(r->m_Volume) : 0;
}

int32_t XSoundEmitter::GetPitch(HashCode id) const
{
    const XSoundRecord* r = FindRecord(id);
    return r ? int32_t(r->m_Pitch) : 0;
}

void XSoundEmitter::UpdateRange(const KWVector& position)
{
    for (int32_t i = 0; i < m_Records.GetCount(); ++i) {
        const HashCode id = m_Records[i]->m_Id;
        if (id == HashCode(-1)) continue;
        // PlayAt tests the earshot itself, so a record that is still too far away just stays
        // silent until a later call.
        if (!FindVoice(id))
            PlayAt(id, position, 100);
        else if (!IsInEarshot(id, position))
            m_Voices.StopSound(id, true);
    }
}

void XSoundEmitter::Update(const KWVector& position)
{
    UpdateRange(position);
    if (!m_Voices.IsEmpty()) m_Voices.SetPosition(position);
}
