/*
 * Holds the global sound client; a repeated DestroySoundClient just deletes null.
 */
#include "Kordwell/core/KWSoundClient.h"

KWSoundClient* g_SoundClient = nullptr;

void SetSoundClient(KWSoundClient* client) { g_SoundClient = client; }

void DestroySoundClient()
{
    delete g_SoundClient;
    g_SoundClient = nullptr;
}
