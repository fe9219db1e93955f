/*
 * Serialises command records into one growing byte buffer, m_Bytes, in call order. Helpers whose
 * payload is plain words can go through Record, which computes the size; those that embed a file
 * record write the id and size themselves and then copy the record's fixed 416 bytes. The builder
 * does not check the sequence, so ending a batch with an end record is up to the caller.
 */
#include "tests/support/AudioCommandBatchBuilder.h"

#include <cstring>

namespace TestSupport {

void AudioCommandBatchBuilder::Put32(uint32_t value)
{
    for (int i = 0; i < 4; ++i) m_Bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The size counts the 8-byte header too: two payload words give 8 + 4 x 2 = 16, and an empty
// payload gives 8.
AudioCommandBatchBuilder& AudioCommandBatchBuilder::Record(uint32_t id, std::initializer_list<uint32_t> payload)
{
    Put32(id);
    Put32(static_cast<uint32_t>(8 + 4 * payload.size()));
    for (uint32_t w : payload) Put32(w);
    return *this;
}

AudioCommandBatchBuilder& AudioCommandBatchBuilder::RecordWithSize(uint32_t id, uint32_t declaredSize,
                                                                   const std::vector<uint8_t>& payload)
{
    Put32(id);
    Put32(declaredSize);
    m_Bytes.insert(m_Bytes.end(), payload.begin(), payload.end());
    return *this;
}

// The argument must not be this builder's own Bytes(): std::vector::insert does not accept a range
// from the vector being grown.
AudioCommandBatchBuilder& AudioCommandBatchBuilder::Raw(const std::vector<uint8_t>& bytes)
{
    m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

// Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000 where a cast
// would give 1.
static uint32_t FloatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Twelve words make 8 + 48 = 56 bytes. Negative arguments keep their two's complement bits, so the
// default volume of -1 is written as 0xFFFFFFFF.
AudioCommandBatchBuilder& AudioCommandBatchBuilder::Start3D(uint32_t hash, uint32_t instance, int32_t volume,
                                                            float x, float y, float z, int32_t inner,
                                                            int32_t outer, int32_t pitch)
{
    return Record(kStart3D, {hash, FloatBits(x), FloatBits(y), FloatBits(z), 0, 0, 0, instance,
                             static_cast<uint32_t>(volume), static_cast<uint32_t>(inner),
                             static_cast<uint32_t>(outer), static_cast<uint32_t>(pitch)});
}

AudioCommandBatchBuilder& AudioCommandBatchBuilder::SfxInitialise2(const AudioFileRecordBuilder& project,
                                                                   const AudioFileRecordBuilder& streams)
{
    Put32(kSfxInitialise2);
    Put32(8 + 2 * AudioFileRecordBuilder::kBytes);
    m_Bytes.insert(m_Bytes.end(), project.Bytes().begin(), project.Bytes().end());
    m_Bytes.insert(m_Bytes.end(), streams.Bytes().begin(), streams.Bytes().end());
    return *this;
}

AudioCommandBatchBuilder& AudioCommandBatchBuilder::StartMusicXFade(uint32_t music, uint32_t section, int32_t out,
                                                                    int32_t in, int32_t overlap, int32_t restart,
                                                                    const AudioFileRecordBuilder& file)
{
    // These eight words, id and size included, are the 32 bytes added to the file record's size.
    // The uint32_t{} wrappers give the braced list a single element type, which the loop needs in
    // order to compile.
    for (uint32_t w : {uint32_t{kStartMusicXFade}, 32 + uint32_t{AudioFileRecordBuilder::kBytes}, music, section,
                       static_cast<uint32_t>(out), static_cast<uint32_t>(in), static_cast<uint32_t>(overlap),
                       static_cast<uint32_t>(restart)})
        Put32(w);
    m_Bytes.insert(m_Bytes.end(), file.Bytes().begin(), file.Bytes().end());
    return *this;
}

AudioCommandBatchBuilder& AudioCommandBatchBuilder::LoadSoundBank(uint32_t hash, const AudioFileRecordBuilder& file)
{
    Put32(kLoadSoundBank);
    Put32(12 + AudioFileRecordBuilder::kBytes);
    Put32(hash);
    m_Bytes.insert(m_Bytes.end(), file.Bytes().begin(), file.Bytes().end());
    return *this;
}

AudioCommandBatchBuilder& AudioCommandBatchBuilder::StartFileRead(const AudioFileRecordBuilder& file,
                                                                  uint32_t destination, uint32_t priority,
                                                                  uint32_t request)
{
    Put32(kStartFileRead);
    // 8 bytes of header, 416 of file record and three trailing words. Being a literal, it has to
    // be changed by hand if AudioFileRecordBuilder::kBytes changes.
    Put32(436);
    m_Bytes.insert(m_Bytes.end(), file.Bytes().begin(), file.Bytes().end());
    Put32(destination);
    Put32(priority);
    Put32(request);
    return *this;
}

// Taking the array by reference fixes its length at compile time, which keeps the literal size
// right: 8 + 16 x 4 = 72.
AudioCommandBatchBuilder& AudioCommandBatchBuilder::Debug(const uint32_t (&words)[16])
{
    Put32(kDebug);
    Put32(72);
    for (uint32_t w : words) Put32(w);
    return *this;
}

}  // namespace TestSupport
