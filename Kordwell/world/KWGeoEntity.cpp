#include "Kordwell/world/KWGeoEntity.h"

#include <cstring>

#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWGeoCollisionMesh.h"
#include "Kordwell/render/KWMeshDrawLog.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWBoundsTree.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoFluidBlock.h"

namespace {

// The deferred-entity list: 8-byte pairs, grow step 16, 512 reserved at start.
struct DeferredList {
    DeferredList() { m_Pairs.Grow(512); }
    GrowableArray<KWDeferredEntity> m_Pairs{0, 16};
};
DeferredList s_Deferred KW_STATIC_ORDER(KW_PRIO_ENGINE_LATE);

KWGeoFileHeader* s_CurrentImage = nullptr;

struct Registration {
    Registration()
    {
        RegisterGeoClass(&KWGeoBaseEntity::Install, KWGeoBaseEntity::kClassCode);
        RegisterGeoClass(&KWGeoEntity::Install, KWGeoEntity::kClassCode);
        RegisterGeoClass(&KWGeoInstanceEntity::Install, KWGeoInstanceEntity::kClassCode);
        RegisterGeoClass(&KWGeoParticle::Install, KWGeoParticle::kClassCode);
        RegisterGeoClass(&KWGeoFace::Install, KWGeoFace::kClassCode);
    }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

// The parts 0-4 that an entity's Link installs.
constexpr int kLinkedParts = 5;
constexpr int kLocatorPart = 5;

}  // namespace

KWGeoFileHeader* GetCurrentGeoImage() { return s_CurrentImage; }
void SetCurrentGeoImage(KWGeoFileHeader* header) { s_CurrentImage = header; }

int32_t GetDeferredEntityCount() { return s_Deferred.m_Pairs.GetCount(); }
const KWDeferredEntity* GetDeferredEntities() { return s_Deferred.m_Pairs.GetData(); }
void ClearDeferredEntities() { s_Deferred.m_Pairs.SetCount(0); }

bool InstallEmbeddedObject(void* object, const KWDataExtent& extent, const char* what)
{
    if (!extent.Contains(object, 4)) {
        KWGeoLinkFailed("%s lies outside its part", what);
        return false;
    }
    const uint32_t code = *static_cast<const uint32_t*>(object);
    if (code > 0xFFFF) {
        KWGeoLinkFailed("%s holds no class code (0x%x)", what, code);
        return false;
    }
    const auto space =
        uint32_t(reinterpret_cast<uintptr_t>(extent.end) - reinterpret_cast<uintptr_t>(object));
    if (!ConstructGeoObject(object, int32_t(code), space)) {
        KWGeoLinkFailed("%s of class 0x%x does not fit its %u bytes", what, code, space);
        return false;
    }
    return true;
}

// ----- KWGeoBaseEntity -----

const KWGeoEntityOps KWGeoBaseEntity::s_Ops = {
    {&KWGeoBaseEntity::BaseLink, &KWGeoBaseEntity::BaseUnlink, &KWGeoCommonObject::BaseDraw,
     &KWGeoBaseEntity::BaseGetData},
    &KWGeoBaseEntity::BaseGetVertexBuffer,
    &KWGeoBaseEntity::BaseReleaseVertexBuffer,
    &KWGeoBaseEntity::BaseQueueDeferred,
    &KWGeoBaseEntity::BaseWalk,
    &KWGeoBaseEntity::BaseDoRayCast,
    &KWGeoBaseEntity::BaseDoShadowCast,
    &KWGeoBaseEntity::BaseGatherCollisionCandidates,
    &KWGeoBaseEntity::BaseGatherCollisionCandidates,
    &KWGeoBaseEntity::BaseGetSurfaceCount,
    &KWGeoBaseEntity::BaseGatherInstances,
    &KWGeoBaseEntity::BaseAssignIndex,
};
const KWClassRecord KWGeoBaseEntity::s_Class = {&KWGeoCommonObject::s_Class, "KWGeoBaseEntity", 84, nullptr,
                                                &KWGeoBaseEntity::s_Ops};

bool KWGeoBaseEntity::Install(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_Class);
}

uint32_t KWGeoBaseEntity::CountLeafEntities()
{
    uint32_t counter = 0;
    const uint32_t n = AssignIndex(&counter);
    m_LeafCount = uint16_t(n);
    return n;
}

void* KWGeoBaseEntity::FindOptionalPart(int n)
{
    // Checked when the entity was linked; the extent is the entity's own block.
    const KWDataExtent any{this, reinterpret_cast<const void*>(~uintptr_t(0) >> 1)};
    return FindOptionalBlock(&m_OptionalParts, n, any);
}

bool KWGeoBaseEntity::CheckCommonPart(const KWDataExtent& extent)
{
    if (!extent.Contains(this, kSize)) {
        KWGeoLinkFailed("an entity lies outside its part");
        return false;
    }
    const uint8_t mask = uint8_t(m_OptionalParts & 0xFF);
    for (int n = 0; n < 8; ++n) {
        if (!(mask & (1u << n))) continue;
        void* part = FindOptionalBlock(&m_OptionalParts, n, extent);
        if (!part || (n < kLinkedParts && !extent.Contains(part, 4))) {
            KWGeoLinkFailed("an entity's optional part %d lies outside its part", n);
            return false;
        }
        // The collision mesh is read in place by the collision queries.
        if (n == kCollisionMeshPart && !static_cast<const KWGeoCollisionMesh*>(part)->Check(extent)) return false;
        // ----- The locator block (part 5), read in place by the entity animator -----
        if (n == kLocatorPart) {
            const auto* block = static_cast<const uint8_t*>(part);
            int16_t rel = 0;
            if (extent.Contains(block, 8)) __builtin_memcpy(&rel, block + 6, 2);
            const uint8_t count = extent.Contains(block, 8) ? block[5] : 0;
            if (!extent.Contains(block, 8) || (count && (!rel || (reinterpret_cast<uintptr_t>(block + 6 + rel) % 4) ||
                                                         !extent.Contains(block + 6 + rel, size_t(count) * 48)))) {
                KWGeoLinkFailed("an entity's locator block lies outside its part");
                return false;
            }
        }
        // ----- end of the locator block -----
    }
    return true;
}

void KWGeoBaseEntity::BaseLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    auto* entity = reinterpret_cast<KWGeoBaseEntity*>(self);
    const KWDataExtent extent = GetGeoLinkObjectExtent();
    if (!entity->CheckCommonPart(extent)) return;
    entity->m_File = h->m_Owner;
    for (int n = 0; n < kLinkedParts; ++n) {
        void* part = FindOptionalBlock(&entity->m_OptionalParts, n, extent);
        if (!part) continue;
        if (!InstallEmbeddedObject(part, extent, "an entity's optional part")) return;
        static_cast<KWGeoCommonObject*>(part)->Link(h, e);
        if (KWGeoLinkHasFailed()) return;
    }
}

void KWGeoBaseEntity::BaseUnlink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    auto* entity = reinterpret_cast<KWGeoBaseEntity*>(self);
    for (int n = 0; n < kLinkedParts; ++n) {
        void* part = entity->FindOptionalPart(n);
        if (part) static_cast<KWGeoCommonObject*>(part)->Unlink(h, e);
    }
}

void* KWGeoBaseEntity::BaseGetData(KWGeoCommonObject* self) { return &reinterpret_cast<KWGeoBaseEntity*>(self)->m_Box; }

void* KWGeoBaseEntity::BaseGetVertexBuffer(KWGeoBaseEntity*, uint32_t, uint32_t)
{
    KWWnd::Printf(GetCurrentView(), "KWGeoBaseEntity::GetVertexBuffer() Not Implemented\n");
    return nullptr;
}

void KWGeoBaseEntity::BaseReleaseVertexBuffer(KWGeoBaseEntity*, uint32_t)
{
    KWWnd::Printf(GetCurrentView(), "KWGeoBaseEntity::ReleaseVertexBuffer() Not Implemented\n");
}

void KWGeoBaseEntity::BaseQueueDeferred(KWGeoBaseEntity* self, void* record, uint32_t)
{
    s_Deferred.m_Pairs.Add({Platform::ToAddr32(self), record ? Platform::ToAddr32(record) : 0u});
}

uint32_t KWGeoBaseEntity::BaseWalk(KWGeoBaseEntity* self, KWEntityWalkFn callback, void* user)
{
    return callback(self, user);
}

uint32_t KWGeoBaseEntity::BaseDoRayCast(KWGeoBaseEntity*, KWRayQuery*, void*, uint32_t)
{
    KWWnd::Printf(GetCurrentView(), "KWGeoBaseEntity::DoRayCast() Not Implemented\n");
    return 0;
}

uint32_t KWGeoBaseEntity::BaseDoShadowCast(KWGeoBaseEntity*, KWShadowCastQuery*)
{
    KWWnd::Printf(GetCurrentView(), "KWGeoBaseEntity::DoShadowCast() Not Implemented\n");
    return 0;
}

bool KWGeoBaseEntity::PassesCandidateTests(const KWCollisionList* l) const
{
    KWVector centre{m_Sphere[0], m_Sphere[1], m_Sphere[2], 1.0f}, world;
    Vec3Transform(&world, &centre, &l->m_Matrix);
    const float dx = world.x - l->m_QueryCentre.x, dy = world.y - l->m_QueryCentre.y,
                dz = world.z - l->m_QueryCentre.z;
    const float reach = m_Sphere[3] + l->m_QueryRadius;
    if (dx * dx + dy * dy + dz * dz > reach * reach) return false;
    const KWBox box = m_Box.Transform(l->m_Matrix);
    return box.ContainsPointWithMargin(l->m_QueryCentre, l->m_QueryRadius);
}

bool KWGeoBaseEntity::AppendCandidate(KWCollisionList* l, void* record, uint32_t extra)
{
    if (l->IsFull()) return false;
    KWCollisionCandidate& c = l->m_Candidates[l->m_Count++];
    c.m_Matrix = l->m_Matrix;
    c.m_pEntity = this;
    c.m_pRecord = record;
    c.m_pOfferingPlacement = l->m_pCurrentPlacement;
    c.m_SubIndex = int16_t(l->m_CurrentSubIndex);
    c.m_MatrixFlags = uint16_t(extra);
    return true;
}

bool KWGeoBaseEntity::BaseGatherCollisionCandidates(KWGeoBaseEntity* self, KWCollisionList* l, void* record,
                                                    uint32_t flags, uint32_t extra)
{
    if (!(flags & 3) && !self->PassesCandidateTests(l)) return false;
    return self->AppendCandidate(l, record, extra);
}

uint32_t KWGeoBaseEntity::BaseGetSurfaceCount(KWGeoBaseEntity*) { return 0; }

void KWGeoBaseEntity::BaseGatherInstances(KWGeoBaseEntity*, KWEntityInstanceList*, void*) {}

uint32_t KWGeoBaseEntity::BaseAssignIndex(KWGeoBaseEntity* self, uint32_t* counter)
{
    self->m_LeafIndex = uint16_t(*counter);
    ++*counter;
    return 1;
}

// ----- KWGeoEntity (mesh) -----

namespace {

void MeshDraw(KWGeoCommonObject* self, void* records, uint32_t flags)
{
    auto* e = reinterpret_cast<KWGeoBaseEntity*>(self);
    KWMeshDrawLog::Add(e, records, flags);
}

uint32_t MeshRayCast(KWGeoBaseEntity*, KWRayQuery*, void*, uint32_t) { return 0; }

// A mesh's face tree (word 68: self-relative offset to its block) and its fluid block
// are checked at link.
void MeshLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    KWGeoBaseEntity::BaseLink(self, h, e);
    if (KWGeoLinkHasFailed()) return;
    auto* entity = reinterpret_cast<KWGeoBaseEntity*>(self);
    const int32_t rel = int32_t(entity->m_Kind68[0]);
    if (rel) {
        const auto block = reinterpret_cast<uintptr_t>(&entity->m_Kind68[0]) + uintptr_t(intptr_t(rel));
        CheckFaceTreeBlock(reinterpret_cast<const void*>(block), GetGeoLinkObjectExtent());
        if (KWGeoLinkHasFailed()) return;
    }
    reinterpret_cast<KWGeoEntity*>(self)->CheckFluidBlock(GetGeoLinkObjectExtent());
}
uint32_t MeshShadowCast(KWGeoBaseEntity*, KWShadowCastQuery*) { return 0; }
uint32_t MeshSurfaceCount(KWGeoBaseEntity* self) { return reinterpret_cast<KWGeoEntity*>(self)->m_SurfaceCount; }
void MeshGatherInstances(KWGeoBaseEntity* self, KWEntityInstanceList* list, void* value) { list->Add(self, value); }

}  // namespace

const KWGeoEntityOps KWGeoEntity::s_Ops = {
    {&MeshLink, &KWGeoBaseEntity::BaseUnlink, &MeshDraw, &KWGeoBaseEntity::BaseGetData},
    &KWGeoBaseEntity::BaseGetVertexBuffer,
    &KWGeoBaseEntity::BaseReleaseVertexBuffer,
    &KWGeoBaseEntity::BaseQueueDeferred,
    &KWGeoBaseEntity::BaseWalk,
    &MeshRayCast,
    &MeshShadowCast,
    &KWGeoBaseEntity::BaseGatherCollisionCandidates,
    &KWGeoBaseEntity::BaseGatherCollisionCandidates,
    &MeshSurfaceCount,
    &MeshGatherInstances,
    &KWGeoBaseEntity::BaseAssignIndex,
};
const KWClassRecord KWGeoEntity::s_Class = {&KWGeoBaseEntity::s_Class, "KWGeoEntity", 148, nullptr, &KWGeoEntity::s_Ops};

bool KWGeoEntity::Install(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_Class); }

uint32_t KWGeoEntity::EmitSurfacePoints(KWVector* output, uint32_t count, const KWMatrix& matrix)
{
    const float* s = m_Entity.m_Sphere;
    const KWVector centre{s[0], s[1], s[2], 1.0f};
    for (uint32_t i = 0; i < count; ++i) Vec3Transform(&output[i], &centre, &matrix);
    return count;
}

namespace {

uint32_t ReadU32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

uint32_t KWGeoEntity::VertexCount() const { return ReadU32(reinterpret_cast<const uint8_t*>(this) + kVertexCountField); }

uint8_t* KWGeoEntity::Vertices()
{
    uint8_t* field = reinterpret_cast<uint8_t*>(this) + kVerticesField;
    const int32_t offset = int32_t(ReadU32(field));
    return offset ? SelfRelative<uint8_t>(field, offset) : nullptr;
}

void* KWGeoEntity::FindBlock(int kind)
{
    const uint8_t* self = reinterpret_cast<const uint8_t*>(this);
    uint16_t mask;
    std::memcpy(&mask, self + kBlockMaskField, 2);
    if (!(uint32_t(mask) >> (uint32_t(kind) % 32u) & 1u)) return nullptr;
    for (uint8_t* entry = reinterpret_cast<uint8_t*>(this) + kBlockTableField;; entry += 4) {
        const uint32_t e = ReadU32(entry);
        if (int(e & 0xFF) == kind) return SelfRelative<void>(entry, int32_t(e) >> 8);
    }
}

bool KWGeoEntity::CheckFluidBlock(const KWDataExtent& extent)
{
    uint8_t* self = reinterpret_cast<uint8_t*>(this);
    if (!extent.Contains(self, sizeof(KWGeoEntity))) {
        KWGeoLinkFailed("a mesh entity lies outside its part");
        return false;
    }
    uint16_t mask;
    std::memcpy(&mask, self + kBlockMaskField, 2);
    if (!(mask & (1u << KWGeoFluidBlock::kKind))) return true;
    // FindBlock scans until it meets the kind: the scan must meet it inside the part.
    uint8_t* entry = self + kBlockTableField;
    for (;; entry += 4) {
        if (!extent.Contains(entry, 4)) {
            KWGeoLinkFailed("a mesh entity's block table has no fluid block inside its part");
            return false;
        }
        if ((ReadU32(entry) & 0xFF) == uint32_t(KWGeoFluidBlock::kKind)) break;
    }
    const auto* block = SelfRelative<const KWGeoFluidBlock>(entry, int32_t(ReadU32(entry)) >> 8);
    if (reinterpret_cast<uintptr_t>(block) % alignof(KWGeoFluidBlock) != 0 ||
        !extent.Contains(block, sizeof(KWGeoFluidBlock)) || !block->m_Cells || !block->m_Pairs ||
        !extent.Contains(SelfRelative<const uint8_t>(&block->m_Cells, block->m_Cells), size_t(block->m_CellCount) * 4) ||
        !extent.Contains(SelfRelative<const uint8_t>(&block->m_Pairs, block->m_Pairs), 2) ||
        !extent.Contains(SelfRelative<const uint8_t>(&block->m_Pairs, block->m_Pairs),
                         2 + size_t(block->PairCount()) * 4)) {
        KWGeoLinkFailed("a mesh entity's fluid block lies outside its part");
        return false;
    }
    const uint32_t vertices = VertexCount();
    if (vertices && (!Vertices() || !extent.Contains(Vertices(), uint64_t(vertices) * kVertexSize))) {
        KWGeoLinkFailed("a mesh entity's vertices lie outside its part");
        return false;
    }
    for (uint32_t i = 0; i < block->m_CellCount; ++i) {
        if (block->CellVertex(i) >= vertices) {
            KWGeoLinkFailed("a fluid cell names vertex %u of %u", unsigned(block->CellVertex(i)), unsigned(vertices));
            return false;
        }
    }
    for (uint32_t i = 0; i < block->PairCount(); ++i) {
        uint16_t source, destination;
        block->Pair(i, &source, &destination);
        if (source >= vertices || destination >= vertices) {
            KWGeoLinkFailed("a fluid duplicate pair names a vertex beyond the %u vertices", unsigned(vertices));
            return false;
        }
    }
    return true;
}

// ----- KWGeoInstanceEntity -----

const KWGeoEntityOps KWGeoInstanceEntity::s_Ops = {
    {&KWGeoBaseEntity::BaseLink, &KWGeoBaseEntity::BaseUnlink, &MeshDraw, &KWGeoBaseEntity::BaseGetData},
    &KWGeoBaseEntity::BaseGetVertexBuffer,
    &KWGeoBaseEntity::BaseReleaseVertexBuffer,
    &KWGeoBaseEntity::BaseQueueDeferred,
    &KWGeoBaseEntity::BaseWalk,
    &KWGeoBaseEntity::BaseDoRayCast,
    &KWGeoBaseEntity::BaseDoShadowCast,
    &KWGeoBaseEntity::BaseGatherCollisionCandidates,
    &KWGeoBaseEntity::BaseGatherCollisionCandidates,
    &KWGeoBaseEntity::BaseGetSurfaceCount,
    &KWGeoBaseEntity::BaseGatherInstances,
    &KWGeoBaseEntity::BaseAssignIndex,
};
const KWClassRecord KWGeoInstanceEntity::s_Class = {&KWGeoBaseEntity::s_Class, "KWGeoInstanceEntity", 132, nullptr,
                                                    &KWGeoInstanceEntity::s_Ops};

bool KWGeoInstanceEntity::Install(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_Class);
}

// ----- KWGeoParticle -----

namespace {

void ParticleLink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    // The particle code reads the definition with 16-byte loads.
    if (reinterpret_cast<uintptr_t>(self) & 15) KWGeoLinkFailed("a particle definition is not 16-byte aligned");
}

}  // namespace

const KWGeoCommonOps KWGeoParticle::s_Ops = {&ParticleLink, &KWGeoCommonObject::BaseUnlink,
                                             &KWGeoCommonObject::BaseDraw, &KWGeoCommonObject::DataAfterHeader};
const KWClassRecord KWGeoParticle::s_Class = {&KWGeoCommonObject::s_Class, "KWGeoParticle", 280, nullptr,
                                              &KWGeoParticle::s_Ops};

bool KWGeoParticle::Install(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_Class);
}

// ----- KWGeoFace -----

namespace {

// Faces carry their 32-byte polygon vertices from byte 16.
void FaceLink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    auto* face = reinterpret_cast<KWGeoFace*>(self);
    const KWDataExtent extent = GetGeoLinkObjectExtent();
    if (!extent.Contains(face->Vertices(), size_t(face->m_VertexCount) * KWGeoFace::kVertexSize))
        KWGeoLinkFailed("a face's %u vertices lie outside its part", face->m_VertexCount);
}

void FaceDraw(KWGeoCommonObject* self, void*, uint32_t)
{
    KWWnd* view = GetCurrentView();
    if (!view) return;
    auto* face = reinterpret_cast<KWGeoFace*>(self);
    view->SetPolyDepth(false, false);
    KWGeoFileHeader* image = GetCurrentGeoImage();
    view->SetPolyTexture(image ? image->GetTexture(face->m_Texture) : nullptr);
    view->AddPolygon(face->m_VertexCount, face->Vertices());
}

}  // namespace

const KWGeoCommonOps KWGeoFace::s_Ops = {&FaceLink, &KWGeoCommonObject::BaseUnlink, &FaceDraw,
                                         &KWGeoCommonObject::EmptyData};
const KWClassRecord KWGeoFace::s_Class = {&KWGeoCommonObject::s_Class, "KWGeoFace", 16, nullptr, &KWGeoFace::s_Ops};

bool KWGeoFace::Install(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_Class); }
