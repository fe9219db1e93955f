#pragma once
// KWGeoParticle (class code 0x700): a particle definition, used in place inside a
// geometry file and reached through the file's particle table. It is the parameter
// block of a particle system: emitter box, direction, speed, life, level of detail,
// textures or meshes and a time-ordered key list. Nothing writes it after loading.
//
// The link check (Link) rejects a definition that would make the particle code read
// outside its part: the key list must end inside the part with a key of type -1; the
// texture list (count 0 or more) lies inside and names textures of the file; with
// mesh particles the entity list's first entry lies inside; the present optional words
// lie inside; the live limits are 0 or more and the pre-roll 0..65535.
#include <cstddef>
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/world/KWGeoCommonObject.h"

// One key of a definition's key list: due when the particle's age reaches `time`.
struct KWParticleKey {
    int32_t type;  // 0-2 angles, 3-5 size, 6-9 colour, 10 speed, 11 start age, -1 end
    float time;
    float value;
    float rate;

    static constexpr int32_t kEnd = -1;
};
static_assert(sizeof(KWParticleKey) == 16);

struct KWGeoParticle {
    KWGeoCommonObject m_Base;
    uint32_t m_Valid;            // 0: no system binds to it
    HashCode m_EmitterEntity;    // entity of the same file whose surface emits; 0 none
    int32_t m_RenderType;        // 0, 2, 4 own pool; 1, 3, 5 updater types 1, 3, 4
    KWBox m_Bounds;              // emitter space; culled against the frustum with 0x4000
    uint16_t m_Flags;
    uint16_t m_Reserved50;
    float m_PreRoll;             // updates run at the first update (truncated)
    uint32_t m_Reserved56;
    float m_FrameTime;
    float m_SortBias;
    uint8_t m_SortedPass;
    uint8_t m_Reserved69;
    uint8_t m_Flags2;
    uint8_t m_Reserved71;
    float m_BoxCentre[3];
    float m_BoxHalf[3];
    float m_StartSize[3];
    float m_SizeJitter[3];
    float m_Acceleration[3];
    float m_Damping[3];          // per frame while the time scale is 1
    float m_DampingBase[3];      // raised to frame time x time scale otherwise
    float m_Pitch, m_PitchJitter;
    float m_Yaw, m_YawJitter;
    float m_Speed, m_SpeedJitter;
    float m_Life, m_LifeJitter;
    float m_NearDistance;
    float m_NearRate;
    int32_t m_NearLimit;
    float m_FarDistance;
    float m_FarRate;
    int32_t m_FarLimit;
    uint8_t m_LodOn;
    uint8_t m_Reserved213[3];
    int32_t m_TextureChoice;     // 0 cycle, 1 ping-pong, 2 random
    int32_t m_ColourMode;        // 1: colour from the phase gradient
    int32_t m_PhaseMode;         // 0 loop, 1 ping-pong, 2 random
    int32_t m_MeshOrientation;
    int32_t m_SurfaceEmission;   // 0 asks the surface for mode bit 0
    uint16_t m_SurfaceNormals;   // non-zero: points come with normals (mode bit 1)
    uint8_t m_LocalSpace;
    uint8_t m_Reserved239;
    uint32_t m_OptionalWords;    // bits 0-7 present; bits 8-31 offset from this field
    HashCode m_FactoryKey;
    int32_t m_TextureCount;
    int32_t m_TextureList;       // self-relative: u32 texture indices
    uint32_t m_MeshParticles;    // non-zero: every particle draws the first listed entity
    int32_t m_EntityList;        // self-relative: u32 entity codes
    KWParticleKey m_Keys[1];     // ... ended by a key of type -1

    static constexpr int32_t kClassCode = 0x700;
    static const KWClassRecord s_Class;
    static const KWGeoCommonOps s_Ops;
    static bool Install(void* object, uint32_t space, int32_t registryIndex);

    // Flags (offset 48).
    enum : uint16_t {
        kOneShot = 0x0001,
        kRandomAngles = 0x0002,
        kAngleFollowsDirection = 0x0004,
        kBlendAdditive = 0x0008,
        kBlendSubtractive = 0x0010,
        kUniformSize = 0x0040,
        kZoneLighting = 0x0080,
        kStartAgeKey = 0x0100,
        kSpeedKey = 0x0200,
        kRotatingMask = 0x1c06,
        kIgnoreZones = 0x2000,
        kCull = 0x4000,
        kFreezeWhenCulled = 0x8000,
    };
    // Second flags byte (offset 70).
    enum : uint8_t {
        kFaceTravel = 0x01,
        kTurnAcceleration = 0x04,
        kRandomAngleX = 0x08,
        kRandomAngleY = 0x10,
        kRandomAngleZ = 0x20,
    };

    const KWParticleKey* Keys() const { return m_Keys; }
    // Entry n of the texture or entity list (unchecked: the link check bounds them).
    uint32_t Texture(int32_t n) const { return ListEntry(&m_TextureList, n); }
    uint32_t Entity(int32_t n) const { return ListEntry(&m_EntityList, n); }
    // Optional word n (0-7): 0 when absent.
    uint32_t OptionalWord(int n) const;
    // The pool size: the near live limit, or w = int(near rate x (life x 100 - life
    // jitter x 50)) when 0 < w < near limit (saturated, never negative).
    int32_t PoolSize() const;

private:
    static uint32_t ListEntry(const int32_t* field, int32_t n)
    {
        return SelfRelative<const uint32_t>(field, *field)[n];
    }
};
static_assert(sizeof(KWGeoParticle) == 280);
static_assert(offsetof(KWGeoParticle, m_Flags) == 48 && offsetof(KWGeoParticle, m_SortedPass) == 68);
static_assert(offsetof(KWGeoParticle, m_BoxCentre) == 72 && offsetof(KWGeoParticle, m_Pitch) == 156);
static_assert(offsetof(KWGeoParticle, m_LodOn) == 212 && offsetof(KWGeoParticle, m_SurfaceNormals) == 236);
static_assert(offsetof(KWGeoParticle, m_OptionalWords) == 240 && offsetof(KWGeoParticle, m_Keys) == 264);

// A float read from a file as an integer count: truncated toward zero and saturated
// to the int32 range (NaN gives 0).
int32_t SaturatingFloatToInt(double value);
