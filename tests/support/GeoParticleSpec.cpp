/*
 * Turns a ParticleSpec into the raw bytes of a particle object and adds that object to a geometry
 * file under construction. Bytes writes the fixed fields at their file offsets and the key list
 * behind them, but leaves the texture and entity list pointers zero. AddParticle stores those
 * bytes as a blob first, because the pointers can only be set once both the object and the list
 * have a blob index, and then registers the object under its hash code.
 */
#include "tests/support/GeoParticleSpec.h"

#include <cstring>

#include "tests/support/GeoFileBuilder.h"

namespace TestSupport {

std::vector<uint8_t> ParticleSpec::Bytes() const
{
    const size_t keyCount = keys.size() + (endKey ? 1 : 0);
    // Room for one key slot is kept even with no keys and no end key: that gives 280 bytes, while
    // two keys plus the end key give 264 + 48 = 312. Gaps between fields stay zero from this fill.
    std::vector<uint8_t> b(264 + 16 * (keyCount ? keyCount : 1), 0);
    auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto f32 = [&](size_t at, float v) { std::memcpy(&b[at], &v, 4); };
    auto f3 = [&](size_t at, const float v[3]) {
        for (int k = 0; k < 3; ++k) f32(at + 4 * size_t(k), v[k]);
    };
    u32(0, 0x700);
    u32(4, valid);
    u32(8, emitterEntity);
    u32(12, uint32_t(renderType));
    f3(16, boundsMin);
    f32(28, 1.0f);
    f3(32, boundsMax);
    f32(44, 1.0f);
    std::memcpy(&b[48], &flags, 2);
    f32(52, preRoll);
    f32(60, frameTime);
    f32(64, sortBias);
    b[68] = sortedPass;
    b[70] = flags2;
    f3(72, boxCentre);
    f3(84, boxHalf);
    f3(96, startSize);
    f3(108, sizeJitter);
    f3(120, acceleration);
    f3(132, damping);
    f3(144, dampingBase);
    // The order of this array is the file order: eight consecutive floats from 156 to 187.
    const float angles[8] = {pitch, pitchJitter, yaw, yawJitter, speed, speedJitter, life, lifeJitter};
    for (int k = 0; k < 8; ++k) f32(156 + 4 * size_t(k), angles[k]);
    f32(188, nearDistance);
    f32(192, nearRate);
    u32(196, uint32_t(nearLimit));
    f32(200, farDistance);
    f32(204, farRate);
    u32(208, uint32_t(farLimit));
    b[212] = lodOn;
    u32(216, uint32_t(textureChoice));
    u32(220, uint32_t(colourMode));
    u32(224, uint32_t(phaseMode));
    u32(228, uint32_t(meshOrientation));
    u32(232, uint32_t(surfaceEmission));
    std::memcpy(&b[236], &surfaceNormals, 2);
    b[238] = localSpace;
    // The mask is one byte, so the upper 24 bits of this word stay zero here; AddParticle points
    // that same word (kOptionalWords is 240) at the optional words.
    u32(240, optionalMask);
    u32(244, factoryKey);
    // Only -1 falls back to the real list size, so an override of 0 is written as 0 even when
    // textures are present.
    u32(248, textureCountOverride != -1 ? uint32_t(textureCountOverride) : uint32_t(textures.size()));
    u32(256, meshParticles);
    size_t at = 264;
    for (const Key& k : keys) {
        u32(at, uint32_t(k.type));
        f32(at + 4, k.time);
        f32(at + 8, k.value);
        f32(at + 12, k.rate);
        at += 16;
    }
    // Only the type of the end key is written; its time, value and rate stay zero.
    if (endKey) u32(at, uint32_t(-1));
    else if (keys.empty()) u32(at, 0);
    return b;
}

int GeoFileBuilder::AddParticle(HashCode code, const ParticleSpec& spec, int part)
{
    const int b = AddBlob(part, spec.Bytes());
    auto words = [](const std::vector<uint32_t>& v) {
        std::vector<uint8_t> bytes(v.size() * 4 + (v.empty() ? 4 : 0), 0);
        if (!v.empty()) std::memcpy(bytes.data(), v.data(), v.size() * 4);
        return bytes;
    };
    // An empty list gets no blob, and its pointer word keeps the value Bytes gave it.
    if (!spec.textures.empty()) PointTo(b, ParticleSpec::kTextureList, AddBlob(part, words(spec.textures), 4));
    if (!spec.entities.empty()) PointTo(b, ParticleSpec::kEntityList, AddBlob(part, words(spec.entities), 4));
    if (!spec.optionalWords.empty())
        PointToUpper24(b, ParticleSpec::kOptionalWords, AddBlob(part, words(spec.optionalWords), 4));
    AddEntry(kGeoParticles, code, b);
    return b;
}

}  // namespace TestSupport
