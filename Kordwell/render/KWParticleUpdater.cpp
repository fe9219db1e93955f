/*
 * Emits, moves and retires the particles of render types 1, 3 and 4 with one template, whose
 * differences hang on kType. Init allocates a zeroed pool. Each Update then tests whether the
 * system is over, emits through a spawner that calls back into Spawn, and moves every live record.
 * The updater holds the records, while the system holds the counters, limits and start values that
 * both work on. A lifeStep of zero marks a free slot throughout.
 */
#include "Kordwell/render/KWParticleUpdater.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/world/KWPlacementItem.h"

namespace {

// Turns without translating; w passes through unchanged.
KWVector TurnDirection(const KWVector& v, const KWMatrix& m)
{
    KWVector out;
    Vec3TransformNormal(&out, &v, &m);
    out.w = v.w;
    return out;
}

// Whatever is not type 1 or 3 counts as 4, so a further record type needs its own case here.
template <typename Record>
constexpr int kType = std::is_same_v<Record, KWParticleType1> ? 1 : std::is_same_v<Record, KWParticleType3> ? 3 : 4;

// Lets the system's EmitFrom, which sees only the spawner interface, create records of this type.
// It borrows its three pointers and lives on the stack for one Emit call. False means no slot was
// free.
template <typename Record>
class UpdaterSpawner : public KWParticleSpawner {
public:
    UpdaterSpawner(KWParticleUpdaterOf<Record>* updater, KWBaseParticleSys* system, const KWGeoParticle* definition)
        : m_pUpdater(updater), m_pSystem(system), m_pDefinition(definition)
    {
    }
    bool SpawnAt(const KWVector& point, const KWMatrix& orientation) override
    {
        return m_pUpdater->SpawnAt(m_pSystem, m_pDefinition, point, orientation) != nullptr;
    }
    bool SpawnAlong(const KWVector& point, const KWVector& direction, const KWMatrix& orientation) override
    {
        return m_pUpdater->SpawnAlong(m_pSystem, m_pDefinition, point, direction, orientation) != nullptr;
    }

private:
    KWParticleUpdaterOf<Record>* m_pUpdater;
    KWBaseParticleSys* m_pSystem;
    const KWGeoParticle* m_pDefinition;
};

}  // namespace

// The base has no particles of its own, so both report failure unless a type overrides them.
bool KWParticleUpdater::Init(KWBaseParticleSys*, const KWGeoParticle*) { return false; }
bool KWParticleUpdater::Update(KWBaseParticleSys*, KWPlacementItem*, const KWGeoParticle*) { return false; }

void KWParticleUpdater::Release()
{
    MemFree(m_pParticles);
    // DrawUpdaterRecords tests this pointer, so after a release it draws nothing instead of
    // reading freed memory.
    m_pParticles = nullptr;
}

KWParticleUpdater* KWParticleUpdater::CreateForType(int32_t renderType)
{
    // The argument is a null pointer whose type alone matters: it tells the lambda which class to
    // build.
    auto make = [](auto* tag) -> KWParticleUpdater* {
        using T = std::remove_pointer_t<decltype(tag)>;
        void* mem = MemAlloc(sizeof(T));
        return mem ? new (mem) T : nullptr;
    };
    switch (renderType) {
    case 1: return make(static_cast<KWParticleUpdater_Type1*>(nullptr));
    case 3: return make(static_cast<KWParticleUpdater_Type3*>(nullptr));
    case 4: return make(static_cast<KWParticleUpdater_Type4*>(nullptr));
    default: return nullptr;
    }
}

template <typename Record>
bool KWParticleUpdaterOf<Record>::Init(KWBaseParticleSys* system, const KWGeoParticle*)
{
    // An empty pool counts as success and has no memory.
    if (system->m_PoolSize <= 0) return true;
    // Computed in 64 bits so that a large pool cannot wrap round before the limit is checked.
    const uint64_t bytes = uint64_t(system->m_PoolSize) * sizeof(Record);
    if (bytes > 0x7fffffffu) return false;
    m_pParticles = MemAlloc(uint32_t(bytes));
    if (!m_pParticles) return false;
    // Zero in lifeStep is what makes every slot free for AllocParticle.
    std::memset(m_pParticles, 0, size_t(bytes));
    return true;
}

template <typename Record>
bool KWParticleUpdaterOf<Record>::Update(KWBaseParticleSys* system, KWPlacementItem* owner,
                                         const KWGeoParticle* definition)
{
    // A disabled system with an owner is kept but stands still. Without an owner it goes on, so
    // that its last particles can run out.
    if (!system->m_Enabled && owner) return true;
    system->UpdateLevelOfDetail();
    // A one-shot system is over once nothing lives and it has reached its limit or handed out the
    // whole pool.
    if (system->m_LiveCount == 0 && (system->m_Flags & KWGeoParticle::kOneShot) &&
        (system->m_SlotsUsed >= system->m_LiveLimit || system->m_PoolUsedUp))
        return false;
    KWVector acceleration{definition->m_Acceleration[0], definition->m_Acceleration[1],
                          definition->m_Acceleration[2], 0.0f};
    system->m_Acceleration = acceleration * system->m_TimeScale;
    if (owner) {
        if (!system->m_Stopped && system->m_LiveCount < system->m_PoolSize) Emit(owner, definition, system);
        // The definition's acceleration is in the emitter's axes. Without an owner this turn is
        // skipped and the vector is used as given.
        system->m_Acceleration = TurnDirection(system->m_Acceleration, system->m_EmitterMatrix);
    } else if (system->m_LiveCount == 0) {
        return false;
    }
    // A fresh count of the pool, which also takes in the particles just spawned.
    system->m_LiveCount = UpdateParticles(system, definition);
    return true;
}

template <typename Record>
void KWParticleUpdaterOf<Record>::Emit(KWPlacementItem* owner, const KWGeoParticle* definition,
                                       KWBaseParticleSys* system)
{
    if (system->m_PoolSize - system->m_LiveCount <= 0) return;
    // Types 3 and 4 emit at the near rate whatever the distance; no detail factor.
    const float rate = kType<Record> == 1 ? system->m_EmissionRate : system->m_NearRate;
    // Collects fractions until a whole particle is due: at 0.4 per update the sum goes 0.4, 0.8,
    // 1.2, and the third update emits one.
    system->m_Accumulator += system->m_TimeScale * rate;
    const int32_t n = SaturatingFloatToInt(double(system->m_Accumulator));
    if (n <= 0) return;
    UpdaterSpawner<Record> spawner(this, system, definition);
    system->EmitFrom(owner, definition, n, system->m_NearLimit - system->m_LiveCount, 1, spawner);
    // Cleared whole, so the 0.2 left over in that example is dropped. Updates that emit nothing
    // return earlier and keep their sum.
    system->m_Accumulator = 0.0f;
}

template <typename Record>
Record* KWParticleUpdaterOf<Record>::AllocParticle(KWBaseParticleSys* system)
{
    Record* records = Records();
    if (!records) return nullptr;
    // Until the pool has been handed out once, slots are taken in order. With a pool of 3 the
    // third call sets m_PoolUsedUp, and later calls search for dead slots from the front.
    if (!system->m_PoolUsedUp) {
        Record* p = &records[system->m_SlotsUsed];
        if (p->lifeStep != 0.0f) return nullptr;
        if (++system->m_SlotsUsed >= system->m_PoolSize) system->m_PoolUsedUp = 1;
        return p;
    }
    // One-shot systems do not reuse slots, which lets Update recognise their end.
    if (system->m_Flags & KWGeoParticle::kOneShot) return nullptr;
    for (int32_t i = 0; i < system->m_PoolSize; ++i)
        if (records[i].lifeStep == 0.0f) return &records[i];
    return nullptr;
}

template <typename Record>
Record* KWParticleUpdaterOf<Record>::SpawnAt(KWBaseParticleSys* system, const KWGeoParticle* definition,
                                             const KWVector& point, const KWMatrix& orientation)
{
    return Spawn(system, definition, point, nullptr, orientation);
}

template <typename Record>
Record* KWParticleUpdaterOf<Record>::SpawnAlong(KWBaseParticleSys* system, const KWGeoParticle* definition,
                                                const KWVector& point, const KWVector& direction,
                                                const KWMatrix& orientation)
{
    return Spawn(system, definition, point, &direction, orientation);
}

template <typename Record>
Record* KWParticleUpdaterOf<Record>::Spawn(KWBaseParticleSys* s, const KWGeoParticle* d, const KWVector& point,
                                           const KWVector* given, const KWMatrix& orientation)
{
    Record* p = AllocParticle(s);
    if (!p) return nullptr;
    // Also sets keyCursor from the -1 of a dead particle back to 0, so the keys run again from the
    // first.
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    // Drawn in separate steps to fix their order. The random state is shared, so adding, dropping
    // or reordering draws changes every later result.
    const float r1 = KWParticleRandom::Signed(), r2 = KWParticleRandom::Signed(), r3 = KWParticleRandom::Signed();
    const KWVector offset{r1 * s->m_BoxHalf.x + s->m_BoxCentre.x, r2 * s->m_BoxHalf.y + s->m_BoxCentre.y,
                          r3 * s->m_BoxHalf.z + s->m_BoxCentre.z, 0.0f};
    // Always world space: the offset turns with the emitter and the point is added.
    p->position = TurnDirection(offset, orientation) + point;
    KWVector direction;
    float speed;
    // With a given direction a speed number is drawn even when the jitter is zero; the other
    // branch draws only for jitters that are set.
    if (given) {
        direction = *given;
        speed = s->m_Speed + KWParticleRandom::Signed() * s->m_SpeedJitter + s->m_SpeedBoost;
    } else {
        float yaw = s->m_Yaw, pitch = s->m_Pitch;
        if (s->m_YawJitter != 0.0f) yaw += KWParticleRandom::Signed() * s->m_YawJitter;
        if (s->m_PitchJitter != 0.0f) pitch += KWParticleRandom::Signed() * s->m_PitchJitter;
        // Pitch is measured from the y axis: pitch 0 points straight up, and a quarter turn with
        // yaw 0 points along x.
        direction = {std::cos(yaw) * std::sin(pitch), std::cos(pitch), std::sin(yaw) * std::sin(pitch), 0.0f};
        speed = s->m_Speed + s->m_SpeedBoost;
        if (s->m_SpeedJitter != 0.0f) speed += KWParticleRandom::Signed() * s->m_SpeedJitter;
    }
    KWVector velocity = direction * speed;
    velocity.w = speed;
    // Frame time is multiplied in once here, so updates need only the time scale.
    velocity = velocity * s->m_FrameTime;
    Vec4Transform(&p->velocity, &velocity, &orientation);
    if (s->m_Flags & KWGeoParticle::kUniformSize) {
        // One number and the x jitter serve all three axes, so each grows or shrinks by the same
        // amount.
        const float r = KWParticleRandom::Signed() * s->m_SizeJitter.x;
        p->size = {s->m_StartSize.x + r, s->m_StartSize.y + r, s->m_StartSize.z + r, 0.0f};
    } else {
        // The state moves three steps, but only the third gives a number, which all axes share
        // with their own jitter.
        KWParticleRandom::Step();
        KWParticleRandom::Step();
        const float r = KWParticleRandom::Signed();
        p->size = {s->m_StartSize.x + r * s->m_SizeJitter.x, s->m_StartSize.y + r * s->m_SizeJitter.y,
                   s->m_StartSize.z + r * s->m_SizeJitter.z, 0.0f};
    }
    float life = d->m_Life + KWParticleRandom::Signed() * d->m_LifeJitter;
    // Jitter can push the life to zero or below, which would break the division; the plain life is
    // used then. Written as a negated test, it also catches NaN.
    if (!(life > 0.0f)) life = d->m_Life;
    // Age runs from 0 to 100. A life of 2 with a frame time of 1/60 gives about 0.83 per update,
    // so 120 updates at scale 1.
    p->lifeStep = 100.0f / life * s->m_FrameTime;
    p->code = s->NextTextureCode(d);
    // Comes last because the keys run there need lifeStep for their rates and may replace the
    // start size.
    InitParticle(p, s, d);
    return p;
}

template <typename Record>
void KWParticleUpdaterOf<Record>::InitParticle(Record* p, KWBaseParticleSys* s, const KWGeoParticle* d)
{
    p->colour = {};
    if constexpr (kType<Record> != 4) p->colourRate = {};
    // In this mode the colour is worked out once from a phase, and RunKeys leaves colour keys
    // alone.
    if (s->m_ColourMode == 1) {
        const float phase = s->TakePhase(d);
        float* colour = &p->colour.x;
        // Later keys overwrite earlier ones, so the last key before the phase wins per channel.
        // Phase 30, rate 2 and value 10 give 70: the rate counts from zero, not from the key's
        // time.
        for (const KWParticleKey* k = d->Keys(); k->type != KWParticleKey::kEnd; ++k)
            if (k->type >= 6 && k->type <= 9 && k->time < phase) colour[k->type - 6] = phase * k->rate + k->value;
    }
    bool found;
    if (s->m_Flags & KWGeoParticle::kStartAgeKey) {
        const float age = s->EmitterKeyValue(d, 11, false, &found);
        p->age = found ? age : 0.0f;
    }
    // The boost is stored in the system after this particle's velocity was set, so it first
    // affects the next one spawned.
    if (s->m_Flags & KWGeoParticle::kSpeedKey) {
        const float boost = s->EmitterKeyValue(d, 10, true, &found);
        if (found) s->m_SpeedBoost = boost;
    }
    // Applies the keys already due at the start age, which may be above zero.
    RunKeys(p, s, d);
    p->packedColour = PackParticleColour(p->colour);
}

template <typename Record>
void KWParticleUpdaterOf<Record>::RunKeys(Record* p, KWBaseParticleSys* s, const KWGeoParticle* d)
{
    const KWParticleKey* keys = d->Keys();
    const bool uniform = (s->m_Flags & KWGeoParticle::kUniformSize) != 0;
    float lastJitter = 1.0f;
    bool jittered = false;
    // The cursor stays where the last call stopped, so each key is applied once per life. A dead
    // particle's -1 fails the test.
    while (p->keyCursor >= 0 && p->keyCursor < s->m_KeyCount) {
        // The first key not yet due ends the walk, so keys must be sorted by time. At age 0 a key
        // with time 0 applies at once in types 1 and 3, but waits in type 4.
        const KWParticleKey& k = keys[p->keyCursor];
        // Type 4 applies a key once the age has passed its time.
        if (kType<Record> == 4 ? !(k.time < p->age) : k.time > p->age) break;
        // Key rates are per unit of age; lifeStep makes them per update. Rate 2 with lifeStep 0.5
        // gives 1.
        const float rate = k.rate * p->lifeStep;
        if (k.type >= 3 && k.type <= 5) {
            const int axis = k.type - 3;
            // Type 3 sizes jump at their keys and get fresh jitter; the other types take the value
            // and then drift at its rate.
            if constexpr (kType<Record> == 3) {
                float r;
                if (axis == 0 || !uniform) {
                    r = KWParticleRandom::Signed();
                    lastJitter = r;
                    jittered = true;
                } else {
                    // With uniform size, y and z reuse the x factor drawn in this same call, or 1
                    // when no x key ran in it.
                    r = jittered ? lastJitter : 1.0f;
                }
                (&p->size.x)[axis] = k.value + r * (&s->m_SizeJitter.x)[axis];
            } else {
                (&p->size.x)[axis] = k.value;
                (&p->sizeRate.x)[axis] = rate;
            }
        } else if (k.type >= 6 && k.type <= 9 && s->m_ColourMode != 1) {
            (&p->colour.x)[k.type - 6] = k.value;
            // Type 4 has no colour rate, so its colour holds until the next key.
            if constexpr (kType<Record> != 4) (&p->colourRate.x)[k.type - 6] = rate;
        }
        // Moves on for key types not handled here too; otherwise the loop would stick on them.
        ++p->keyCursor;
    }
}

template <typename Record>
int32_t KWParticleUpdaterOf<Record>::UpdateParticles(KWBaseParticleSys* s, const KWGeoParticle* d)
{
    s->AdvanceClock((s->m_Flags & KWGeoParticle::kOneShot) != 0);
    const float scale = s->m_TimeScale;
    const KWVector damping = s->m_Damping, acceleration = s->m_Acceleration;
    Record* records = Records();
    int32_t live = 0;
    for (int32_t i = 0; i < s->m_PoolSize; ++i) {
        Record* p = &records[i];
        if (p->lifeStep == 0.0f) continue;
        // Before the movement, so a rate set by a new key already counts in this update.
        if (p->keyCursor >= 0 && p->keyCursor < s->m_KeyCount) RunKeys(p, s, d);
        // Moves by the old velocity; damping and acceleration take effect from the next update.
        // The acceleration already holds the time scale from Update.
        p->position = p->position + p->velocity * scale;
        p->velocity = {p->velocity.x * damping.x + acceleration.x, p->velocity.y * damping.y + acceleration.y,
                       p->velocity.z * damping.z + acceleration.z, p->velocity.w};
        if constexpr (kType<Record> != 3) p->size = p->size + p->sizeRate * scale;
        if constexpr (kType<Record> != 4) p->colour = p->colour + p->colourRate * scale;
        // Tint goes on a copy; applied to the stored colour it would multiply up with every
        // update.
        KWVector c = p->colour;
        if (s->m_TintOn) c = {c.x * s->m_Tint[0], c.y * s->m_Tint[1], c.z * s->m_Tint[2], c.w * s->m_Tint[3]};
        p->packedColour = PackParticleColour(c);
        p->age += p->lifeStep * scale;
        if (p->age >= 100.0f) {
            // Frees the slot: lifeStep 0 hides it from drawing and offers it to AllocParticle,
            // unless the system is one-shot.
            p->keyCursor = -1;
            p->lifeStep = 0.0f;
        } else {
            ++live;
        }
    }
    return live;
}

// The template bodies are visible only here, so these three lines provide the code that other
// files link to.
template class KWParticleUpdaterOf<KWParticleType1>;
template class KWParticleUpdaterOf<KWParticleType3>;
template class KWParticleUpdaterOf<KWParticleType4>;
