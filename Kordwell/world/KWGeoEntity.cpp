/*
 * Links, checks and dispatches the entities and faces that lie in place inside a geometry file. An
 * entity is first checked against the extent of its part, then its optional parts are installed
 * and linked one by one, and a mesh goes on to have its arrays and blocks checked before its
 * render data is allocated. Later lookups such as FindBlock do no bounds tests and lean on those
 * checks. Failures travel through the link state, not return values of the link operations, and
 * parts already linked are unlinked at once.
 */
#include "Kordwell/world/KWGeoEntity.h"

#include <bit>
#include <cstring>

#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWFaceVertexSource.h"
#include "Kordwell/physics/KWGeoCollisionMesh.h"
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

// FaceDraw resolves texture indices against this image; while it is null, faces are drawn with a
// null texture.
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
// Part 5 is plain data: CheckCommonPart checks its layout, but it is never installed or linked as
// an object.
constexpr int kLocatorPart = 5;

// While an entity installs its optional parts, the bytes its unlink reads again to
// find them (the entity's own fields and its part table) must stay as they are: a part
// laid over them is refused before anything is written, so that the entity unlinks
// the parts it linked. An entity nested in another's part keeps the guard of every
// entity around it: the guards form a chain of frames, innermost first, and the guard
// that was set before the outermost entity closes it.
struct PartGuard {
    KWGeoInstallGuard m_Outer = nullptr;  // the guard set before this entity's
    const PartGuard* m_Enclosing = nullptr;
    uintptr_t m_Begin[2] = {}, m_End[2] = {};
};
const PartGuard* s_PartGuard = nullptr;  // the innermost entity linking its parts

// Refuses an object whose bytes touch either range of any frame in the chain. The ranges are half
// open: with a range from 0x100 to 0x154, a 4-byte object at 0x150 is refused and one at 0x154
// passes.
bool GuardEntityParts(const void* object, uint32_t size)
{
    const auto a = reinterpret_cast<uintptr_t>(object);
    for (const PartGuard* g = s_PartGuard; g; g = g->m_Enclosing) {
        for (int i = 0; i < 2; ++i)
            if (a < g->m_End[i] && a + size > g->m_Begin[i]) return false;
        // A nested frame has this same function as its outer guard. Calling it would restart at
        // the innermost frame and never end, so the walk moves to the enclosing frame instead, and
        // only the outermost frame hands the question to the guard that was set before it.
        if (g->m_Outer != &GuardEntityParts) return !g->m_Outer || g->m_Outer(object, size);
    }
    return true;
}

}  // namespace

KWGeoFileHeader* GetCurrentGeoImage() { return s_CurrentImage; }
void SetCurrentGeoImage(KWGeoFileHeader* header) { s_CurrentImage = header; }

int32_t GetDeferredEntityCount() { return s_Deferred.m_Pairs.GetCount(); }
const KWDeferredEntity* GetDeferredEntities() { return s_Deferred.m_Pairs.GetData(); }
void ClearDeferredEntities() { s_Deferred.m_Pairs.SetCount(0); }

// Installs the class of an object embedded in a part. The class code comes from the file, so its
// four bytes are proved inside the extent and aligned before they are read.
bool InstallEmbeddedObject(void* object, const KWDataExtent& extent, const char* what)
{
    if (!extent.Contains(object, 4)) {
        KWGeoLinkFailed("%s lies outside its part", what);
        return false;
    }
    if (reinterpret_cast<uintptr_t>(object) & 3) {
        KWGeoLinkFailed("%s is misaligned", what);
        return false;
    }
    const uint32_t code = *static_cast<const uint32_t*>(object);
    // The first word must still be a class code. If two parts name the same object, the word
    // already holds the handle from the first installation, and a handle above 0xFFFF is refused
    // here.
    if (code > 0xFFFF) {
        KWGeoLinkFailed("%s holds no class code (0x%x)", what, code);
        return false;
    }
    // All bytes from the object to the end of the extent count as its space. An object at 0x3A0 in
    // an extent ending at 0x400 has 96 bytes, enough for an 84-byte base entity but not for a
    // 148-byte mesh.
    const auto space =
        uint32_t(reinterpret_cast<uintptr_t>(extent.end) - reinterpret_cast<uintptr_t>(object));
    if (!ConstructGeoObject(object, int32_t(code), space)) {
        if (!KWGeoLinkHasFailed())  // an overlap is reported as such
            KWGeoLinkFailed("%s of class 0x%x does not fit its %u bytes", what, code, space);
        return false;
    }
    return true;
}

// ----- KWGeoBaseEntity -----

const KWGeoEntityOps KWGeoBaseEntity::s_Ops = BaseOpsWith(
    {&KWGeoBaseEntity::BaseLink, &KWGeoBaseEntity::BaseUnlink, &KWGeoCommonObject::BaseDraw,
     &KWGeoBaseEntity::BaseGetData});
// The size of 84 is both the space the installer demands and the length of the range that BaseLink
// guards for an entity of this class.
const KWClassRecord KWGeoBaseEntity::s_Class = {&KWGeoCommonObject::s_Class, "KWGeoBaseEntity", 84, nullptr,
                                                &KWGeoBaseEntity::s_Ops};

bool KWGeoBaseEntity::Install(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_Class);
}

// Numbers the leaves from 0 through the AssignIndex operation. The caller gets the full count,
// while m_LeafCount keeps only its low 16 bits.
uint32_t KWGeoBaseEntity::CountLeafEntities()
{
    uint32_t counter = 0;
    const uint32_t n = AssignIndex(&counter);
    m_LeafCount = uint16_t(n);
    return n;
}

// Use this only on an entity that has passed CheckCommonPart: the extent built here starts at the
// entity and has practically no upper end, so it does not stand in for that check.
void* KWGeoBaseEntity::FindOptionalPart(int n)
{
    // Checked when the entity was linked; the extent is the entity's own block.
    const KWDataExtent any{this, reinterpret_cast<const void*>(~uintptr_t(0) >> 1)};
    return FindOptionalBlock(&m_OptionalParts, n, any);
}

// BaseLink calls this before it writes the file handle or installs a part, so one bad part rejects
// the entity before any of its parts has been touched.
bool KWGeoBaseEntity::CheckCommonPart(const KWDataExtent& extent)
{
    if (!extent.Contains(this, kSize)) {
        KWGeoLinkFailed("an entity lies outside its part");
        return false;
    }
    // The low byte of the word is a mask of the parts present, so 0x21 names parts 0 and 5. The
    // upper 24 bits are the signed offset to the part table.
    const uint8_t mask = uint8_t(m_OptionalParts & 0xFF);
    for (int n = 0; n < 8; ++n) {
        if (!(mask & (1u << n))) continue;
        void* part = FindOptionalBlock(&m_OptionalParts, n, extent);
        // A linked part needs at least the four bytes of its class code here; its full size is
        // compared with the space left when it is installed.
        if (!part || (n < kLinkedParts && !extent.Contains(part, 4))) {
            KWGeoLinkFailed("an entity's optional part %d lies outside its part", n);
            return false;
        }
        // Objects are installed in the linked parts, and the collision mesh is read as one.
        if ((n < kLinkedParts || n == kCollisionMeshPart) && (reinterpret_cast<uintptr_t>(part) & 3)) {
            KWGeoLinkFailed("an entity's optional part %d is misaligned", n);
            return false;
        }
        // The collision mesh is read in place by the collision queries.
        if (n == kCollisionMeshPart && !static_cast<const KWGeoCollisionMesh*>(part)->Check(extent)) return false;
        // ----- The locator block (part 5), read in place by the entity animator -----
        if (n == kLocatorPart) {
            const auto* block = static_cast<const uint8_t*>(part);
            // Byte 5 of the block is the number of 48-byte records, and the signed 16-bit word at
            // byte 6 is their offset from that word itself. With a count of 2 and an offset of 10,
            // the records start at byte 16 and take 96 bytes. A count of 0 needs no offset. Both
            // values stay 0 when the first 8 bytes are not inside, and the test below then reports
            // the block.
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

// Checks the entity, then installs and links its parts 0 to 4 in order while a guard protects the
// bytes needed to find them again. It returns nothing, so a caller has to ask KWGeoLinkHasFailed
// before going on, as MeshLink does.
void KWGeoBaseEntity::BaseLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    auto* entity = reinterpret_cast<KWGeoBaseEntity*>(self);
    const KWDataExtent extent = GetGeoLinkObjectExtent();
    if (!entity->CheckCommonPart(extent)) return;
    entity->m_File = h->m_Owner;
    const auto at = reinterpret_cast<uintptr_t>(entity);
    const uint32_t word = entity->m_OptionalParts;
    // The shift keeps the sign of the 24-bit offset, which counts from the field itself:
    // 0x00005021 puts the table 0x50 bytes after the field, and 0xFFFFF001 puts it 16 bytes
    // before.
    const uintptr_t table = reinterpret_cast<uintptr_t>(&entity->m_OptionalParts) + uintptr_t(intptr_t(int32_t(word) >> 8));
    PartGuard guard;
    guard.m_Enclosing = s_PartGuard;
    guard.m_Begin[0] = at;
    // The class handle is already in place, since this link was dispatched through it, so the size
    // is that of the derived class: 148 bytes for a mesh.
    guard.m_End[0] = at + uint32_t(entity->GetClass()->m_InstanceSize);
    guard.m_Begin[1] = table;
    // One 4-byte table entry is guarded for each bit set in the mask, so a mask of 0x21 guards 8
    // bytes.
    guard.m_End[1] = table + 4u * uint32_t(std::popcount(word & 0xFFu));
    guard.m_Outer = SetGeoInstallGuard(&GuardEntityParts);
    s_PartGuard = &guard;
    int n = 0;
    for (; n < kLinkedParts; ++n) {
        void* part = FindOptionalBlock(&entity->m_OptionalParts, n, extent);
        if (!part) continue;
        if (!InstallEmbeddedObject(part, extent, "an entity's optional part")) break;
        // This call dispatches through the handle that the installation has just written, so the
        // two steps cannot be swapped. A part that is itself an entity enters BaseLink again and
        // puts its own frame on the chain.
        static_cast<KWGeoCommonObject*>(part)->Link(h, e);
        if (KWGeoLinkHasFailed()) break;
    }
    // The frame lives on this function's stack. The loop therefore leaves by break and not by
    // return, so that both globals are put back before the frame is gone.
    SetGeoInstallGuard(guard.m_Outer);
    s_PartGuard = guard.m_Enclosing;
    // A rejected entity is not unlinked later: the parts it linked before the failing
    // one are unlinked now (the failing part undid its own link).
    if (n < kLinkedParts) UnlinkParts(entity, h, e, n);
}

// Unlinks the present parts with an index below `count`. BaseLink passes the index of the part
// that failed: a failure at part 3 unlinks parts 0 to 2 and leaves part 3 alone.
void KWGeoBaseEntity::UnlinkParts(KWGeoBaseEntity* entity, KWGeoFileHeader* h, KWGeoTableEntry* e, int count)
{
    for (int n = 0; n < count && n < kLinkedParts; ++n) {
        void* part = entity->FindOptionalPart(n);
        if (part) static_cast<KWGeoCommonObject*>(part)->Unlink(h, e);
    }
}

void KWGeoBaseEntity::BaseUnlink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    UnlinkParts(reinterpret_cast<KWGeoBaseEntity*>(self), h, e, kLinkedParts);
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

// Stores the two addresses as 32-bit handles, with 0 for a missing record. Nothing is copied, so
// the entity and the record must stay in place until the list has been used or cleared.
void KWGeoBaseEntity::BaseQueueDeferred(KWGeoBaseEntity* self, void* record, uint32_t)
{
    s_Deferred.m_Pairs.Add({Platform::ToAddr32(self), record ? Platform::ToAddr32(record) : 0u});
}

// The base walk visits just this entity, and the callback's result becomes the result of the walk.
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

// Compares spheres first and only then pays for transforming the box. Squared distances avoid a
// square root.
bool KWGeoBaseEntity::PassesCandidateTests(const KWCollisionList* l) const
{
    KWVector centre{m_Sphere[0], m_Sphere[1], m_Sphere[2], 1.0f}, world;
    Vec3Transform(&world, &centre, &l->m_Matrix);
    const float dx = world.x - l->m_QueryCentre.x, dy = world.y - l->m_QueryCentre.y,
                dz = world.z - l->m_QueryCentre.z;
    const float reach = m_Sphere[3] + l->m_QueryRadius;
    // Spheres that just touch pass. With radii 2 and 3 the reach is 5, and centres apart by (3, 4,
    // 0) give 25 against 25, which is not greater.
    if (dx * dx + dy * dy + dz * dz > reach * reach) return false;
    const KWBox box = m_Box.Transform(l->m_Matrix);
    return box.ContainsPointWithMargin(l->m_QueryCentre, l->m_QueryRadius);
}

// Takes the matrix, placement and sub-index from the list's current state, so whoever gathers must
// set those before offering an entity. A full list is left unchanged and gives false. The
// sub-index and `extra` are narrowed to 16 bits.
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
    // Either of the two low flag bits skips the sphere and box tests. A false result can mean a
    // failed test or a full list, and the caller cannot tell which from it alone.
    if (!(flags & 3) && !self->PassesCandidateTests(l)) return false;
    return self->AppendCandidate(l, record, extra);
}

uint32_t KWGeoBaseEntity::BaseGetSurfaceCount(KWGeoBaseEntity*) { return 0; }

void KWGeoBaseEntity::BaseGatherInstances(KWGeoBaseEntity*, KWEntityInstanceList*, void*) {}

// Takes the counter's present value as this leaf's index and moves the counter on, so successive
// leaves get 0, 1, 2. The result is the number of leaves numbered, here one.
uint32_t KWGeoBaseEntity::BaseAssignIndex(KWGeoBaseEntity* self, uint32_t* counter)
{
    self->m_LeafIndex = uint16_t(*counter);
    ++*counter;
    return 1;
}

// ----- KWGeoEntity (mesh) -----

namespace {

// The draw operation: the record is this leaf's draw instance.
void MeshDraw(KWGeoCommonObject* self, void* records, uint32_t flags)
{
    reinterpret_cast<KWGeoEntity*>(self)->Draw(static_cast<PCEntityCache*>(records), flags);
}

uint32_t MeshRayCast(KWGeoBaseEntity* self, KWRayQuery* q, void* instance, uint32_t flags)
{
    return reinterpret_cast<KWGeoEntity*>(self)->RayCast(q, instance, flags);
}

// A mesh's face tree (word 68: self-relative offset to its block) and its fluid block
// are checked at link; then its render data is made.
void MeshCheck(KWGeoEntity* mesh, KWGeoFileHeader* h)
{
    // The face tree is optional, and an offset of 0 means there is none. CheckFaceTreeBlock's
    // outcome is read from the link state.
    auto* entity = reinterpret_cast<KWGeoBaseEntity*>(mesh);
    const int32_t rel = int32_t(entity->m_Kind68[0]);
    if (rel) {
        const auto block = reinterpret_cast<uintptr_t>(&entity->m_Kind68[0]) + uintptr_t(intptr_t(rel));
        CheckFaceTreeBlock(reinterpret_cast<const void*>(block), GetGeoLinkObjectExtent());
        if (KWGeoLinkHasFailed()) return;
    }
    if (!mesh->CheckMesh(GetGeoLinkObjectExtent(), h)) return;
    if (!mesh->CheckFacesBlock(GetGeoLinkObjectExtent())) return;
    if (!mesh->CheckFluidBlock(GetGeoLinkObjectExtent())) return;
    KWFaceVertexSource::CheckFaces(mesh, GetGeoLinkObjectExtent(), h->m_TextureCount);
    if (KWGeoLinkHasFailed()) return;
    // Allocation comes last because a failed MeshLink only unlinks the parts and frees no render
    // data, so no check that can still reject the mesh may follow a successful allocation.
    if (!mesh->AllocRenderData()) KWGeoLinkFailed("no memory for a mesh entity's render data");
}

void MeshLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    // The extent is tested here as well because the two words are written before the checks in
    // BaseLink and CheckMesh have run.
    auto* mesh = reinterpret_cast<KWGeoEntity*>(self);
    // The run-time words start empty (Unlink reads them even after a failed link).
    if (GetGeoLinkObjectExtent().Contains(mesh, sizeof(KWGeoEntity))) {
        mesh->m_PlaneCache = 0;
        mesh->m_RenderData = 0;
    }
    KWGeoBaseEntity::BaseLink(self, h, e);
    // When BaseLink fails it has already unlinked the parts it linked, so returning here keeps
    // them from being unlinked twice.
    if (KWGeoLinkHasFailed()) return;
    MeshCheck(mesh, h);
    // Rejected after its parts linked: they are unlinked now (nothing unlinks it later).
    if (KWGeoLinkHasFailed()) KWGeoBaseEntity::BaseUnlink(self, h, e);
}

void MeshUnlink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    KWGeoBaseEntity::BaseUnlink(self, h, e);
    reinterpret_cast<KWGeoEntity*>(self)->FreeRenderData();
    reinterpret_cast<KWGeoEntity*>(self)->FreePlaneCache();
}

// The instance arrives as a 32-bit handle, and 0 means no instance and is passed on as null.
void* MeshGetVertexBuffer(KWGeoBaseEntity* self, uint32_t instance, uint32_t)
{
    return reinterpret_cast<KWGeoEntity*>(self)->LendVertexBuffer(
        instance ? Platform::FromAddr32<PCEntityCache>(instance) : nullptr);
}

void MeshReleaseVertexBuffer(KWGeoBaseEntity* self, uint32_t instance)
{
    reinterpret_cast<KWGeoEntity*>(self)->GiveBackVertexBuffer(
        instance ? Platform::FromAddr32<PCEntityCache>(instance) : nullptr);
}
uint32_t MeshShadowCast(KWGeoBaseEntity* self, KWShadowCastQuery* q)
{
    return reinterpret_cast<KWGeoEntity*>(self)->ShadowCast(q);
}
uint32_t MeshSurfaceCount(KWGeoBaseEntity* self) { return reinterpret_cast<KWGeoEntity*>(self)->GetPrimitiveCount(); }
void MeshGatherInstances(KWGeoBaseEntity* self, KWEntityInstanceList* list, void* value) { list->Add(self, value); }

}  // namespace

// The entries are matched by position, so their order must follow KWGeoEntityOps. The common
// operations come first, which lets code that knows only KWGeoCommonObject call a mesh through the
// same table. The collision gather body fills two separate slots.
const KWGeoEntityOps KWGeoEntity::s_Ops = {
    {&MeshLink, &MeshUnlink, &MeshDraw, &KWGeoBaseEntity::BaseGetData},
    &MeshGetVertexBuffer,
    &MeshReleaseVertexBuffer,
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

namespace {

// Copies the bytes instead of reading through a uint32_t pointer, so the address needs no
// alignment.
uint32_t ReadU32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

// Adds up the primitives of the face groups. The stored counts are signed, but CheckMesh refuses
// negative ones, so the casts keep their values on a linked mesh.
uint32_t KWGeoEntity::GetPrimitiveCount()
{
    const KWGeoFaceGroup* groups = FaceGroups();
    if (!groups) return 0;
    uint32_t total = 0;
    for (uint32_t g = 0; g < m_FaceGroupCount; ++g) total += uint32_t(groups[g].m_PrimitiveCount);
    return total;
}

namespace {

// The walk hands each entity its own per-leaf record as the user word, so the sum is
// kept here (game thread only).
uint64_t s_TotalPrimitives = 0;

// Entities of other kinds add nothing. The comparison comes before the subtraction because the
// values are unsigned: 100 primitives less 30 add 70, while 20 less 30 add 0 instead of wrapping.
// The result goes into s_TotalPrimitives, not the return value.
uint32_t AddMeshPrimitives(KWGeoBaseEntity* e, void*)
{
    if (!e->IsKindOf(&KWGeoEntity::s_Class)) return 0;
    auto* mesh = reinterpret_cast<KWGeoEntity*>(e);
    const uint32_t primitives = mesh->GetPrimitiveCount();
    // The statistic's own count comes off each mesh's total (never below 0).
    s_TotalPrimitives += primitives > mesh->m_StatisticSubtract ? primitives - mesh->m_StatisticSubtract : 0;
    return 0;
}

}  // namespace

// Returns a number of primitives, not bytes, despite the name. The shared sum is reset before the
// walk, so calls must not overlap, and a total beyond 32 bits is returned as 0xFFFFFFFF.
uint32_t KWGeoEntity::GetTotalMemory(KWGeoBaseEntity* root)
{
    if (!root) return 0;
    s_TotalPrimitives = 0;
    root->Walk(&AddMeshPrimitives, nullptr);
    return s_TotalPrimitives > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(s_TotalPrimitives);
}

// The mask tells whether the kind is present, so the scan has no end test and would run on past
// the table if the entry were missing; CheckMesh proves that it is there.
void* KWGeoEntity::FindBlock(int kind)
{
    const uint8_t* self = reinterpret_cast<const uint8_t*>(this);
    uint16_t mask;
    std::memcpy(&mask, self + kBlockMaskField, 2);
    // The 16-bit mask is widened before the shift, so kinds 16 to 31 find a clear bit and give
    // null.
    if (!(uint32_t(mask) >> (uint32_t(kind) % 32u) & 1u)) return nullptr;
    for (uint8_t* entry = reinterpret_cast<uint8_t*>(this) + kBlockTableField;; entry += 4) {
        const uint32_t e = ReadU32(entry);
        // The low byte of an entry is its kind and the rest a signed offset from the entry itself:
        // 0x00004001 is kind 1, with its block 0x40 bytes further on.
        if (int(e & 0xFF) == kind) return SelfRelative<void>(entry, int32_t(e) >> 8);
    }
}

namespace {

// The array a self-relative field names lies inside the extent with `bytes` bytes
// (an absent array passes only when it holds nothing).
bool ArrayInside(const KWDataExtent& extent, const int32_t* field, uint64_t bytes, const char* what,
                 uintptr_t align = 4)
{
    // The offset itself is not looked at in this case, so code that reads the array must test the
    // count before following it.
    if (bytes == 0) return true;  // nothing of it is read
    if (!*field) {
        KWGeoLinkFailed("a mesh entity has %s but no array for them", what);
        return false;
    }
    const uint8_t* at = SelfRelative<const uint8_t>(field, *field);
    if (!extent.Contains(at, bytes)) {
        KWGeoLinkFailed("a mesh entity's %s lie outside its part", what);
        return false;
    }
    // The arrays are read as their element types.
    if (reinterpret_cast<uintptr_t>(at) % align) {
        KWGeoLinkFailed("a mesh entity's %s are misaligned", what);
        return false;
    }
    return true;
}

bool Aligned4(const void* p, const char* what)
{
    if (reinterpret_cast<uintptr_t>(p) % 4 == 0) return true;
    KWGeoLinkFailed("a mesh entity's %s is misaligned", what);
    return false;
}

// A count-prefixed table of self-relative offsets (blocks 4 and 5): the count, its
// entries and each named array of `count` x `stride`-byte elements inside the extent.
bool CountedBlockInside(const KWDataExtent& extent, const uint8_t* block, uint32_t vertices, uint32_t stride,
                        bool firstUnused, const char* what)
{
    if (!extent.Contains(block, 4)) {
        KWGeoLinkFailed("a mesh entity's %s block lies outside its part", what);
        return false;
    }
    if (!Aligned4(block, what)) return false;
    const uint32_t count = ReadU32(block);
    // The count is widened to 64 bits before it is multiplied: 0x40000000 entries need 0x100000000
    // bytes, which 32 bits would turn into 0 and let through.
    if (!extent.Contains(block + 4, uint64_t(count) * 4)) {
        KWGeoLinkFailed("a mesh entity's %s table of %u entries lies outside its part", what, count);
        return false;
    }
    // With `firstUnused` set, entry 0 is left unchecked, so nothing may follow its offset.
    for (uint32_t i = firstUnused ? 1 : 0; i < count; ++i) {
        const auto* field = reinterpret_cast<const int32_t*>(block + 4 + 4 * size_t(i));
        const int32_t rel = int32_t(ReadU32(field));
        // An offset of 0 marks an absent set and is accepted, so readers have to test for it.
        if (!rel) continue;
        const uint8_t* set = SelfRelative<const uint8_t>(field, rel);
        if (vertices && !extent.Contains(set, uint64_t(vertices) * stride)) {
            KWGeoLinkFailed("a mesh entity's %s %u lies outside its part", what, i);
            return false;
        }
        if (!Aligned4(set, what)) return false;
    }
    return true;
}

}  // namespace

// Proves the layout that the mesh's other methods rely on. The order matters: the mesh's own bytes
// come first, then the arrays, and only then the contents of those arrays and blocks, so that each
// value is read after its bytes were found inside the extent.
bool KWGeoEntity::CheckMesh(const KWDataExtent& extent, const KWGeoFileHeader* image)
{
    if (!extent.Contains(this, sizeof(KWGeoEntity))) {
        KWGeoLinkFailed("a mesh entity lies outside its part");
        return false;
    }
    if (m_TextureList) {
        const uint16_t* list = SelfRelative<const uint16_t>(&m_TextureList, m_TextureList);
        if (reinterpret_cast<uintptr_t>(list) % 2) {
            KWGeoLinkFailed("a mesh entity's texture list is misaligned");
            return false;
        }
        // The first 16-bit word is the length of the list, so its two bytes are proved before it
        // is read. A list of 3 textures needs 2 + 3 * 2 = 8 bytes.
        if (!extent.Contains(list, 2) || !extent.Contains(list, 2 + uint64_t(list[0]) * 2)) {
            KWGeoLinkFailed("a mesh entity's texture list lies outside its part");
            return false;
        }
    }
    // Vertex colours may be left out, so they are checked only when their offset is set. The other
    // arrays may be missing only when their count is 0.
    if (!ArrayInside(extent, &m_FaceGroups, uint64_t(m_FaceGroupCount) * sizeof(KWGeoFaceGroup), "face groups") ||
        !ArrayInside(extent, &m_VerticesOffset, uint64_t(m_VertexCount) * kVertexSize, "vertices") ||
        (m_VertexColours && !ArrayInside(extent, &m_VertexColours, uint64_t(m_VertexCount) * 4, "vertex colours")) ||
        !ArrayInside(extent, &m_Indices, uint64_t(m_IndexCount) * 2, "indices", 2))
        return false;
    // The strips follow each other in the index list.
    const KWGeoFaceGroup* groups = FaceGroups();
    uint64_t used = 0;
    const uint32_t textures = TextureListCount();
    for (uint32_t g = 0; g < m_FaceGroupCount; ++g) {
        if (groups[g].m_PrimitiveCount < 0) {
            KWGeoLinkFailed("a mesh entity's face group %u has %d primitives", g, groups[g].m_PrimitiveCount);
            return false;
        }
        // A strip of n triangles takes n + 2 indices, so groups of 4 and 6 primitives use 6 + 8 =
        // 14. The 64-bit sum keeps large counts from wrapping to a small one.
        used += uint64_t(groups[g].m_PrimitiveCount) + 2;
        const int32_t m = groups[g].m_Material;
        // A material indexes the mesh's own texture list or the textures of the file, as the flag
        // says. With neither the flag nor an image the limit is 0, and every material is refused.
        const uint32_t limit = (Flags() & kFlagTextureList) ? textures : (image ? image->m_TextureCount : 0);
        if (m < 0 || uint32_t(m) >= limit) {
            KWGeoLinkFailed("a mesh entity's face group %u names material %d of %u", g, m, limit);
            return false;
        }
    }
    if (used > m_IndexCount) {
        KWGeoLinkFailed("a mesh entity's strips need %llu indices of %u", static_cast<unsigned long long>(used),
                        m_IndexCount);
        return false;
    }
    const uint16_t* indices = Indices();
    // Covers the whole index array, including indices beyond those the strips use, which the test
    // above allows.
    for (uint32_t i = 0; i < m_IndexCount; ++i) {
        if (indices[i] >= m_VertexCount) {
            KWGeoLinkFailed("a mesh entity's index %u names vertex %u of %u", i, indices[i], m_VertexCount);
            return false;
        }
    }
    // Every block kind the mask names is found by the table scan inside the part.
    for (int kind = 0; kind < 16; ++kind) {
        if (!(m_BlockMask >> kind & 1u)) continue;
        const uint8_t* entry = reinterpret_cast<const uint8_t*>(m_BlockTable);
        for (;; entry += 4) {
            if (!extent.Contains(entry, 4)) {
                KWGeoLinkFailed("a mesh entity's block table has no block of kind %d inside its part", kind);
                return false;
            }
            if (int(ReadU32(entry) & 0xFF) == kind) break;
        }
        // Only the first four bytes of a block are proved here; what lies behind them depends on
        // the kind and is checked separately.
        if (!extent.Contains(SelfRelative<const uint8_t>(entry, int32_t(ReadU32(entry)) >> 8), 4)) {
            KWGeoLinkFailed("a mesh entity's block of kind %d lies outside its part", kind);
            return false;
        }
    }
    // Block 1: one self-relative offset per face group to the u32 bound of its strip
    // start positions (0: no bound).
    if (const auto* strips = static_cast<const uint8_t*>(FindBlock(kBlockStripList))) {
        if (!extent.Contains(strips, uint64_t(m_FaceGroupCount) * 4)) {
            KWGeoLinkFailed("a mesh entity's strip bounds lie outside its part");
            return false;
        }
        for (uint32_t g = 0; g < m_FaceGroupCount; ++g) {
            const int32_t rel = int32_t(ReadU32(strips + 4 * size_t(g)));
            if (rel && !extent.Contains(SelfRelative<const uint8_t>(strips + 4 * size_t(g), rel), 4)) {
                KWGeoLinkFailed("a mesh entity's strip bound of group %u lies outside its part", g);
                return false;
            }
        }
    }
    // The number of targets is kept in the mesh and not in the block, so a count without a block
    // is refused. Each target holds 16 bytes per vertex, which makes 1600 bytes for 100 vertices.
    if (m_MorphCount) {
        const auto* morphs = static_cast<const uint8_t*>(FindBlock(kBlockMorphTargets));
        if (!morphs) {
            KWGeoLinkFailed("a mesh entity has %u morph targets but no morph block", m_MorphCount);
            return false;
        }
        if (!extent.Contains(morphs, uint64_t(m_MorphCount) * 4)) {
            KWGeoLinkFailed("a mesh entity's morph table lies outside its part");
            return false;
        }
        if (!Aligned4(morphs, "morph table")) return false;
        for (uint32_t t = 0; t < m_MorphCount; ++t) {
            const auto* field = reinterpret_cast<const int32_t*>(morphs + 4 * size_t(t));
            const int32_t rel = int32_t(ReadU32(field));
            if (!rel) continue;
            const uint8_t* target = SelfRelative<const uint8_t>(field, rel);
            if (m_VertexCount && !extent.Contains(target, uint64_t(m_VertexCount) * 16)) {
                KWGeoLinkFailed("a mesh entity's morph target %u lies outside its part", t);
                return false;
            }
            if (!Aligned4(target, "morph target")) return false;
        }
    }
    // Deformer sets hold 16 bytes per vertex and are checked from entry 0. Colour sets hold 4
    // bytes per vertex, and their entry 0 is passed over.
    if (const auto* deformers = static_cast<const uint8_t*>(FindBlock(kBlockDeformerSets)))
        if (!CountedBlockInside(extent, deformers, m_VertexCount, 16, false, "deformer set")) return false;
    if (const auto* colours = static_cast<const uint8_t*>(FindBlock(kBlockColourSets)))
        if (!CountedBlockInside(extent, colours, m_VertexCount, 4, true, "colour set")) return false;
    return true;
}

// Checks the optional fluid block and the vertex numbers stored in it. It proves its own
// preconditions, including the table scan, and so does not depend on CheckMesh having run first.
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
    // Each test covers what the next one reads: the block's fixed fields before its offsets, and
    // the first two bytes of the pairs before the pair count. Three pairs take 2 + 3 * 4 = 14
    // bytes.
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
    // Cells and pairs hold indices into the vertex array, so a value equal to the count is already
    // out of range: with 100 vertices the last valid index is 99.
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

// ----- KWGeoFace -----

namespace {

// Faces carry their 32-byte polygon vertices from byte 16.
void FaceLink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    auto* face = reinterpret_cast<KWGeoFace*>(self);
    const KWDataExtent extent = GetGeoLinkObjectExtent();
    // The installer has proved only the 16 bytes of the class's instance size, so the vertices
    // behind them are checked here. Four vertices take 128 bytes, from byte 16 to byte 144.
    if (!extent.Contains(face->Vertices(), size_t(face->m_VertexCount) * KWGeoFace::kVertexSize))
        KWGeoLinkFailed("a face's %u vertices lie outside its part", face->m_VertexCount);
}

// Draws into the current view, or does nothing without one. Depth and texture are state of the
// view, so they are set before the polygon is added. The texture index belongs to the current
// image, so the face's own image must have been made current beforehand.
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

// Linking a face only checks it and acquires nothing, so the empty base body is enough for its
// unlink.
const KWGeoCommonOps KWGeoFace::s_Ops = {&FaceLink, &KWGeoCommonObject::BaseUnlink, &FaceDraw,
                                         &KWGeoCommonObject::EmptyData};
const KWClassRecord KWGeoFace::s_Class = {&KWGeoCommonObject::s_Class, "KWGeoFace", 16, nullptr, &KWGeoFace::s_Ops};

bool KWGeoFace::Install(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_Class); }
