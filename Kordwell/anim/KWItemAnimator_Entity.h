#pragma once
// KWItemAnimator_Entity: draws one geometry entity at the animator's placement, picking
// its detail level by the distance to the nearest view, answers the collision slots
// (ray, sphere, contact, shadow cast, collide) against the entity's meshes, serves
// the entity's locators and carries particle systems that emit from its surface.
#include <cstdint>

#include "Kordwell/render/KWEffectsList.h"
#include "Kordwell/world/KWEntityDetail.h"
#include "Kordwell/world/KWItemAnimator.h"

class KWBaseParticleSys;
struct KWGeoBaseEntity;
struct KWGeoEntityEntry;

// One placement record of an entity's locator block (optional part 5): the code, the
// pose and the record's 16-bit value, flags and kind.
struct KWEntityLocatorPlacement {
    HashCode m_Code;
    float m_Position[3];
    float m_Rotation[4];
    float m_Size[3];
    uint16_t m_Id;
    uint8_t m_Flags;
    uint8_t m_Kind;
};
static_assert(sizeof(KWEntityLocatorPlacement) == 48);

// The locator block: count at byte 5, the records at the self-relative 16-bit offset at
// byte 6. Null count or offset: no records.
struct KWEntityLocatorBlock {
    uint8_t m_Unused[5];
    uint8_t m_Count;
    int16_t m_Records;

    const KWEntityLocatorPlacement* Records() const
    {
        return m_Records ? reinterpret_cast<const KWEntityLocatorPlacement*>(
                               reinterpret_cast<const uint8_t*>(&m_Records) + m_Records)
                         : nullptr;
    }
};
static_assert(sizeof(KWEntityLocatorBlock) == 8);

// One detail level to draw: the entity, the holder it draws with and the choice's mode.
struct KWEntityLevelDraw {
    KWGeoBaseEntity* m_pEntity;
    int m_Level;
    uint16_t m_Mode;
};
// The levels an entity draws at a distance between the first and last level: one, or
// two during a cross-fade; an entity without a level list is its own level 0 (plain).
// The choice keeps the fade values. Returns the number of levels (0: nothing).
int CollectEntityLevels(KWGeoEntityEntry* entry, KWGeoBaseEntity* entity, int first, int last, float distance,
                        KWEntityLevelDraw out[2], KWDetailLevelChoice* choice);

class KWItemAnimator_Entity : public KWItemAnimator {
public:
    KWItemAnimator_Entity();
    // Detaches the effects (they play out on their own), then releases the holders and
    // the reference.
    ~KWItemAnimator_Entity() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    const char* GetName() const override { return "KWItemAnimator_Entity"; }
    int GetSize() const override { return int(sizeof(KWItemAnimator_Entity)); }
    static void* Create();
    static const KWClassRecord s_Class;

    // Draws the entity's detail levels with the combined render state, which the
    // effects take as well; then the children.
    int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags) override;
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;
    // Stores the value in the first particle system of the effects list.
    void SetEffectsEnabled(int value) override;
    void GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags) override;
    // Ids are (identity << 8) | index; a nonzero iterator skips up to and including the
    // locator it names (and is reset to 0 on the way).
    uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra) override;
    bool ContactQuery(const KWMatrix* world, KWSphereContactQuery* query, uint32_t* matrixFlags) override;
    bool SphereQuery(const KWMatrix* world, KWSphereQuery* query, uint32_t* matrixFlags) override;
    void RayQuery(const KWMatrix* world, KWRayQuery* query, uint32_t* matrixFlags) override;
    void ShadowCastQuery(KWShadowCastQuery* query) override;
    void Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags) override;
    // Minimum and maximum detail levels, each 0..3, keeping minimum <= maximum.
    void SetDetailLevel(int level) override;
    void SetDetailLimit(int level) override;
    void GatherEntityInstances(const KWMatrix* world, KWEntityInstanceList* list, uint32_t flags) override;
    void* GetGeoObject() override;
    bool GetBounds(KWBox* box, uint32_t flags) override;

    KWGeoBaseEntity* GetEntity();

    // ----- Effects -----
    // A particle system of the file's particle entry, owned by the current view's
    // manager, that emits from the entity's surface. False when none could be made.
    bool AttachParticleSys(KWGeoFile* file, HashCode code);
    // The first particle system of the effects list, or null.
    KWBaseParticleSys* FindParticleSys() const;
    void DestroyParticleSystems();

    KWEntityVertexBuffers m_Buffers;
    uint8_t m_MinDetail = 0;
    uint8_t m_MaxDetail = 3;
    float m_LastDistance = 0.0f;
    KWEffectsList m_Effects;  // particle systems attached to the entity
    uint32_t m_Identity;  // 24-bit identity the locator ids are formed from

private:
    const KWEntityLocatorBlock* LocatorBlock();
    void Release();
};
