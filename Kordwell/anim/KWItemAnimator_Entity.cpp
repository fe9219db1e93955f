/*
 * Draws one geometry entity at one or two detail levels and runs collision, ray, shadow and
 * locator queries on it. Bind creates the vertex buffers and then sets the reference; from there
 * GetEntity resolves the entity on each call, and the collision queries switch to a suitable level
 * before using it. Render's matrix pass updates the world matrix that its drawing pass reads.
 * Children are visited after the entity itself in Render, Collide and the locator searches.
 */
#include "Kordwell/anim/KWItemAnimator_Entity.h"

#include "Kordwell/anim/KWAttachedParticles.h"
#include "Kordwell/anim/KWLocatorIdentity.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWGeoCollisionMesh.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <new>

int CollectEntityLevels(KWGeoEntityEntry* entry, KWGeoBaseEntity* entity, int first, int last, float distance,
                        KWEntityLevelDraw out[2], KWDetailLevelChoice* choice)
{
    *choice = KWDetailLevelChoice{};
    if (!entry->LevelList()) {
        out[0] = {entity, 0, KW_LEVEL_PLAIN};
        return 1;
    }
    int n = 0;
    // Either entry may resolve to no entity. Without the first one the second is not tried, so the
    // count can be 0 even for an entry with a level list.
    PickDetailLevel(choice, entry, first, last, distance);
    KWGeoBaseEntity* a = choice->m_pEntry ? choice->m_pEntry->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
    if (a) out[n++] = {a, choice->m_Level, choice->m_Mode};
    // Only the low byte of the mode is compared, because the high byte carries a value that Render
    // passes to the distance fade.
    if (a && (choice->m_Mode & 0xFF) == KW_LEVEL_CROSS && choice->m_pNextEntry) {
        if (auto* b = choice->m_pNextEntry->m_Entry.Target<KWGeoBaseEntity>())
            out[n++] = {b, choice->m_NextLevel, choice->m_Mode};
    }
    return n;
}

const KWClassRecord KWItemAnimator_Entity::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Entity",
                                                      sizeof(KWItemAnimator_Entity), &KWItemAnimator_Entity::Create,
                                                      nullptr};

void* KWItemAnimator_Entity::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_Entity));
    return mem ? new (mem) KWItemAnimator_Entity() : nullptr;
}

KWItemAnimator_Entity::KWItemAnimator_Entity() : m_Identity(NextLocatorIdentity()) {}

KWItemAnimator_Entity::~KWItemAnimator_Entity()
{
    // The systems play out on their own; their point source no longer reaches here.
    m_Effects.Clear();
    Release();
    m_Buffers.Destroy();
}

void KWItemAnimator_Entity::Release()
{
    m_Buffers.Release();
    m_GeoRef.Set(nullptr, 0);
    m_GeoRef.Invalidate();
}

bool KWItemAnimator_Entity::Bind(KWGeoFile* file, uint32_t hashCode)
{
    // Releasing first means a failed bind leaves the animator unbound instead of holding the old
    // entity. Binding also returns the detail range to 0..3, so limits have to be set again after
    // each bind.
    Release();
    m_MinDetail = 0;
    m_MaxDetail = 3;
    m_LastDistance = 0.0f;
    if (!file || !file->GetImage() || !m_Buffers.Create(file->GetImage(), hashCode)) return false;
    m_GeoRef.Set(file, hashCode);
    return true;
}

KWGeoBaseEntity* KWItemAnimator_Entity::GetEntity()
{
    KWGeoEntityEntry* e = m_GeoRef.GetEntity();
    return e ? e->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
}

void* KWItemAnimator_Entity::GetGeoObject() { return GetEntity(); }

bool KWItemAnimator_Entity::GetBounds(KWBox* box, uint32_t flags)
{
    // Without an entity the zeroed box is transformed instead, and the result is still true, so
    // true does not prove that something is bound.
    KWBox own{};
    if (KWGeoBaseEntity* e = GetEntity()) own = e->m_Box;
    TransformBounds(&own, box, flags);
    return true;
}

void KWItemAnimator_Entity::SetDetailLevel(int level)
{
    // The value is limited to 0..3, then the maximum is raised if needed: with a range of 0..1,
    // level 2 gives 2..2.
    m_MinDetail = uint8_t(std::clamp(level, 0, 3));
    m_MaxDetail = std::max(m_MaxDetail, m_MinDetail);
}

void KWItemAnimator_Entity::SetDetailLimit(int level)
{
    m_MaxDetail = uint8_t(std::clamp(level, 0, 3));
    // Here the minimum gives way: with a range of 2..3, limit 1 gives 1..1, and a limit of 5
    // counts as 3.
    m_MinDetail = std::min(m_MinDetail, m_MaxDetail);
}

int KWItemAnimator_Entity::Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags)
{
    if (g_RenderPassFlags & 1) GetWorldMatrix(parent, matrixFlags);
    int result = 0;
    KWGeoEntityEntry* entry = m_GeoRef.GetEntity();
    KWGeoBaseEntity* entity = entry ? entry->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
    if ((g_RenderPassFlags & 2) && entity) {
        KWRenderState combined;
        KWRenderState::Combine(&combined, state, &m_RenderState);
        KWEntityLevelDraw levels[2];
        KWDetailLevelChoice choice{};
        float distance = 0.0f;
        if (entry->LevelList()) {
            const KWItemEnv* env = KWItemEnv::GetInstance();
            // Measured from the parent's translation row, not from this item's own position, so
            // items under one parent get the same distance. No environment gives 0. Entities
            // without a level list skip this and keep the last stored distance.
            distance = env ? env->GetDistanceToNearestView(parent ? parent->GetRow(3) : KWVector{}) : 0.0f;
            m_LastDistance = distance;
        }
        const int n = CollectEntityLevels(entry, entity, m_MinDetail, m_MaxDetail, distance, levels, &choice);
        if (n > 0) {
            // The entity's materials index its own file's texture table.
            KWGeoFileHeader* savedImage = GetCurrentGeoImage();
            SetCurrentGeoImage(m_GeoRef.m_pFile ? m_GeoRef.m_pFile->GetImage() : nullptr);
            SetWorldMatrix(m_WorldMatrix);
            KWRenderState::SetCurrent(&combined);
            if (g_Display) g_Display->UpdateMatrices();
            for (int i = 0; i < n; ++i) {
                KWGeoBaseEntity* e = levels[i].m_pEntity;
                if (e->m_Flags & 4) {
                    KWMatrix m = m_WorldMatrix;
                    // Flag 4 puts the first camera transform into the product. The result goes to
                    // a copy, since m_WorldMatrix is still needed for the next level and for the
                    // children.
                    MatrixMultiply(&m, &g_Transforms.Camera[0], &m_WorldMatrix);
                    SetWorldMatrix(m);
                    if (g_Display) g_Display->UpdateMatrices();
                }
                const int holder = std::clamp(levels[i].m_Level, 0, KWEntityVertexBuffers::kLevels - 1);
                const uint16_t mode = levels[i].m_Mode;
                // The level's fade state, set and restored as map objects do (without
                // their depth-write rule).
                if (mode & KW_LEVEL_HAS_FACTOR) {
                    g_CurrentRenderState.keyB[0] = 0;
                    g_CurrentRenderState.keyB[1] = 1;
                    // A factor of 0.5 gives 128. A factor of 1.0 gives 256, which no longer fits a
                    // byte and would wrap to 0 without the limit to 255.
                    g_CurrentRenderState.blendB = uint8_t(std::clamp(int(choice.m_FadeFactor * 256.0f), 0, 255));
                }
                if (mode & KW_LEVEL_FADE) {
                    g_DistanceFade = {1, uint32_t(mode >> 8) & 0xFF, choice.m_Fade1, choice.m_Fade2};
                }
                e->Draw(m_Buffers.Instances(holder), 0);
                if (mode & (KW_LEVEL_FADE | KW_LEVEL_HAS_FACTOR)) {
                    g_DistanceFade.m_On = 0;
                    g_CurrentRenderState.keyB[0] = 0;
                    g_CurrentRenderState.keyB[1] = 1;
                    g_CurrentRenderState.blendB = 0;
                }
                result |= 1;
            }
            SetCurrentGeoImage(savedImage);
        }
        // Outside the level test, so attached effects receive the combined state even when no
        // level was drawn at this distance.
        if (!m_Effects.IsEmpty()) m_Effects.SetParamsAll(combined);
    }
    if (m_Children.m_pFirst) result |= RenderPlacementList(&m_WorldMatrix, state, matrixFlags, GetFirstChild());
    return result;
}

// ----- Effects -----

void KWItemAnimator_Entity::SetEffectsEnabled(int value) { SetFirstParticleSysEnabled(m_Effects, value); }

bool KWItemAnimator_Entity::AttachParticleSys(KWGeoFile* file, HashCode code)
{
    return AttachMeshParticleSys(m_Effects, this, file, code);
}

KWBaseParticleSys* KWItemAnimator_Entity::FindParticleSys() const { return FirstParticleSys(m_Effects); }

void KWItemAnimator_Entity::DestroyParticleSystems() { m_Effects.DestroyAllOfClass(&KWParticleSys::s_Class); }

const KWEntityLocatorBlock* KWItemAnimator_Entity::LocatorBlock()
{
    KWGeoBaseEntity* e = GetEntity();
    return e ? static_cast<const KWEntityLocatorBlock*>(e->FindOptionalPart(5)) : nullptr;
}

namespace {

KWLocatorRecord FromPlacement(const KWEntityLocatorPlacement& p)
{
    KWLocatorRecord r{};
    r.m_Position = {p.m_Position[0], p.m_Position[1], p.m_Position[2], 1.0f};
    r.m_Rotation = {p.m_Rotation[0], p.m_Rotation[1], p.m_Rotation[2], p.m_Rotation[3]};
    std::copy(p.m_Size, p.m_Size + 3, r.m_Size);
    r.m_Id = p.m_Id;
    r.m_Flags = p.m_Flags;
    r.m_Kind = p.m_Kind;
    return r;
}

}  // namespace

void KWItemAnimator_Entity::GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags)
{
    if (const KWEntityLocatorBlock* block = LocatorBlock()) {
        const KWEntityLocatorPlacement* records = block->Records();
        const KWMatrix local = BuildLocalMatrix();
        for (int i = 0; records && i < block->m_Count; ++i) {
            if (records[i].m_Code != hashCode) continue;
            KWLocatorRecord r = FromPlacement(records[i]);
            r.Transform(local);
            AppendLocatorRecords(array, r, 1);
        }
    }
    if (flags & 0x80) GatherChildLocators(hashCode, array, flags);
}

uintptr_t KWItemAnimator_Entity::GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra)
{
    auto* iterator = static_cast<uint32_t*>(extra);
    if (const KWEntityLocatorBlock* block = LocatorBlock()) {
        const KWEntityLocatorPlacement* records = block->Records();
        for (int i = 0; records && i < block->m_Count; ++i) {
            // The index fits the low 8 bits because the block's count is a byte: identity 5 and
            // index 2 give 0x502.
            const uint32_t id = (m_Identity << 8) | uint32_t(i);
            // While the iterator is nonzero no code is compared. With codes A, B, A and the
            // iterator naming record 0, record 0 clears it, record 1 fails the code test and
            // record 2 is returned. The caller has to store the returned id in the iterator to go
            // on, as it is left at 0 here.
            if (iterator && *iterator) {
                if (*iterator == id) *iterator = 0;
                continue;
            }
            if (records[i].m_Code != hashCode) continue;
            *out = FromPlacement(records[i]);
            if (!(flags & 4)) out->Transform(BuildLocalMatrix());
            return id;
        }
    }
    return (flags & 0x80) ? GetChildLocator(hashCode, out, flags, extra) : 0;
}

bool KWItemAnimator_Entity::SphereQuery(const KWMatrix* world, KWSphereQuery* query, uint32_t* matrixFlags)
{
    KWGeoBaseEntity* e = GetEntity();
    const KWGeoCollisionMesh* mesh = nullptr;
    // The call takes the address of e and can switch it to another level, so the mesh has to be
    // looked up afterwards.
    if (e && query->m_Levels.SelectCollisionLevel(&e))
        mesh = static_cast<const KWGeoCollisionMesh*>(e->FindOptionalPart(KWGeoBaseEntity::kCollisionMeshPart));
    if (!mesh) {
        // GetWorldMatrix is skipped on this path, so with bit 0x80 set the stored matrix is marked
        // as not valid, rather than being taken for current later.
        if (*matrixFlags & 0x80) m_WorldValid = 0;
        return false;
    }
    const bool hit = mesh->SphereQuery(*GetWorldMatrix(world, matrixFlags), query);
    if (hit) query->m_HitPlacement = this;
    return hit;
}

bool KWItemAnimator_Entity::ContactQuery(const KWMatrix* world, KWSphereContactQuery* query, uint32_t* matrixFlags)
{
    KWGeoBaseEntity* e = GetEntity();
    const KWGeoCollisionMesh* mesh = nullptr;
    if (e && query->m_Levels.SelectCollisionLevel(&e))
        mesh = static_cast<const KWGeoCollisionMesh*>(e->FindOptionalPart(KWGeoBaseEntity::kCollisionMeshPart));
    if (!mesh) {
        if (*matrixFlags & 0x80) m_WorldValid = 0;
        return false;
    }
    return mesh->ContactQuery(*GetWorldMatrix(world, matrixFlags), query);
}

void KWItemAnimator_Entity::RayQuery(const KWMatrix* world, KWRayQuery* query, uint32_t* matrixFlags)
{
    KWGeoBaseEntity* e = GetEntity();
    if (!e || !(e->m_Flags & 0x100) || !query->m_Levels.SelectRenderLevel(&e)) {
        if (*matrixFlags & 0x80) m_WorldValid = 0;
        return;
    }
    const KWMatrix& w = *GetWorldMatrix(world, matrixFlags);
    // The ray is taken into the entity's frame: subtracting the translation first leaves only the
    // 3x3 part to invert. With an unrotated, unscaled item at x = 10, a start at x = 12 becomes x
    // = 2.
    const KWMatrix inv = w.Inverse3x3();
    const KWVector start = {query->m_Start.x - w.m[3][0], query->m_Start.y - w.m[3][1], query->m_Start.z - w.m[3][2],
                            0.0f};
    Vec3TransformNormal(&query->m_LocalOrigin, &start, &inv);
    query->m_LocalOrigin.w = 1.0f;
    // The delta gets no translation and is not normalized, so a fraction along the segment means
    // the same point in both frames.
    Vec3TransformNormal(&query->m_LocalDirection, &query->m_Delta, &inv);
    query->ComputeSegmentBounds();
    if (e->DoRayCast(query, m_Buffers.InstancesOf(e), 0)) query->SetHitItem(this);
}

void KWItemAnimator_Entity::ShadowCastQuery(KWShadowCastQuery* query)
{
    KWGeoBaseEntity* e = GetEntity();
    if (e && (e->m_Flags & 0x100) && query->m_Levels.SelectRenderLevel(&e)) e->DoShadowCast(query);
}

void KWItemAnimator_Entity::Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags)
{
    KWGeoBaseEntity* e = GetEntity();
    // Computed even without an entity, because the children are placed by it.
    const KWMatrix& w = *GetWorldMatrix(world, matrixFlags);
    if (e && (e->m_Flags & 0x100) && list->m_Levels.SelectRenderLevel(&e)) {
        // The gather call receives none of these as arguments and has only the list to read them
        // from, so they are set first.
        list->m_pCurrentPlacement = this;
        list->m_Matrix = w;
        list->m_CurrentSubIndex = 0;
        // The candidate's record is the level's draw instances: a leaf whose instance
        // uses its CPU copy collides with those vertices.
        e->GatherCollisionCandidates(list, m_Buffers.InstancesOf(e), 0, 0);
    }
    if (m_Children.m_pFirst) CollideChildren(&w, list, matrixFlags);
}

void KWItemAnimator_Entity::GatherEntityInstances(const KWMatrix* world, KWEntityInstanceList* list, uint32_t flags)
{
    KWGeoBaseEntity* e = GetEntity();
    if (!e) return;
    uint32_t matrixFlags = 0;
    // With flags 0 the stored matrix is used as it is and world is not read, so an earlier pass
    // must have brought it up to date.
    list->m_Matrix = flags ? *GetWorldMatrix(world, &matrixFlags) : m_WorldMatrix;
    e->GatherInstances(list, m_Buffers.InstancesOf(e));
}
