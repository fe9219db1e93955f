#pragma once
// Builds batches of audio command records as the game program writes them: each
// record {u32 id, u32 size including the 8-byte header, payload}, back to back,
// little-endian. Typed helpers write the documented layouts; Record and
// RecordWithSize write anything, malformed records included.
#include "tests/support/AudioFileRecordBuilder.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace TestSupport {

class AudioCommandBatchBuilder {
public:
    // Documented ids.
    enum : uint32_t {
        kExit = 0, kSfxInitialise = 1, kSfxInitialise2 = 2, kStartMusicXFade = 6, kLoadSoundBank = 3, kUnloadSoundBank = 4,
        kStart3D = 5, kRemove = 7, kFadeSfxUp = 10, kFadeSfxDown = 11, kFadeMusicUp = 12, kFadeMusicDown = 13,
        kPrecache = 17, kSetTestMode = 21,
        kSetSfxVolume = 8, kSetMusicVolume = 9, kSetEnvironment = 18, kStartCutscene = 19,
        kStartFileRead = 24, kStopFileRead = 25, kDebug = 26, kEnd = 27, kSetMode = 31,
        kFileSystemWord = 32, kEnvironmentPreset = 33,
    };

    // A record of 32-bit payload words; size = 8 + 4 x words.
    AudioCommandBatchBuilder& Record(uint32_t id, std::initializer_list<uint32_t> payload = {});
    // A record with a declared size that need not match its payload (payload bytes
    // are written as given; nothing else is added).
    AudioCommandBatchBuilder& RecordWithSize(uint32_t id, uint32_t declaredSize,
                                             const std::vector<uint8_t>& payload = {});
    // Raw bytes appended as they are.
    AudioCommandBatchBuilder& Raw(const std::vector<uint8_t>& bytes);

    AudioCommandBatchBuilder& End() { return Record(kEnd); }
    AudioCommandBatchBuilder& Exit() { return Record(kExit); }
    AudioCommandBatchBuilder& Remove(uint32_t instance, uint32_t hash) { return Record(kRemove, {instance, hash}); }
    // 56-byte start: hash, position, 12 unread bytes, instance, volume, radii, pitch.
    AudioCommandBatchBuilder& Start3D(uint32_t hash, uint32_t instance, int32_t volume = -1,
                                      float x = 0, float y = 0, float z = 0, int32_t inner = 1,
                                      int32_t outer = 10, int32_t pitch = 0);
    // 436-byte read request: file record, 32-bit destination address, priority, request word.
    AudioCommandBatchBuilder& StartFileRead(const AudioFileRecordBuilder& file, uint32_t destination,
                                            uint32_t priority, uint32_t request);
    AudioCommandBatchBuilder& StopFileRead(uint32_t request) { return Record(kStopFileRead, {request}); }
    AudioCommandBatchBuilder& Debug(const uint32_t (&words)[16]);
    // 840-byte record: the project file record, then the stream-initialisation one.
    AudioCommandBatchBuilder& SfxInitialise2(const AudioFileRecordBuilder& project,
                                             const AudioFileRecordBuilder& streams);
    // 428-byte record: the bank's hash, then its file record.
    AudioCommandBatchBuilder& LoadSoundBank(uint32_t hash, const AudioFileRecordBuilder& file);
    AudioCommandBatchBuilder& UnloadSoundBank(uint32_t hash) { return Record(kUnloadSoundBank, {hash}); }
    // 448-byte record: music, section, out and in times (tenths of a second), the
    // overlap and restart words, then the music file's record.
    AudioCommandBatchBuilder& StartMusicXFade(uint32_t music, uint32_t section, int32_t out, int32_t in,
                                              int32_t overlap, int32_t restart, const AudioFileRecordBuilder& file);

    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
    const uint8_t* Data() const { return m_Bytes.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(m_Bytes.size()); }
    void Clear() { m_Bytes.clear(); }

private:
    void Put32(uint32_t value);
    std::vector<uint8_t> m_Bytes;
};

}  // namespace TestSupport
