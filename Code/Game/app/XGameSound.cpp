/*
 * Starts sounds through the global sound client and reads a sample's entry for its distances and
 * length. The entry's m_Ranged flag decides whether distance matters: without it PlaySoundAt falls
 * back to PlaySound and IsInEarshot answers true.
 */
#include "Code/Game/app/XGameSound.h"

#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"

#include <cstring>

bool PlaySound(HashCode id) { return g_SoundClient && g_SoundClient->TryPlaySound(id); }

bool PlaySoundAt(const KWVector& position, HashCode id, int32_t volume, KWVoiceList* voices, int32_t extra)
{
    if (!g_SoundClient) return false;
    const KWSampleEntry entry = g_SoundClient->GetSampleEntry(id);
    // On this path the position, volume, voice list and extra word play no part.
    if (!entry.m_Ranged) return PlaySound(id);
    const float inner = entry.m_InnerDistance, outer = entry.m_OuterDistance;
    // With a list the start goes through the list, and a null voice counts as not played.
    if (voices) return voices->PlayAt(id, position, inner, outer, volume, extra) != nullptr;
    return g_SoundClient->TryPlaySoundAt(id, position, inner, outer, volume, extra);
}

bool PlaySoundAtWithRange(const KWVector& position, HashCode id, float minimum, float maximum, int32_t volume)
{
    if (!g_SoundClient) return false;
    // Both distances are replaced, so a minimum passed with a maximum of 0 is ignored.
    if (maximum == 0.0f) {
        const KWSampleEntry entry = g_SoundClient->GetSampleEntry(id);
        minimum = entry.m_InnerDistance;
        maximum = entry.m_OuterDistance;
    }
    return g_SoundClient->TryPlaySoundAt(id, position, minimum, maximum, volume, 0);
}

float GetSoundLength(HashCode id)
{
    if (!g_SoundClient) return 0.0f;
    const KWSampleEntry entry = g_SoundClient->GetSampleEntry(id);
    float seconds = 0.0f;
    // The length is a float in the first four bytes of m_Bytes; memcpy reads it at any alignment.
    std::memcpy(&seconds, entry.m_Bytes, 4);
    return seconds;
}

void ReleaseVoiceList(KWVoiceList& voices) { voices.ReleaseAll(false); }

bool IsInEarshot(HashCode id, const KWVector& position)
{
    if (!g_SoundClient) return false;
    const KWSampleEntry entry = g_SoundClient->GetSampleEntry(id);
    return !entry.m_Ranged || g_SoundClient->IsNearListener(position, float(entry.m_OuterDistance));
}
