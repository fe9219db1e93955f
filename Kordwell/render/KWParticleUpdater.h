#pragma once
// Particle updaters: for the render types 1, 3 and 4 a particle system hands its
// particles to an updater, which owns a leaner record array and emits, spawns and
// integrates those records itself; the system keeps the emitter state (clock, phase,
// level of detail, accumulator, slots used, live count). Type 1 particles animate size
// and colour, type 3 colour at a constant size, type 4 size at a constant colour.
// Updater particles always live in world space and draw as unrotated camera-facing
// quads (KWParticleSys::DrawType1/3/4).
#include <cstdint>

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

class KWBaseParticleSys;
class KWPlacementItem;
struct KWGeoParticle;

// The records; all start with life step (0 = free), age, key cursor (-1 once dead)
// and the packed colour (bytes red, green, blue, alpha in memory order).
struct KWParticleType1 {
    float lifeStep, age;
    int32_t keyCursor;
    uint32_t packedColour;
    KWVector position, velocity;
    KWVector size, sizeRate, colour, colourRate;
    uint32_t code;
};
struct KWParticleType3 {
    float lifeStep, age;
    int32_t keyCursor;
    uint32_t packedColour;
    KWVector position, velocity;
    KWVector colour, colourRate, size;
    uint32_t code;
};
struct KWParticleType4 {
    float lifeStep, age;
    int32_t keyCursor;
    uint32_t packedColour;
    KWVector position, velocity;
    KWVector size, sizeRate, colour;
    uint32_t code;
};

class KWParticleUpdater : public KWObject {
public:
    virtual ~KWParticleUpdater() = default;
    // Allocates and zeroes the record array (pool size records); false when it fails.
    virtual bool Init(KWBaseParticleSys* system, const KWGeoParticle* definition);
    // One frame; false when the system has ended.
    virtual bool Update(KWBaseParticleSys* system, KWPlacementItem* owner, const KWGeoParticle* definition);
    // Frees the record array (the destructors do not).
    virtual void Release();

    // The updater of a render type (1, 3, 4), or null.
    static KWParticleUpdater* CreateForType(int32_t renderType);

    void* m_pParticles = nullptr;
};

// One class per record layout; the family's members are shared by KWParticleUpdaterOf.
template <typename Record>
class KWParticleUpdaterOf : public KWParticleUpdater {
public:
    bool Init(KWBaseParticleSys* system, const KWGeoParticle* definition) override;
    bool Update(KWBaseParticleSys* system, KWPlacementItem* owner, const KWGeoParticle* definition) override;

    Record* Records() const { return static_cast<Record*>(m_pParticles); }
    Record* AllocParticle(KWBaseParticleSys* system);
    Record* SpawnAt(KWBaseParticleSys* system, const KWGeoParticle* definition, const KWVector& point,
                    const KWMatrix& orientation);
    Record* SpawnAlong(KWBaseParticleSys* system, const KWGeoParticle* definition, const KWVector& point,
                       const KWVector& direction, const KWMatrix& orientation);
    void InitParticle(Record* p, KWBaseParticleSys* system, const KWGeoParticle* definition);
    void RunKeys(Record* p, KWBaseParticleSys* system, const KWGeoParticle* definition);
    int32_t UpdateParticles(KWBaseParticleSys* system, const KWGeoParticle* definition);
    void Emit(KWPlacementItem* owner, const KWGeoParticle* definition, KWBaseParticleSys* system);

private:
    Record* Spawn(KWBaseParticleSys* system, const KWGeoParticle* definition, const KWVector& point,
                  const KWVector* direction, const KWMatrix& orientation);
};

class KWParticleUpdater_Type1 : public KWParticleUpdaterOf<KWParticleType1> {};
class KWParticleUpdater_Type3 : public KWParticleUpdaterOf<KWParticleType3> {};
class KWParticleUpdater_Type4 : public KWParticleUpdaterOf<KWParticleType4> {};
