/*
 * Runs one particle system: it binds to a definition in a geo file, emits particles and animates
 * them by keys until they expire. Bind resolves the definition and calls Init, which prepares
 * either a fixed pool or an updater object. Each Update then hands over to the updater or, through
 * UpdateDefault, adjusts level of detail, emits and moves the pool. EmitFrom picks the points and
 * gives them to a spawner, whose pool version ends in Spawn. A pool slot is free while its
 * lifeStep is 0, and ages are percentages of a life. Update may delete the system when it returns
 * false.
 */
#include "Kordwell/render/KWBaseParticleSys.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Kordwell/render/PCEntityCacheArray.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWParticleUpdater.h"
#include "Kordwell/render/KWWndEffect.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWMapState.h"
#include "Kordwell/world/KWPlacementItem.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

KWVector Vec3(const float v[3], float w = 0.0f) { return {v[0], v[1], v[2], w}; }

// A direction (w 0) turned by the matrix's 3 x 3 part.
KWVector TurnDirection(const KWVector& v, const KWMatrix& m)
{
    KWVector out;
    Vec3TransformNormal(&out, &v, &m);
    out.w = v.w;
    return out;
}

// The spawner of a system's own pool.
class PoolSpawner : public KWParticleSpawner {
public:
    explicit PoolSpawner(KWBaseParticleSys* system) : m_pSystem(system) {}
    bool SpawnAt(const KWVector& point, const KWMatrix& orientation) override
    {
        return m_pSystem->SpawnAt(point, orientation) != nullptr;
    }
    bool SpawnAlong(const KWVector& point, const KWVector& direction, const KWMatrix& orientation) override
    {
        return m_pSystem->SpawnAlong(point, direction, orientation) != nullptr;
    }

private:
    KWBaseParticleSys* m_pSystem;
};

}  // namespace

// Clamps each channel to 0..255, drops the fraction and puts x in the low byte: (255, 128.9, -3,
// 300) packs to 0xFF0080FF.
uint32_t PackParticleColour(const KWVector& colour)
{
    auto channel = [](float c) -> uint32_t {
        c = c > 0.0f ? c : 0.0f;  // NaN gives 0
        return uint32_t(c < 255.0f ? c : 255.0f);
    };
    return channel(colour.x) | channel(colour.y) << 8 | channel(colour.z) << 16 | channel(colour.w) << 24;
}

const KWClassRecord KWBaseParticleSys::s_Class = {nullptr, "KWBaseParticleSys", int32_t(sizeof(KWBaseParticleSys)),
                                                  &KWBaseParticleSys::Create, nullptr};

void* KWBaseParticleSys::Create()
{
    void* mem = MemAlloc(sizeof(KWBaseParticleSys));
    return mem ? new (mem) KWBaseParticleSys : nullptr;
}

KWBaseParticleSys::KWBaseParticleSys() = default;

KWBaseParticleSys::~KWBaseParticleSys()
{
    if (m_pUpdater) {
        m_pUpdater->Release();
        delete m_pUpdater;
        m_pUpdater = nullptr;
    }
    if (m_pMeshCaches) {
        // m_MeshCacheCount counts the caches actually constructed, so a set-up that failed
        // half-way destroys just those.
        for (uint32_t i = 0; i < m_MeshCacheCount; ++i) m_pMeshCaches[i].~PCEntityCacheArray();
        MemFree(m_pMeshCaches);
        m_pMeshCaches = nullptr;
    }
    MemFree(m_pPool);
    m_pPool = nullptr;
}

// The colours are copied in any case, but they tint only when flag bit 0x2 or 0x4 is set. Init
// clears m_TintOn, so a tint has to be set after Bind.
void KWBaseParticleSys::SetParams(const KWRenderState& params)
{
    m_Params = params;
    m_Params.flags &= uint16_t(~0x40u);
    for (int i = 0; i < 4; ++i) m_Tint[i] = params.colour[i];
    m_TintOn = (params.flags & 0x6) ? 1 : 0;
}

void KWBaseParticleSys::SetTint(const float tint[4])
{
    for (int i = 0; i < 4; ++i) m_Tint[i] = tint[i];
    m_TintOn = 1;
}

// ----- Binding and set-up -----

KWGeoParticle* KWBaseParticleSys::ResolveDefinition() const
{
    KWGeoFileHeader* image = m_Definition.m_pFile ? m_Definition.m_pFile->GetImage() : nullptr;
    if (!image || m_DefinitionIndex < 0) return nullptr;
    const KWHashCodeTable& table = image->m_Tables[KW_GEOTABLE_PARTICLE];
    if (m_DefinitionIndex >= table.m_Count || !table.Entries()) return nullptr;
    const auto* entry = reinterpret_cast<const KWGeoTableEntry*>(table.Entries() + 16 * m_DefinitionIndex);
    auto* definition = entry->Target<KWGeoParticle>();
    // A particle-table entry may name an object of another class.
    return definition && definition->m_Base.IsKindOf(&KWGeoParticle::s_Class) ? definition : nullptr;
}

void KWBaseParticleSys::TakeDefinition(KWGeoParticle* definition)
{
    // Keys are counted up to the kEnd marker only when the object changes; the count bounds
    // keyCursor in RunKeys and UpdateParticles.
    if (definition != m_pDefinitionObject) {
        m_KeyCount = 0;
        if (definition)
            while (definition->m_Keys[m_KeyCount].type != KWParticleKey::kEnd) ++m_KeyCount;
    }
    m_pDefinitionObject = definition;
}

bool KWBaseParticleSys::Bind(KWGeoFile* file, HashCode code)
{
    m_Definition.Set(file, code);
    m_Definition.m_pEntry = nullptr;
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    if (!image) return false;
    m_DefinitionIndex = FindHashCodeIndex(code, &image->m_Tables[KW_GEOTABLE_PARTICLE], 16, image->MainExtent());
    KWGeoParticle* definition = ResolveDefinition();
    if (!definition) return false;
    // Stored type 5 becomes 4 here, and anything but 1, 3 or 5 falls back to 0, the pool-driven
    // system.
    switch (definition->m_RenderType) {
    case 1: m_RenderType = 1; break;
    case 3: m_RenderType = 3; break;
    case 5: m_RenderType = 4; break;
    default: m_RenderType = 0;
    }
    m_UsesUpdater = m_RenderType != 0;
    if (!definition->m_Valid) return false;
    if (definition->m_EmitterEntity) m_EmitterEntity.Set(file, definition->m_EmitterEntity);
    else m_EmitterEntity = KWGeoRef{};
    m_Frozen = 0;
    TakeDefinition(definition);
    return Init(definition);
}

// On false, whatever was allocated so far stays in the members, where the destructor finds it.
bool KWBaseParticleSys::Init(const KWGeoParticle* d)
{
    m_Flags = d->m_Flags;
    m_BoxCentre = Vec3(d->m_BoxCentre);
    m_BoxHalf = Vec3(d->m_BoxHalf);
    m_StartSize = Vec3(d->m_StartSize);
    m_SizeJitter = Vec3(d->m_SizeJitter);
    m_FrameTime = d->m_FrameTime;
    m_MeshOrientation = d->m_MeshOrientation;
    m_Pitch = d->m_Pitch, m_PitchJitter = d->m_PitchJitter;
    m_Yaw = d->m_Yaw, m_YawJitter = d->m_YawJitter;
    m_Speed = d->m_Speed, m_SpeedJitter = d->m_SpeedJitter;
    m_ClockStep = d->m_FrameTime * 100.0f / d->m_Life;
    m_NearDistance = d->m_NearDistance, m_NearRate = d->m_NearRate, m_NearLimit = d->m_NearLimit;
    m_FarDistance = d->m_FarDistance, m_FarRate = d->m_FarRate, m_FarLimit = d->m_FarLimit;
    m_LodOn = d->m_LodOn;
    m_MeshParticles = int32_t(d->m_MeshParticles != 0);
    m_ColourMode = d->m_ColourMode, m_PhaseMode = d->m_PhaseMode, m_TextureChoice = d->m_TextureChoice;
    m_LocalSpace = d->m_LocalSpace;
    m_SurfaceNormals = d->m_SurfaceNormals != 0;
    m_SortBias = d->m_SortBias;
    m_SortedPass = d->m_SortedPass;
    m_EmitterPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    m_EmitterAngles = {};
    m_SpeedBoost = m_Accumulator = m_Phase = 0.0f;
    m_Clock = d->m_Life;
    m_PhaseDirection = 1;
    m_TextureCursor = m_TextureStep = 0;
    m_SlotsUsed = m_LiveCount = 0;
    m_TintOn = m_Stopped = m_PoolUsedUp = 0;

    m_PoolSize = d->PoolSize();
    m_LiveLimit = m_NearLimit;
    m_EmissionRate = m_NearRate;
    KWGeoFileHeader* image = m_Definition.m_pFile ? m_Definition.m_pFile->GetImage() : nullptr;
    if (!m_UsesUpdater && m_PoolSize > 0) {
        // Sizes in 64 bits: a huge live limit fails here instead of wrapping.
        const uint64_t bytes = uint64_t(m_PoolSize) * sizeof(KWParticle);
        if (bytes > 0x7fffffffu) return false;
        m_pPool = static_cast<KWParticle*>(MemAlloc(uint32_t(bytes), KW_ALLOC_ALIGN32));
        if (!m_pPool) return false;
        // Zeroing sets lifeStep to 0 in each slot, which marks it free.
        std::memset(m_pPool, 0, size_t(bytes));
    }
    if (m_MeshParticles) {
        auto* entity = image ? image->GetEntityObject<KWGeoBaseEntity>(d->Entity(0)) : nullptr;
        if (entity && entity->IsKindOf(&KWGeoInstanceEntity::s_Class)) {
            m_MeshKind = 1;
        } else if (entity && entity->IsKindOf(&KWGeoEntity::s_Class)) {
            m_MeshKind = 2;
            const uint64_t count = uint64_t(m_NearLimit > 0 ? m_NearLimit : 0);
            const uint64_t bytes = count * sizeof(PCEntityCacheArray);
            if (count) {
                if (bytes > 0x7fffffffu) return false;
                m_pMeshCaches = static_cast<PCEntityCacheArray*>(MemAlloc(uint32_t(bytes)));
                if (!m_pMeshCaches) return false;
                if (!entity->m_LeafCount) entity->CountLeafEntities();
                for (uint64_t i = 0; i < count; ++i) {
                    new (&m_pMeshCaches[i]) PCEntityCacheArray;
                    // Counted before Create, so that the destructor also runs for a cache whose
                    // Create failed.
                    ++m_MeshCacheCount;
                    if (!m_pMeshCaches[i].Create(entity->m_LeafCount)) return false;
                }
            }
        } else {
            return false;
        }
    }
    if (m_UsesUpdater) {
        m_pUpdater = KWParticleUpdater::CreateForType(m_RenderType);
        if (!m_pUpdater || !m_pUpdater->Init(this, d)) return false;
    }
    m_PreRollPending = d->m_PreRoll != 0.0f;
    return true;
}

// ----- Update -----

bool KWBaseParticleSys::Update(KWPlacementItem* owner)
{
    KWGeoParticle* definition = ResolveDefinition();
    TakeDefinition(definition);
    // Without a definition, a system with an owner survives and returns false, while one without
    // an owner is deleted.
    if (!definition) {
        if (!owner) Finish();
        return false;
    }
    const bool result = m_pUpdater ? m_pUpdater->Update(this, owner, definition) : UpdateDefault(owner, definition);
    // Finish deletes this object, so no member may be read after it.
    if (!result) {
        Finish();
        return false;
    }
    return true;
}

void KWBaseParticleSys::UpdateLevelOfDetail()
{
    if (!m_LodOn) return;
    KWItemEnv* env = KWItemEnv::GetInstance();
    const float d = env ? env->GetDistanceToNearestView(m_EmitterPosition) : 10000.0f;
    if (d <= m_NearDistance) {
        m_EmissionRate = m_NearRate;
        m_LiveLimit = m_NearLimit;
    } else if (d >= m_FarDistance) {
        m_EmissionRate = m_FarRate;
        m_LiveLimit = m_FarLimit;
    } else {
        // Linear between the two distances: with near 10, far 30 and d 15, t is 0.25, so rates 8
        // and 4 give 7 and limits 100 and 20 give 80. Equal distances never reach this division,
        // as d then meets one of the tests above.
        const float t = (d - m_NearDistance) / (m_FarDistance - m_NearDistance);
        m_EmissionRate = m_NearRate - t * (m_NearRate - m_FarRate);
        m_LiveLimit = SaturatingFloatToInt(double(m_NearLimit) - double(t) * double(m_NearLimit - int64_t(m_FarLimit)));
        if (m_EmissionRate < 0.0f) m_EmissionRate = 0.0f;
        if (m_LiveLimit < 0) m_LiveLimit = 0;
    }
}

bool KWBaseParticleSys::UpdateDefault(KWPlacementItem* owner, const KWGeoParticle* definition)
{
    // A disabled system with an owner is frozen but kept; once the owner is gone the flag is
    // ignored, so the particles left can run out.
    if (!m_Enabled && owner) return true;
    UpdateLevelOfDetail();
    // A one-shot system is done once nothing is alive and it can emit no more: its
    // slots reached the live limit, or the pool (which may be smaller) is used up.
    if (m_LiveCount == 0 && (m_Flags & KWGeoParticle::kOneShot) && (m_SlotsUsed >= m_LiveLimit || m_PoolUsedUp))
        return false;
    m_Acceleration = Vec3(definition->m_Acceleration) * m_TimeScale;
    if (owner) {
        if (!m_Stopped && m_LiveCount < m_PoolSize) Emit(owner, definition);
        if (definition->m_Flags2 & KWGeoParticle::kTurnAcceleration)
            m_Acceleration = TurnDirection(m_Acceleration, m_EmitterMatrix);
    } else if (m_LiveCount == 0) {
        return false;
    }
    // Spawn does not raise m_LiveCount; the recount here includes this frame's new particles,
    // which take their first step at once.
    m_LiveCount = UpdateParticles(definition);
    return true;
}

// ----- Emission -----

void KWBaseParticleSys::Emit(KWPlacementItem* owner, const KWGeoParticle* definition)
{
    const int32_t free = m_PoolSize - m_LiveCount;
    if (free <= 0) return;
    // Fractions build up across frames: 0.4 a frame at detail 1 reaches 1.2 on the third, which
    // asks for one particle. The sum then restarts from 0, without the 0.2.
    m_Accumulator += m_TimeScale * m_EmissionRate;
    const float detail = g_Display ? g_Display->m_ParticleDetail : 1.0f;
    const int32_t n = SaturatingFloatToInt(double(m_Accumulator) * double(detail));
    if (n <= 0) return;
    const int32_t cap = SaturatingFloatToInt(double(m_LiveLimit - int64_t(m_LiveCount)) * double(detail));
    PoolSpawner spawner(this);
    EmitFrom(owner, definition, n, cap, 0, spawner);
    m_Accumulator = 0.0f;
}

// Created on first use, kept for good and shared by all systems, so a list's content is valid only
// within one EmitFrom call. The index must be 0 or 1.
KWEntityInstanceList& KWBaseParticleSys::SurfacePoints(int which)
{
    static KWEntityInstanceList* lists[2];
    if (!lists[which]) lists[which] = new KWEntityInstanceList;
    return *lists[which];
}

// Three sources, tried in order: the point callback, the emitter's own position when no emitter
// entity is named, and otherwise that entity's surface. The last two need the matrix and position
// that FollowOwner took from the owner.
void KWBaseParticleSys::EmitFrom(KWPlacementItem* owner, const KWGeoParticle* definition, int32_t n,
                                 int32_t surfaceCap, int list, KWParticleSpawner& spawner)
{
    const KWMatrix identity = KWMatrix::Identity();
    if (m_pPointSource) {
        if (owner) {
            m_EmitterMatrix = owner->m_WorldMatrix;
            m_EmitterPosition = m_EmitterMatrix.GetRow(3);
        }
        KWVector points[64];
        // The first frames of a cycle only prime the source.
        if (m_Clock < 4.0f * m_ClockStep) {
            m_pPointSource(owner, points, 8);
            return;
        }
        const int32_t free = m_PoolSize - m_LiveCount;
        const uint32_t k = uint32_t(std::min(64, std::min(free, n)));
        uint32_t made = m_pPointSource(owner, points, k);
        if (made > k) made = k;
        if (made == 0) {
            // No point: one particle at the owner's position, and emission ends.
            spawner.SpawnAt(m_EmitterPosition, identity);
            return;
        }
        m_EmitterPosition = points[0];
        uint32_t cursor = 0;
        for (int32_t j = 0; j < n; ++j) {
            if (!spawner.SpawnAt(points[cursor], identity)) break;
            // Steps by 7 and wraps, so n may exceed made: 10 points are taken in the order 0, 7,
            // 4, 1.
            cursor = (cursor + 7) % made;
        }
        return;
    }
    if (!m_EmitterEntity.m_Code) {
        m_EmitterAngles = m_EmitterMatrix.ToRotation(KW_EULER_ZYX);
        // Spawn sends a velocity whose w holds the speed through this matrix, so a translation
        // left in row 3 would be added to it.
        m_EmitterMatrix.SetRow(3, {0.0f, 0.0f, 0.0f, 1.0f});
        for (int32_t j = 0; j < n; ++j)
            if (!spawner.SpawnAt(m_EmitterPosition, m_EmitterMatrix)) break;
        return;
    }
    const KWGeoEntityEntry* entry = m_EmitterEntity.GetEntity();
    auto* entity = entry ? entry->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
    if (!entity) return;
    m_EmitterAngles = m_EmitterMatrix.ToRotation(KW_EULER_ZYX);
    KWEntityInstanceList& points = SurfacePoints(list);
    points.m_Records.ClearGrowableArray(false);
    // Copied before row 3 is cleared below, so the list gets the emitter's translation, which the
    // orientation passed to the spawner lacks.
    points.m_Matrix = m_EmitterMatrix;
    entity->GatherInstances(&points, nullptr);
    m_EmitterMatrix.SetRow(3, {0.0f, 0.0f, 0.0f, 1.0f});
    const uint32_t mode = (definition->m_SurfaceEmission == 0 ? 1u : 0u) | (definition->m_SurfaceNormals ? 2u : 0u);
    EmitOnSurface(points, m_EmitterMatrix, n, surfaceCap, mode, spawner);
    points.m_Records.ClearGrowableArray(true);
}

void KWBaseParticleSys::EmitOnSurface(KWEntityInstanceList& list, const KWMatrix& orientation, int32_t n,
                                      int32_t cap, uint32_t mode, KWParticleSpawner& spawner)
{
    if (cap <= 0 || n <= 0) return;
    const bool normals = (mode & 2) != 0;
    const uint32_t size = uint32_t(std::min(32, std::min(cap, n)));
    KWVector buffer[64];  // 32 points and their normals
    uint32_t left = 0, cursor = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (left == 0) {
            uint32_t made = list.EmitSurfacePoints(buffer, size, mode);
            // With normals the buffer holds alternating points and normals, so the count is twice
            // the number of particles.
            if (normals) made /= 2;
            if (made > size) made = size;
            // A refill without points ends this frame's emission.
            if (made == 0) return;
            left = made;
            cursor %= normals ? 2 * left : left;
        }
        bool ok;
        if (normals) {
            ok = spawner.SpawnAlong(buffer[cursor], buffer[cursor + 1], orientation);
            --left;
            // Step and modulus are both even, so the cursor stays on a point with its normal
            // behind it: from 0 with 9 left it goes to 14, then with 8 left to 28 % 16 = 12.
            cursor = left ? (cursor + 14) % (2 * left) : 0;
        } else {
            ok = spawner.SpawnAt(buffer[cursor], orientation);
            --left;
            cursor = left ? (cursor + 7) % left : 0;
        }
        if (!ok) return;
    }
}

// Hands out slots in index order until each has been used once, even if earlier ones are free
// again; after that it scans for a slot whose particle has died. A one-shot system never gets to
// that scan, so each of its slots serves one particle.
KWParticle* KWBaseParticleSys::AllocParticle()
{
    if (!m_pPool) return nullptr;
    if (!m_PoolUsedUp) {
        KWParticle* p = &m_pPool[m_SlotsUsed];
        if (p->lifeStep != 0.0f) return nullptr;
        if (++m_SlotsUsed >= m_PoolSize) m_PoolUsedUp = 1;
        return p;
    }
    if (m_Flags & KWGeoParticle::kOneShot) return nullptr;
    for (int32_t i = 0; i < m_PoolSize; ++i)
        if (m_pPool[i].lifeStep == 0.0f) return &m_pPool[i];
    return nullptr;
}

KWParticle* KWBaseParticleSys::SpawnAt(const KWVector& point, const KWMatrix& orientation)
{
    return Spawn(point, nullptr, orientation);
}

KWParticle* KWBaseParticleSys::SpawnAlong(const KWVector& point, const KWVector& direction,
                                          const KWMatrix& orientation)
{
    return Spawn(point, &direction, orientation);
}

KWParticle* KWBaseParticleSys::Spawn(const KWVector& point, const KWVector* given, const KWMatrix& orientation)
{
    KWParticle* p = AllocParticle();
    if (!p) return nullptr;
    // Reused slots still carry keyCursor -1 and old rates, and that cursor would keep the new
    // particle's keys from running.
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    const float r1 = KWParticleRandom::Signed(), r2 = KWParticleRandom::Signed(), r3 = KWParticleRandom::Signed();
    KWVector offset{r1 * m_BoxHalf.x + m_BoxCentre.x, r2 * m_BoxHalf.y + m_BoxCentre.y,
                    r3 * m_BoxHalf.z + m_BoxCentre.z, 0.0f};
    // In local space the offset stays relative to the emitter: neither this turn nor the point
    // below is applied. The velocity is turned in both cases.
    if (!m_LocalSpace) offset = TurnDirection(offset, orientation);
    p->position = offset;
    KWVector direction;
    float speed;
    if (given) {
        direction = *given;
        speed = m_Speed + KWParticleRandom::Signed() * m_SpeedJitter + m_SpeedBoost;
    } else {
        float yaw = m_Yaw, pitch = m_Pitch;
        if (m_YawJitter != 0.0f) yaw += KWParticleRandom::Signed() * m_YawJitter;
        if (m_PitchJitter != 0.0f) pitch += KWParticleRandom::Signed() * m_PitchJitter;
        // Pitch is measured from +y and yaw turns about y: pitch 0 gives (0, 1, 0), pitch pi/2
        // with yaw 0 gives (1, 0, 0).
        direction = {std::cos(yaw) * std::sin(pitch), std::cos(pitch), std::sin(yaw) * std::sin(pitch), 0.0f};
        speed = m_Speed + m_SpeedBoost;
        if (m_SpeedJitter != 0.0f) speed += KWParticleRandom::Signed() * m_SpeedJitter;
    }
    KWVector velocity = direction * speed;
    velocity.w = speed;
    // Velocities are per frame: a speed of 3 with a FrameTime of 1/60 becomes 0.05, in w as well.
    velocity = velocity * m_FrameTime;
    if (!m_LocalSpace) p->position = p->position + point;
    Vec4Transform(&p->velocity, &velocity, &orientation);
    KWVector unturned = direction * speed;
    SetStartAngles(p, given ? *given : unturned);
    const KWGeoParticle* definition = m_pDefinitionObject;
    // Runs after the start angles are set, since the angle keys add to baseAngles, and it sets the
    // lifeStep that marks the slot taken.
    if (definition) InitParticle(p, definition);
    return p;
}

void KWBaseParticleSys::SetStartAngles(KWParticle* p, const KWVector& direction)
{
    if (m_Flags & KWGeoParticle::kRandomAngles) {
        auto angle = [] { return float(double(KWParticleRandom::Step() >> 1) * double(kPi) * 0x1p-30 - double(kPi)); };
        if (m_MeshKind == 0) {
            p->baseAngles.z = angle();
        } else {
            const uint8_t flags2 = m_pDefinitionObject ? m_pDefinitionObject->m_Flags2 : 0;
            if (flags2 & KWGeoParticle::kRandomAngleX) p->baseAngles.x = angle();
            if (flags2 & KWGeoParticle::kRandomAngleY) p->baseAngles.y = angle();
            if (flags2 & KWGeoParticle::kRandomAngleZ) p->baseAngles.z = angle();
        }
    } else if (m_Flags & KWGeoParticle::kAngleFollowsDirection) {
        // Zero points along +y and the angle grows towards +x: (0, 1) gives 0, (1, 0) gives pi/2,
        // and (-1, 1) gives -pi/4, which wraps to 7 pi/4.
        float a = std::atan2(-direction.y, direction.x) + kPi / 2.0f;
        if (a < 0.0f) a += kTwoPi;
        else if (a > kTwoPi) a -= kTwoPi;
        p->baseAngles.z = a;
    } else {
        p->baseAngles.z = 0.0f;
    }
}

uint32_t KWBaseParticleSys::NextTextureCode(const KWGeoParticle* d)
{
    if (m_MeshParticles) return d->Entity(0);
    const int32_t count = d->m_TextureCount;
    if (count < 2) return count == 1 ? d->Texture(0) : 0;
    if (m_TextureCursor < 0 || m_TextureCursor >= count) m_TextureCursor = 0;
    switch (m_TextureChoice) {
    case 1:
        if (m_TextureStep == 0) m_TextureStep = 1;
        break;
    case 2: m_TextureCursor = int32_t(KWParticleRandom::Index(uint32_t(count))); break;
    default: m_TextureStep = 1;
    }
    const uint32_t code = d->Texture(m_TextureCursor);
    // Choice 1 runs back and forth: three textures come out as 0, 1, 2, 1, 0, 1. Choice 2 keeps
    // its random pick, and the rest cycle 0, 1, 2, 0.
    if (m_TextureChoice == 1) {
        if (m_TextureCursor + m_TextureStep >= count) m_TextureStep = -1;
        else if (m_TextureCursor + m_TextureStep < 0) m_TextureStep = 1;
        m_TextureCursor += m_TextureStep;
    } else if (m_TextureChoice != 2) {
        m_TextureCursor = m_TextureCursor + 1 >= count ? 0 : m_TextureCursor + 1;
    }
    return code;
}

void KWBaseParticleSys::InitParticle(KWParticle* p, const KWGeoParticle* d)
{
    if (m_Flags & KWGeoParticle::kUniformSize) {
        const float r = KWParticleRandom::Signed() * m_SizeJitter.x;
        p->size = {m_StartSize.x + r, m_StartSize.y + r, m_StartSize.z + r, 0.0f};
    } else {
        // The results go unused; the calls only move the generator on, so removing them would
        // change what later draws return.
        KWParticleRandom::Step();
        KWParticleRandom::Step();
        const float r = KWParticleRandom::Signed();
        p->size = {m_StartSize.x + r * m_SizeJitter.x, m_StartSize.y + r * m_SizeJitter.y,
                   m_StartSize.z + r * m_SizeJitter.z, 0.0f};
    }
    float life = d->m_Life + KWParticleRandom::Signed() * d->m_LifeJitter;
    // Written as a negation so that NaN falls back too; a life of 0 would divide by zero below.
    if (!(life > 0.0f)) life = d->m_Life;
    // Age gained per frame, in per cent: a life of 2 at 1/60 gives 0.833, or 120 frames.
    // InitParticleKeys needs it set, as RunKeys scales rates by it.
    p->lifeStep = 100.0f / life * m_FrameTime;
    InitParticleKeys(p, d);
    p->code = NextTextureCode(d);
}

float KWBaseParticleSys::TakePhase(const KWGeoParticle*)
{
    // Mode 1 bounces the phase between 0 and 100, 103 becoming 97 and -2 becoming 2, and mode 0
    // wraps 103 to 3. m_PhaseDirection tells AdvanceClock which way to move on.
    switch (m_PhaseMode) {
    case 1:
        if (m_Phase > 100.0f) {
            m_Phase = 200.0f - m_Phase;
            m_PhaseDirection = -1;
        }
        if (m_Phase < 0.0f) {
            m_Phase = -m_Phase;
            m_PhaseDirection = 1;
        }
        return m_Phase;
    case 0:
        m_PhaseDirection = 1;
        if (m_Phase > 100.0f) m_Phase -= 100.0f;
        return m_Phase;
    case 2: m_PhaseDirection = 1; return KWParticleRandom::Percent();
    default: return 0.0f;
    }
}

float KWBaseParticleSys::EmitterKeyValue(const KWGeoParticle* d, int32_t type, bool notAbove, bool* found) const
{
    *found = false;
    float value = 0.0f;
    for (const KWParticleKey* k = d->Keys(); k->type != KWParticleKey::kEnd; ++k) {
        if (k->type != type) continue;
        // The last matching key wins. Its value is the line's height at clock 0: rate 0.5 and
        // value 10 at clock 40 give 30. RunKeys instead takes the value as the level when the key
        // falls due.
        if (notAbove ? k->time <= m_Clock : k->time < m_Clock) {
            value = m_Clock * k->rate + k->value;
            *found = true;
        }
    }
    return value;
}

void KWBaseParticleSys::InitParticleKeys(KWParticle* p, const KWGeoParticle* d)
{
    p->colour = {};
    const bool colourMode = m_ColourMode == 1;
    // In this mode x, y and z are sampled once at the system's phase and then held, because
    // RunKeys skips types 6 to 8; w still follows its keys over the life.
    if (colourMode) {
        const float phase = TakePhase(d);
        float* colour = &p->colour.x;
        for (const KWParticleKey* k = d->Keys(); k->type != KWParticleKey::kEnd; ++k)
            if (k->type >= 6 && k->type <= 9 && k->time <= phase) colour[k->type - 6] = phase * k->rate + k->value;
    }
    bool found;
    if (m_Flags & KWGeoParticle::kStartAgeKey) {
        const float age = EmitterKeyValue(d, 11, false, &found);
        // Set before RunKeys, so a particle born older runs at once the keys up to its age.
        if (found) p->age = age;
    }
    if (m_Flags & KWGeoParticle::kSpeedKey) {
        const float boost = EmitterKeyValue(d, 10, false, &found);
        // Spawn has already used m_SpeedBoost for this particle, so a new value reaches the next
        // one.
        if (found) m_SpeedBoost = boost;
    }
    RunKeys(p, d, colourMode);
    p->packedColour = PackParticleColour(p->colour);
}

void KWBaseParticleSys::RunKeys(KWParticle* p, const KWGeoParticle* d, bool colourMode)
{
    const KWParticleKey* keys = d->Keys();
    // Stops at the first key not yet due, which relies on keys sorted by time. A dead particle's
    // cursor of -1 ends the loop too.
    while (p->keyCursor >= 0 && p->keyCursor < m_KeyCount) {
        const KWParticleKey& k = keys[p->keyCursor];
        if (k.time > p->age) break;
        // Key rates count per one per cent of life; times lifeStep they become per frame, so 2 at
        // a lifeStep of 0.5 adds 1 a frame.
        const float rate = k.rate * p->lifeStep;
        if (k.type >= 0 && k.type <= 2) {
            float a = k.value + (&p->baseAngles.x)[k.type];
            if (a > kTwoPi) a -= kTwoPi;
            (&p->angles.x)[k.type] = a;
            (&p->angleRate.x)[k.type] = rate;
        } else if (k.type >= 3 && k.type <= 5) {
            const int axis = k.type - 3;
            const float jitter =
                (m_Flags & KWGeoParticle::kUniformSize) ? 0.0f : KWParticleRandom::Signed() * (&m_SizeJitter.x)[axis];
            (&p->size.x)[axis] = k.value + jitter;
            (&p->sizeRate.x)[axis] = rate;
        } else if (k.type >= 6 && k.type <= 9 && !(colourMode && k.type <= 8)) {
            (&p->colour.x)[k.type - 6] = k.value;
            (&p->colourRate.x)[k.type - 6] = rate;
        }
        // Types 10 and 11 match no branch and are stepped over; InitParticleKeys reads them
        // through EmitterKeyValue.
        ++p->keyCursor;
    }
}

KWVector KWBaseParticleSys::FrameDamping() const
{
    const KWGeoParticle* d = m_pDefinitionObject;
    if (!d) return {1.0f, 1.0f, 1.0f, 1.0f};
    // At a time scale of 1 the stored factors serve as they are; otherwise the base is raised to
    // the elapsed time, so 0.25 over 0.5 gives 0.5. A base of 0 gives 0 even at a time scale of 0,
    // where pow would return 1.
    if (m_TimeScale == 1.0f) return {d->m_Damping[0], d->m_Damping[1], d->m_Damping[2], 1.0f};
    float f[3];
    for (int i = 0; i < 3; ++i)
        f[i] = d->m_DampingBase[i] == 0.0f ? 0.0f : std::pow(d->m_DampingBase[i], m_FrameTime * m_TimeScale);
    return {f[0], f[1], f[2], 1.0f};
}

void KWBaseParticleSys::AdvanceClock(bool oneShot)
{
    const float step = m_ClockStep * m_TimeScale;
    m_Clock += step;
    if (m_Clock > 100.0f && !oneShot) m_Clock = 0.0f;
    m_Damping = FrameDamping();
    m_Phase += m_PhaseDirection > 0 ? step : -step;
}

int32_t KWBaseParticleSys::UpdateParticles(const KWGeoParticle* d)
{
    AdvanceClock((m_Flags & KWGeoParticle::kOneShot) != 0);
    const float s = m_TimeScale;
    const bool colourMode = m_ColourMode == 1;
    int32_t live = 0;
    for (int32_t i = 0; i < m_PoolSize; ++i) {
        KWParticle* p = &m_pPool[i];
        if (p->lifeStep == 0.0f) continue;
        // Live particles have a cursor of 0 or more, since -1 is set together with lifeStep 0, so
        // the index is never negative.
        if (p->keyCursor < m_KeyCount && d->m_Keys[p->keyCursor].time <= p->age) RunKeys(p, d, colourMode);
        p->previous = p->position;
        p->position = p->position + p->velocity * s;
        // Not scaled by s: m_Acceleration and m_Damping already include the time scale. The
        // position above used the velocity from before this change.
        p->velocity = {p->velocity.x * m_Damping.x + m_Acceleration.x, p->velocity.y * m_Damping.y + m_Acceleration.y,
                       p->velocity.z * m_Damping.z + m_Acceleration.z, p->velocity.w};
        p->size = p->size + p->sizeRate * s;
        p->angles = p->angles + p->angleRate * s;
        p->colour = p->colour + p->colourRate * s;
        // Tinting a copy keeps the tint from multiplying into the stored colour frame after frame.
        KWVector c = p->colour;
        if (m_TintOn) c = {c.x * m_Tint[0], c.y * m_Tint[1], c.z * m_Tint[2], c.w * m_Tint[3]};
        p->packedColour = PackParticleColour(c);
        p->age += p->lifeStep * s;
        if (p->age >= 100.0f) {
            p->keyCursor = -1;
            p->lifeStep = 0.0f;
        } else {
            ++live;
        }
    }
    return live;
}

int32_t KWBaseParticleSys::CollectLiveParticles(int32_t n, KWParticle** out)
{
    int32_t taken = 0;
    if (!m_pPool || m_PoolSize <= 0 || n <= 0) return 0;
    // When fewer are wanted than live, the cursor carries on where the last such call stopped:
    // with 6 live in a pool of 6 and n = 4, slots 0 to 3 are followed by 4, 5, 0 and 1.
    if (n < m_LiveCount) {
        if (m_LiveCursor < 0 || m_LiveCursor >= m_PoolSize) m_LiveCursor = 0;
        for (int32_t visited = 0; visited < m_PoolSize && taken < n; ++visited) {
            KWParticle* p = &m_pPool[m_LiveCursor];
            if (++m_LiveCursor >= m_PoolSize) m_LiveCursor = 0;
            if (p->lifeStep != 0.0f) out[taken++] = p;
        }
    } else {
        for (int32_t i = 0; i < m_PoolSize && taken < n; ++i)
            if (m_pPool[i].lifeStep != 0.0f) out[taken++] = &m_pPool[i];
    }
    return taken;
}

// ----- Emitter, zones and culling -----

void KWBaseParticleSys::FollowOwner(KWPlacementItem* owner)
{
    if (!owner || m_pPointSource) return;
    if (m_EmitterEntity.m_Code && !m_EmitterEntity.GetEntity()) return;
    // Restores the translation row that EmitFrom cleared.
    m_EmitterMatrix = owner->m_WorldMatrix;
    m_EmitterPosition = m_EmitterMatrix.GetRow(3);
    m_EmitterPosition.w = 1.0f;
}

// False means only that the emitter's zone is not visible; no environment or zone -1 counts as
// visible. FollowOwner runs before the flag is tested, so the emitter follows its owner even when
// zones are ignored.
bool KWBaseParticleSys::TestZone(KWPlacementItem* owner)
{
    if (m_pPointSource) return true;
    FollowOwner(owner);
    if (m_Flags & KWGeoParticle::kIgnoreZones) return true;
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return true;
    const int16_t zone = env->GetZoneCode(m_EmitterPosition);
    if (zone == -1) return true;
    if (!env->IsZoneVisible(zone)) return false;
    TakeZoneLighting(zone);
    return true;
}

void KWBaseParticleSys::TakeZoneLighting(int32_t zoneCode)
{
    m_ZoneLit = 0;
    if (!(m_Flags & KWGeoParticle::kZoneLighting)) return;
    KWItemEnv* env = KWItemEnv::GetInstance();
    const KWMapZoneState* state = env ? env->GetZoneState(zoneCode) : nullptr;
    if (!state) return;
    m_ZoneFog[0] = state->m_FogStart;
    m_ZoneFog[1] = state->m_FogEnd;
    m_ZoneFog[2] = state->m_FogFar;
    m_ZoneFog[3] = state->m_FogNear;
    m_ZoneFogColour = state->m_FogColour;
    m_ZoneLit = state->m_FogOn;
}

bool KWBaseParticleSys::CullTest()
{
    if (!(m_Flags & KWGeoParticle::kCull)) return true;
    const KWGeoParticle* d = ResolveDefinition();
    if (!d) return false;
    KWMatrix m = m_EmitterMatrix;
    // EmitFrom zeroes the matrix's translation, and the bounds must be placed where the emitter
    // is.
    m.SetRow(3, {m_EmitterPosition.x, m_EmitterPosition.y, m_EmitterPosition.z, 1.0f});
    const KWBox box = d->m_Bounds.Transform(m);
    // The box is already in world space, hence the identity world matrix, which this function does
    // not restore.
    SetWorldMatrix(KWMatrix::Identity());
    if (g_Display) g_Display->UpdateMatrices();
    return TestBoxInFrustum(box) != KW_FRUSTUM_OUTSIDE;
}

void KWBaseParticleSys::Finish()
{
    if (m_pUpdater) {
        m_pUpdater->Release();
        delete m_pUpdater;
        m_pUpdater = nullptr;
    }
    // Forget takes this pointer, so it has to run before the delete.
    if (m_pManager) m_pManager->Forget(this);
    delete this;
}
