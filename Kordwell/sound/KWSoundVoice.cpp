/*
 * Turns play, move, volume, pitch and stop requests on a list of voices into calls on
 * g_SoundClient, and supplies the memory the voices live in. A voice sits in its owner's list
 * through a node embedded in it, so the lists allocate nothing of their own. Distance-managed
 * voices start and stop as their position comes into or leaves earshot; for the others a move only
 * sends the new position. Taking a voice out of an owner's list does not give it back to the pool,
 * which is a separate step. Without a client the list calls send nothing, and those that start a
 * sound return null.
 */
#include "Kordwell/sound/KWSoundVoice.h"

#include "Kordwell/core/KWLog.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cstddef>
#include <cstring>

// ---------------------------------------------------------------------------------
// Voices

KWSoundVoice* KWSoundVoice::FromClientNode(KWListNode* node)
{
    return node ? static_cast<KWSoundVoice*>(static_cast<KWListNodeEx*>(node)->m_pOwnerOrData) : nullptr;
}

// The node is a member of the voice, so the voice's address is the node's address minus the
// member's offset. Only a voice's m_OwnerNode may be passed; another kind of node would give a
// wild pointer.
KWSoundVoice* KWSoundVoice::FromOwnerNode(KWListNode* node)
{
    return node ? reinterpret_cast<KWSoundVoice*>(reinterpret_cast<uint8_t*>(node) -
                                                  offsetof(KWSoundVoice, m_OwnerNode))
                : nullptr;
}

void KWSoundVoice::UpdatePositional(const KWVector& position)
{
    KWSoundClient* client = g_SoundClient;
    if (!client) return;
    KWItemEnv* env = KWItemEnv::GetInstance();
    const int16_t zone = env ? env->GetZoneCode(position) : int16_t(-1);
    // Also covers a missing environment, which is what makes the env-> call below valid. A voice
    // that is already playing is left as it is, neither moved nor stopped.
    if (zone == -1) return;
    const KWSampleEntry entry = client->GetSampleEntry(m_SoundId);
    const float range = m_OuterDistance != 0.0f ? m_OuterDistance : float(entry.m_OuterDistance);
    // Both conditions must hold for the sound to be heard: the zone is seen and an active listener
    // is nearer than range.
    if (!env->IsZoneSeen(zone) || !client->IsNearListener(position, range)) {
        if (m_Playing) client->StopVoice(this);
        return;
    }
    if (m_Playing) {
        client->SendPosition(position, &m_InstanceWord, m_SoundId);
        return;
    }
    const float outer = range;
    // The outer distance decides for both values. With m_InnerDistance 5, m_OuterDistance 0 and
    // entry distances 10 and 40, the sound starts with 10 and 40 and the 5 is ignored.
    const float inner = m_OuterDistance != 0.0f ? m_InnerDistance : float(entry.m_InnerDistance);
    // Kept on the voice because KWVoiceList::ReleaseAll reads it to decide whether the sound must
    // be stopped.
    m_SampleFlag = entry.m_Flag;
    m_Playing = 1;
    client->SendStart3D(m_SoundId, position, &m_InstanceWord, -1, inner, outer, 0);
    // Bridges the frames until the library lists the sound, so that the voice is not
    // taken for stopped and started again.
    client->NoteStartedVoice(m_SoundId, &m_InstanceWord);
}

// ---------------------------------------------------------------------------------
// Voice pool

KWSoundVoice* KWVoicePool::Take()
{
    // Searches from the newest block back and pops a free index. The voice is not cleared here, so
    // it can still hold what its last user left.
    for (int i = m_Blocks.GetCount() - 1; i >= 0; --i) {
        Entry& e = m_Blocks[i];
        if (e.m_FreeCount > 0) {
            const uint16_t index = e.m_pBlock->m_FreeStack[--e.m_FreeCount];
            return &e.m_pBlock->m_Voices[index];
        }
    }
    auto* block = static_cast<Block*>(MemAlloc(sizeof(Block)));
    if (!block) return nullptr;
    // The last voice goes straight to the caller, so only indices 0 to kBlockVoices - 2 are free
    // and the entry starts with a count of kBlockVoices - 1.
    for (int i = 0; i < kBlockVoices - 1; ++i) block->m_FreeStack[i] = uint16_t(i);
    if (m_Blocks.Add({kBlockVoices - 1, block}) < 0) {
        MemFree(block);
        return nullptr;
    }
    return &block->m_Voices[kBlockVoices - 1];
}

void KWVoicePool::Return(KWSoundVoice* voice)
{
    for (int i = 0; i < m_Blocks.GetCount(); ++i) {
        Entry& e = m_Blocks[i];
        KWSoundVoice* first = e.m_pBlock->m_Voices;
        // The address range tells which block owns the voice; its distance from the first voice is
        // the index to push back.
        if (voice < first || voice >= first + kBlockVoices) continue;
        e.m_pBlock->m_FreeStack[e.m_FreeCount++] = uint16_t(voice - first);
        // A block with every voice free is released at once, so old pointers into it become
        // invalid. Removing the entry inside the loop is fine because the function returns right
        // after.
        if (e.m_FreeCount == kBlockVoices) {
            MemFree(e.m_pBlock);
            m_Blocks.RemoveRange(i, 1);
        }
        return;
    }
    KWFatal("KWVoicePool::Return - voice %p lies in no block of the pool", static_cast<void*>(voice));
}

// Frees blocks even when voices are still taken, so no voice pointer may be used afterwards.
void KWVoicePool::Destroy()
{
    for (int i = 0; i < m_Blocks.GetCount(); ++i) MemFree(m_Blocks[i].m_pBlock);
    m_Blocks.SetCount(0);  // frees the storage
}

// ---------------------------------------------------------------------------------
// Voice lists

KWSoundVoice* KWVoiceList::FirstVoice() const { return KWSoundVoice::FromOwnerNode(m_pFirst); }

// Adds at the head, so FirstVoice gives the voice adopted last. Null passes through, which lets
// callers wrap a start that failed.
KWSoundVoice* KWVoiceList::Adopt(KWSoundVoice* voice)
{
    if (voice) AddHeadOwned(&voice->m_OwnerNode);
    return voice;
}

KWSoundVoice* KWVoiceList::Play(HashCode id) { return g_SoundClient ? Adopt(g_SoundClient->PlaySound(id)) : nullptr; }

KWSoundVoice* KWVoiceList::PlayAt(HashCode id, const KWVector& position, float inner, float outer, int32_t volume,
                                  int32_t extra)
{
    return g_SoundClient ? Adopt(g_SoundClient->PlaySoundAt(id, position, inner, outer, volume, extra)) : nullptr;
}

KWSoundVoice* KWVoiceList::PlayAuto(HashCode id, const KWVector& position, int32_t volume, int32_t extra)
{
    return g_SoundClient ? Adopt(g_SoundClient->PlaySoundAuto(id, position, volume, extra)) : nullptr;
}

// The voice is returned even if it is out of earshot and silent; later SetPosition calls start it
// once it can be heard.
KWSoundVoice* KWVoiceList::AddDistanceManaged(HashCode id, const KWVector& position, float inner, float outer)
{
    if (!g_SoundClient) return nullptr;
    KWSoundVoice* voice = g_SoundClient->NewVoice();
    if (!voice) return nullptr;
    voice->m_SoundId = id;
    voice->m_InnerDistance = inner;
    voice->m_OuterDistance = outer;
    voice->m_DistanceManaged = 1;
    Adopt(voice);
    voice->UpdatePositional(position);
    return voice;
}

void KWVoiceList::SetPosition(const KWVector& position)
{
    m_LastPosition = position;
    for (KWListNode* n = m_pFirst; n;) {
        KWListNode* next = n->m_pNext;
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        if (v->m_DistanceManaged) v->UpdatePositional(position);
        else if (g_SoundClient) g_SoundClient->SendPosition(position, &v->m_InstanceWord, v->m_SoundId);
        n = next;
    }
}

void KWVoiceList::SetVolumeOfSound(HashCode id, int32_t volume)
{
    for (KWListNode* n = m_pFirst; n; n = n->m_pNext) {
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        if (v->m_SoundId == id && g_SoundClient) g_SoundClient->SendVolumeOverride(volume, &v->m_InstanceWord, id);
    }
}

void KWVoiceList::SetVolumeAll(int32_t volume)
{
    for (KWListNode* n = m_pFirst; n; n = n->m_pNext) {
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        if (g_SoundClient) g_SoundClient->SendVolumeOverride(volume, &v->m_InstanceWord, v->m_SoundId);
    }
}

void KWVoiceList::SetPitchOfSound(HashCode id, int32_t pitch)
{
    for (KWListNode* n = m_pFirst; n; n = n->m_pNext) {
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        if (v->m_SoundId == id && g_SoundClient) g_SoundClient->SendPitchOverride(pitch, &v->m_InstanceWord, id);
    }
}

void KWVoiceList::SetPitchAll(int32_t pitch)
{
    for (KWListNode* n = m_pFirst; n; n = n->m_pNext) {
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        if (g_SoundClient) g_SoundClient->SendPitchOverride(pitch, &v->m_InstanceWord, v->m_SoundId);
    }
}

void KWVoiceList::StopSound(HashCode id, bool stop)
{
    for (KWListNode* n = m_pFirst; n;) {
        // Read before the voice is unlinked, since RemoveFromOwner takes the node out of the chain
        // being walked.
        KWListNode* next = n->m_pNext;
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        if (v->m_SoundId == id) {
            if (stop && g_SoundClient) g_SoundClient->StopVoice(v);
            // From here the list no longer moves the voice. With stop false, a sound that is
            // playing is left to play on.
            v->m_DistanceManaged = 0;
            v->m_OwnerNode.RemoveFromOwner();
        }
        n = next;
    }
}

void KWVoiceList::ReleaseAll(bool stop)
{
    for (KWListNode* n = m_pFirst; n;) {
        KWListNode* next = n->m_pNext;
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        // A set m_SampleFlag stops the sound even when stop is false; StopSound makes no such
        // exception.
        if ((stop || v->m_SampleFlag) && g_SoundClient) g_SoundClient->StopVoice(v);
        v->m_DistanceManaged = 0;
        v->m_OwnerNode.RemoveFromOwner();
        n = next;
    }
}

// ---------------------------------------------------------------------------------
// Listeners

void KWSoundListener::Set(const KWVector& position, const KWVector& velocity, const KWMatrix& matrix)
{
    m_Position = position;
    m_Velocity = velocity;
    for (int i = 0; i < 3; ++i) {
        // Rows are taken in reverse: axis 0 is matrix row 2, axis 1 is row 1 and axis 2 is row 0.
        const KWVector row = matrix.GetRow(2 - i);
        const float length = Length3(row);
        // Scales to unit length, so a row (0, 0, 2) becomes (0, 0, 1) with w 0. A row of almost no
        // length is copied unchanged, which avoids dividing by zero.
        m_Axes[i] = length > 1e-7f ? KWVector{row.x / length, row.y / length, row.z / length, 0.0f} : row;
    }
}

void KWSoundListener::Send(int32_t number) const
{
    if (g_SoundClient) g_SoundClient->SendSetupListener(m_Position, m_Velocity, m_Axes, number);
}
