#pragma once
// The sounds of one game object: records of the sounds it keeps playing while a
// listener is within earshot, and the voices it started, which follow its position.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/sound/KWSoundVoice.h"

#include <cstdint>

struct XSoundRecord {
    HashCode m_Id;
    uint32_t m_Volume;
    uint32_t m_Pitch;
};

class XSoundEmitter : public KWObject {
public:
    XSoundEmitter() = default;
    // Frees the records, then releases the voices.
    virtual ~XSoundEmitter();
    XSoundEmitter(const XSoundEmitter&) = delete;
    XSoundEmitter& operator=(const XSoundEmitter&) = delete;

    // Plays the id at the position when it is in earshot; true when a voice started.
    bool PlayAt(HashCode id, const KWVector& position, int32_t volume);
    // Keeps a record of the id and plays it; false when the record cannot be allocated.
    bool AddSound(HashCode id, const KWVector& position, int32_t volume);
    void RemoveSound(HashCode id);
    // RemoveSound, and every voice of the id stops.
    bool StopSound(HashCode id);
    void RemoveAllSounds();
    KWSoundVoice* FindVoice(HashCode id) const;
    void SetVolume(HashCode id, int32_t volume);
    void SetPitch(HashCode id, int32_t pitch);
    int32_t GetVolume(HashCode id) const;
    int32_t GetPitch(HashCode id) const;
    // Starts records that came within earshot (volume 100), stops those that left it,
    // then moves the voices to the position.
    void Update(const KWVector& position);
    void UpdateRange(const KWVector& position);

    int32_t GetRecordCount() const { return m_Records.GetCount(); }
    XSoundRecord* GetRecord(int32_t i) const { return m_Records[i]; }

    KWVoiceList m_Voices;

private:
    XSoundRecord* FindRecord(HashCode id) const;

    GrowableArray<XSoundRecord*> m_Records{0, 4};
};
