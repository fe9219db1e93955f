#pragma once
// KWBaseParticleSys: a particle system, one particle definition (KWGeoParticle) turned
// into a living effect. It follows an emitter (its owner item or a point source),
// decides each frame how many particles to emit from the definition's rate, a
// distance-based level of detail and the display's particle-detail factor, spawns them
// in the emitter box with jittered direction, speed, life and size, runs each
// particle's key list, integrates positions with damping and acceleration, and ends
// itself when it has nothing more to do. The particles live in a pool of its own, or,
// for the updater render types, in the array of a KWParticleUpdater. KWParticleSys adds
// the drawing.
//
// Systems are created, owned, updated and drawn by a window's KWParticleSysManager;
// requesters reach them through effects lists (KWEffectsList::CreateParticleSys).
#include <cstdint>

#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/render/KWEffectsSys.h"

struct KWGeoParticle;
struct KWGeoBaseEntity;
class KWGeoFile;
class KWPlacementItem;
class KWEntityInstanceList;
class KWParticleUpdater;
class PCEntityCacheArray;

// One particle of a system's own pool.
struct KWParticle {
    float lifeStep;      // percent of life per frame at time scale 1; 0 marks a free slot
    float age;           // 0 to 100
    int32_t keyCursor;   // next key of the definition's list; -1 once dead
    uint32_t reserved;
    KWVector position;
    KWVector velocity;   // per frame at time scale 1
    KWVector previous;   // position before the last integration step
    KWVector size;
    KWVector angles;     // about X, Y, Z
    KWVector colour;     // red, green, blue, alpha, 0 to 255
    KWVector baseAngles; // added to keyed angles
    KWVector colourRate, sizeRate, angleRate;
    uint32_t packedColour;  // bytes red, green, blue, alpha in memory order
    uint32_t code;          // texture index of a sprite, entity code of a mesh particle
};

// Makes up to `count` points into `buffer` for the owner; returns the number made.
using KWParticlePointSource = uint32_t (*)(KWPlacementItem* owner, KWVector* buffer, uint32_t count);

// Where emission puts new particles: the system's own pool or an updater's array.
class KWParticleSpawner {
public:
    virtual ~KWParticleSpawner() = default;
    // False when no slot was free.
    virtual bool SpawnAt(const KWVector& point, const KWMatrix& orientation) = 0;
    virtual bool SpawnAlong(const KWVector& point, const KWVector& direction, const KWMatrix& orientation) = 0;
};

class KWBaseParticleSys : public KWEffectsSys {
public:
    KWBaseParticleSys();
    const KWClassRecord* GetClass() const override { return &s_Class; }
    bool IsLocalSpace() const override { return m_LocalSpace != 0; }
    // Deletes the updater, the mesh caches and the pool; unlinks from the effects list.
    ~KWBaseParticleSys() override;
    // Copies the parameters (texture override cleared) and takes their colour
    // multipliers as the tint, on while the colour-multiply flags (0x2, 0x4) are set.
    void SetParams(const KWRenderState& params) override;
    // Binds the system to the particle entry of the hash code in the file and sets it up.
    virtual bool Bind(KWGeoFile* file, HashCode code);
    // One frame; false when the system ended (it has deleted itself) or found no definition.
    virtual bool Update(KWPlacementItem* owner);
    virtual void Draw(int pass) { (void)pass; }
    virtual KWParticle* SpawnAt(const KWVector& point, const KWMatrix& orientation);
    // The live count afterwards.
    virtual int32_t UpdateParticles(const KWGeoParticle* definition);
    virtual KWParticle* SpawnAlong(const KWVector& point, const KWVector& direction, const KWMatrix& orientation);

    static void* Create();
    static const KWClassRecord s_Class;

    void SetTint(const float tint[4]);
    HashCode GetHashCode() const { return m_Definition.m_Code; }
    // Up to n live particles into out (round-robin from the live cursor when fewer
    // than are alive); returns the number taken.
    int32_t CollectLiveParticles(int32_t n, KWParticle** out);
    // The emitter follows the owner's world matrix (not with a point source; with an
    // emitter entity only while it resolves).
    void FollowOwner(KWPlacementItem* owner);
    // False when the zone at the emitter is not visible (then the system is not drawn).
    bool TestZone(KWPlacementItem* owner);
    bool CullTest();
    // Ends the system: the manager forgets it and it deletes itself.
    void Finish();

    // The definition from the definition index in the file's image, or null.
    KWGeoParticle* ResolveDefinition() const;
    // Takes the definition (null: none) and counts its keys.
    void TakeDefinition(KWGeoParticle* definition);
    // The level of detail: emission rate and live limit by the distance of the emitter
    // to the nearest active view.
    void UpdateLevelOfDetail();
    // The phase value of colour mode 1, walking the phase by the phase mode.
    float TakePhase(const KWGeoParticle* definition);
    // The start-age (type 11) or speed (type 10) key's value at the emitter clock: the
    // last key of the type whose time is below (or, with `notAbove`, not above) the
    // clock gives clock x rate + value; `found` says whether one applied.
    float EmitterKeyValue(const KWGeoParticle* definition, int32_t type, bool notAbove, bool* found) const;
    // The next texture code by the texture choice.
    uint32_t NextTextureCode(const KWGeoParticle* definition);
    // Damping and the emitter clock and phase for this frame.
    void AdvanceClock(bool oneShot);
    KWVector FrameDamping() const;
    // The two shared surface-point lists (one for systems, one for updaters).
    static KWEntityInstanceList& SurfacePoints(int which);

    KWParticlePointSource m_pPointSource = nullptr;
    PCEntityCacheArray* m_pMeshCaches = nullptr;  // mesh kind 2: one per near-limit particle
    uint32_t m_MeshCacheCount = 0;
    int32_t m_MeshKind = 0;                       // 0 sprites, 1 instance entity, 2 mesh entity
    KWGeoRef m_EmitterEntity;
    uint16_t m_Flags = 0;
    KWVector m_BoxCentre{}, m_BoxHalf{};
    float m_Tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    KWVector m_StartSize{}, m_SizeJitter{};
    KWVector m_Acceleration{};
    KWVector m_Damping{1.0f, 1.0f, 1.0f, 1.0f};
    KWVector m_EmitterPosition{0.0f, 0.0f, 0.0f, 1.0f};
    KWVector m_EmitterAngles{};
    int32_t m_LiveCursor = 0;
    float m_FrameTime = 0.0f;
    int32_t m_MeshOrientation = 0;
    float m_Pitch = 0, m_PitchJitter = 0, m_Yaw = 0, m_YawJitter = 0, m_Speed = 0, m_SpeedJitter = 0;
    float m_SpeedBoost = 0.0f;
    float m_Accumulator = 0.0f;
    float m_Clock = 0.0f;
    float m_ClockStep = 0.0f;
    float m_Phase = 0.0f;
    float m_EmissionRate = 0.0f;
    float m_TimeScale = 1.0f;
    int32_t m_LiveLimit = 0;
    int32_t m_PhaseDirection = 1;
    int32_t m_TextureCursor = 0, m_TextureStep = 0;
    float m_NearDistance = 0, m_NearRate = 0;
    int32_t m_NearLimit = 0;
    float m_FarDistance = 0, m_FarRate = 0;
    int32_t m_FarLimit = 0;
    KWParticle* m_pPool = nullptr;
    int32_t m_PoolSize = 0;
    int32_t m_SlotsUsed = 0;
    int32_t m_LiveCount = 0;
    int32_t m_MeshParticles = 0, m_ColourMode = 0, m_PhaseMode = 0, m_TextureChoice = 0;
    int32_t m_RenderType = 0;                     // 0 own pool; 1, 3, 4 updater
    KWParticleUpdater* m_pUpdater = nullptr;
    uint8_t m_Enabled = 1, m_Shown = 1;
    uint8_t m_UsesUpdater = 0, m_TintOn = 0, m_LocalSpace = 0, m_Stopped = 0, m_SurfaceNormals = 0;
    uint8_t m_LodOn = 0, m_PoolUsedUp = 0, m_Frozen = 0, m_PreRollPending = 0;
    KWGeoParticle* m_pDefinitionObject = nullptr;
    // Keys before the end key of that definition: key cursors stay below it even when a
    // reloaded file brings a shorter list.
    int32_t m_KeyCount = 0;
    KWMatrix m_EmitterMatrix = KWMatrix::Identity();
    int32_t m_DefinitionIndex = -1;
    float m_SortBias = 0.0f;
    int32_t m_SortedPass = 0;
    // Zone lighting: fog start, end, far amount, near amount, colour; lit byte.
    float m_ZoneFog[4] = {};
    uint32_t m_ZoneFogColour = 0;
    uint8_t m_ZoneLit = 0;

protected:
    bool Init(const KWGeoParticle* definition);
    bool UpdateDefault(KWPlacementItem* owner, const KWGeoParticle* definition);
    void Emit(KWPlacementItem* owner, const KWGeoParticle* definition);

public:
    // Emission of n particles (n > 0) from the emitter: from the point source, the
    // emitter entity's surface (at most `surfaceCap` points a buffer, through shared
    // list `list`) or the emitter point.
    void EmitFrom(KWPlacementItem* owner, const KWGeoParticle* definition, int32_t n, int32_t surfaceCap, int list,
                  KWParticleSpawner& spawner);

protected:
    void EmitOnSurface(KWEntityInstanceList& points, const KWMatrix& orientation, int32_t n, int32_t cap,
                       uint32_t mode, KWParticleSpawner& spawner);
    KWParticle* AllocParticle();
    void SetStartAngles(KWParticle* p, const KWVector& direction);
    void InitParticle(KWParticle* p, const KWGeoParticle* definition);
    void InitParticleKeys(KWParticle* p, const KWGeoParticle* definition);
    void RunKeys(KWParticle* p, const KWGeoParticle* definition, bool colourMode);
    void TakeZoneLighting(int32_t zoneCode);
    // Spawn with a given unturned velocity direction (null: drawn from pitch and yaw).
    KWParticle* Spawn(const KWVector& point, const KWVector* direction, const KWMatrix& orientation);
};

// Packs 0..255 channels (clamped, truncated) as bytes red, green, blue, alpha in
// memory order.
uint32_t PackParticleColour(const KWVector& colour);
