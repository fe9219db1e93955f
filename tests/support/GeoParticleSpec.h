#pragma once
// The contents of a particle definition (class 0x700) for GeoFileBuilder::AddParticle:
// the object's fields in their file layout, its key list (ended by a key of type -1
// unless told), and the texture list, entity list and optional words it points at.
#include <array>
#include <cstdint>
#include <vector>

#include "Kordwell/core/HashCode.h"

namespace TestSupport {

struct ParticleSpec {
    struct Key {
        int32_t type;
        float time, value, rate;
    };
    uint32_t valid = 1;
    HashCode emitterEntity = 0;
    int32_t renderType = 0;
    float boundsMin[3] = {-1, -1, -1}, boundsMax[3] = {1, 1, 1};
    uint16_t flags = 0;
    float preRoll = 0;
    float frameTime = 1.0f;
    float sortBias = 0;
    uint8_t sortedPass = 0;
    uint8_t flags2 = 0;
    float boxCentre[3] = {}, boxHalf[3] = {};
    float startSize[3] = {1, 1, 1}, sizeJitter[3] = {};
    float acceleration[3] = {}, damping[3] = {1, 1, 1}, dampingBase[3] = {1, 1, 1};
    float pitch = 0, pitchJitter = 0, yaw = 0, yawJitter = 0, speed = 0, speedJitter = 0;
    float life = 100, lifeJitter = 0;
    float nearDistance = 0, nearRate = 1;
    int32_t nearLimit = 10;
    float farDistance = 100, farRate = 1;
    int32_t farLimit = 10;
    uint8_t lodOn = 0;
    int32_t textureChoice = 0, colourMode = 0, phaseMode = 0, meshOrientation = 0, surfaceEmission = 1;
    uint16_t surfaceNormals = 0;
    uint8_t localSpace = 0;
    HashCode factoryKey = HashCode(-1);
    std::vector<uint32_t> textures = {};    // texture indices; count at 248
    int32_t textureCountOverride = -1; // other than -1: written as the count
    uint32_t meshParticles = 0;
    std::vector<HashCode> entities = {};    // the entity list (when meshParticles)
    uint8_t optionalMask = 0;
    std::vector<uint32_t> optionalWords = {};  // one per set bit
    std::vector<Key> keys = {};
    bool endKey = true;

    // The object's bytes: 264 + 16 per key (+ the end key), 16-byte aligned blob.
    std::vector<uint8_t> Bytes() const;
    static constexpr size_t kTextureList = 252, kEntityList = 260, kOptionalWords = 240;
};

}  // namespace TestSupport
