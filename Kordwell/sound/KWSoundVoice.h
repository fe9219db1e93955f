#pragma once
// The game-side picture of started sounds: a voice record for every sound the sound
// client started (pooled in blocks of 32), the voice lists that game objects embed,
// the listeners sent to the library every frame, and the 12-byte sample entries of
// the loaded bank data.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

// A sample entry of the bank data: distances and flags of one sound.
struct KWSampleEntry {
    int16_t m_InnerDistance;
    int16_t m_OuterDistance;
    uint8_t m_Bytes[4];
    uint8_t m_Flag;      // byte 8
    uint8_t m_Byte9;     // byte 9
    uint8_t m_StopFlag;  // byte 10
    uint8_t m_Ranged;    // byte 11
};
static_assert(sizeof(KWSampleEntry) == 12);

// One started sound. The address of m_InstanceWord identifies it to the library, so
// voices live in engine heap blocks (the voice pool).
struct KWSoundVoice {
    // Membership in the owner's KWVoiceList (third word: that list).
    KWListNodeEx m_OwnerNode;
    // Membership in the client's m_Voices (third word: this voice).
    KWListNodeEx m_ClientNode;
    uint32_t m_InstanceWord;
    HashCode m_SoundId;
    // 0: the sample entry's distance applies.
    float m_InnerDistance;
    float m_OuterDistance;
    // Frames left (0 = none); when it runs out the voice is released.
    uint16_t m_Countdown;
    uint8_t m_SampleFlag;  // byte 8 of the sample entry
    uint8_t m_Playing;
    uint8_t m_DistanceManaged;
    uint8_t m_FramesAlive;
    // Owners' bookkeeping: a tag naming what started the voice, and a keep mark (map
    // point emitters: negative = stop on the next slot update).
    uint32_t m_Tag;
    int8_t m_Keep;

    static KWSoundVoice* FromClientNode(KWListNode* node);
    static KWSoundVoice* FromOwnerNode(KWListNode* node);

    // A distance-managed voice: starts while its zone is seen and a listener is in
    // range, stops otherwise, and follows the position while it plays.
    void UpdatePositional(const KWVector& position);
};

// Blocks of 32 voices, each followed by a stack of its free indices.
class KWVoicePool {
public:
    static constexpr int kBlockVoices = 32;

    struct Block {
        KWSoundVoice m_Voices[kBlockVoices];
        uint16_t m_FreeStack[kBlockVoices];
    };
    struct Entry {
        int32_t m_FreeCount;
        Block* m_pBlock;
    };

    KWVoicePool() = default;
    ~KWVoicePool() { Destroy(); }
    KWVoicePool(const KWVoicePool&) = delete;
    KWVoicePool& operator=(const KWVoicePool&) = delete;

    // A voice from the last block with a free one (a new block when none has);
    // null when no memory is left.
    KWSoundVoice* Take();
    // Gives a voice back; an emptied block is freed. A voice of no block stops the
    // program.
    void Return(KWSoundVoice* voice);
    // Frees every block.
    void Destroy();

    int BlockCount() const { return m_Blocks.GetCount(); }

    GrowableArray<Entry> m_Blocks{0, 4};
};

// The voices of one game object, newest first, and the object's last position.
class KWVoiceList : public KWList {
public:
    KWSoundVoice* FirstVoice() const;

    KWSoundVoice* Play(HashCode id);
    KWSoundVoice* PlayAt(HashCode id, const KWVector& position, float inner, float outer, int32_t volume,
                         int32_t extra);
    KWSoundVoice* PlayAuto(HashCode id, const KWVector& position, int32_t volume, int32_t extra);
    // A voice that starts and stops itself by the listeners' distance (not started here
    // unless UpdatePositional starts it).
    KWSoundVoice* AddDistanceManaged(HashCode id, const KWVector& position, float inner, float outer);
    // Distance-managed voices update themselves; the others are moved.
    void SetPosition(const KWVector& position);
    void SetVolumeOfSound(HashCode id, int32_t volume);
    void SetVolumeAll(int32_t volume);
    void SetPitchOfSound(HashCode id, int32_t pitch);
    void SetPitchAll(int32_t pitch);
    // Takes the voices of that id out of the list (the client releases them later),
    // removing the sounds when stop is asked.
    void StopSound(HashCode id, bool stop);
    // The same for every voice; a voice whose sample flag is set is always removed.
    void ReleaseAll(bool stop);

    KWVector m_LastPosition = {0, 0, 0, 0};

private:
    KWSoundVoice* Adopt(KWSoundVoice* voice);
};

// A listener, sent to the library every frame while active.
struct KWSoundListener {
    KWVector m_Position = {0, 0, 0, 0};
    KWVector m_Velocity = {0, 0, 0, 0};
    // The orientation matrix's third, second and first rows.
    KWVector m_Axes[3] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
    int32_t m_Active = 1;

    // Copies position and velocity; the axes are the matrix's rows 2, 1, 0, each
    // normalised when longer than 1e-7 (then with w = 0), else copied as they are.
    void Set(const KWVector& position, const KWVector& velocity, const KWMatrix& matrix);
    // "CMD_SETUP_LISTENER" under the given number.
    void Send(int32_t number) const;
};
