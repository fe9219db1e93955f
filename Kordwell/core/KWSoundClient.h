#pragma once
// The game side of the audio library. The least form the frame loop needs; the
// sound client fills it in.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWSoundClient : public KWObject {
public:
    virtual ~KWSoundClient() = default;
    virtual bool Init() { return true; }
    virtual void SendCommand32(uint32_t id) { (void)id; }
    virtual void Update() {}
};

extern KWSoundClient* g_SoundClient;
void SetSoundClient(KWSoundClient* client);
void DestroySoundClient();
