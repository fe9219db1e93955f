#pragma once
// Geometry entities: the in-place objects of geometry files that are drawn or
// collided with. KWGeoBaseEntity (class code 0x600) is the common part and the
// interface: sixteen operations, the first five the common object operations,
// dispatched through the class record's operation table (KWGeoEntityOps).
//
// Common layout (84 bytes, a file format):
//   0  class code (class handle after installation)   48 bounding sphere {x, y, z, r}
//   4  flags (0x20: no frustum tests below)           64 optional parts word (part 6:
//   8  (kinds)                                           collision mesh)
//  12  emission weight (float)                        68 (kinds; 68 is the face-tree
//  16  bounding box (KWBox); the data operation          word of meshes)
//      returns its address                            76 run-time: holding file
//                                                     80 run-time: leaf count (u16)
//                                                     82 run-time: leaf index (u16)
//
// Per-leaf records: operations that take records get a base of draw instances
// (PCEntityCache), one per leaf of the top entity, as the entity's owner keeps them in
// a PCEntityCacheArray; each leaf gets its own by its leaf index (null stays null).
//
// Also here: the mesh entity KWGeoEntity (0x601, drawn by the render code),
// KWGeoInstanceEntity (0x606), and the two non-entity objects KWGeoParticle (0x700)
// and KWGeoFace (0x800).
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/world/KWGeoCommonObject.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Platform/Address32.h"

class KWGeoFile;
struct KWGeoEntityRenderData;
struct KWDrawRecord;
class KWTextureSwapList;
struct KWRenderState;
struct PCDeviceVertexBuffer;
class KWTexture;
class KWCollisionList;
class KWEntityInstanceList;
struct KWEntityInstance;
struct KWRayQuery;
struct KWShadowCastQuery;
struct KWGeoBaseEntity;

using KWEntityWalkFn = uint32_t (*)(KWGeoBaseEntity* entity, void* user);

// The entity operations after the common ones, in slot order.
struct KWGeoEntityOps {
    KWGeoCommonOps m_Common;  // Link, Unlink, Draw(records, flags), GetData
    void* (*GetVertexBuffer)(KWGeoBaseEntity* self, uint32_t a, uint32_t b);
    void (*ReleaseVertexBuffer)(KWGeoBaseEntity* self, uint32_t a);
    void (*QueueDeferred)(KWGeoBaseEntity* self, void* record, uint32_t flags);
    uint32_t (*Walk)(KWGeoBaseEntity* self, KWEntityWalkFn callback, void* user);
    uint32_t (*DoRayCast)(KWGeoBaseEntity* self, KWRayQuery* query, void* records, uint32_t flags);
    uint32_t (*DoShadowCast)(KWGeoBaseEntity* self, KWShadowCastQuery* query);
    bool (*GatherCollisionCandidates)(KWGeoBaseEntity* self, KWCollisionList* list, void* record, uint32_t flags,
                                      uint32_t extra);
    bool (*GatherCollisionCandidates2)(KWGeoBaseEntity* self, KWCollisionList* list, void* record, uint32_t flags,
                                       uint32_t extra);
    uint32_t (*GetSurfaceCount)(KWGeoBaseEntity* self);
    void (*GatherInstances)(KWGeoBaseEntity* self, KWEntityInstanceList* list, void* value);
    uint32_t (*AssignIndex)(KWGeoBaseEntity* self, uint32_t* counter);
};

struct KWGeoBaseEntity {
    KWGeoCommonObject m_Base;
    uint32_t m_Flags;
    uint32_t m_Kind8;
    float m_EmissionWeight;
    KWBox m_Box;
    float m_Sphere[4];
    uint32_t m_OptionalParts;
    uint32_t m_Kind68[2];
    uint32_t m_File;
    uint16_t m_LeafCount;
    uint16_t m_LeafIndex;

    static constexpr int32_t kClassCode = 0x600;
    static constexpr uint32_t kSize = 84;
    static constexpr uint32_t kLeafRecordSize = sizeof(PCEntityCache);
    static constexpr uint32_t kFlagNoFrustumTests = 0x20;
    static constexpr int kCollisionMeshPart = 6;
    static const KWClassRecord s_Class;
    static const KWGeoEntityOps s_Ops;

    const KWClassRecord* GetClass() const { return m_Base.GetClass(); }
    bool IsKindOf(const KWClassRecord* record) const { return m_Base.IsKindOf(record); }
    const KWGeoEntityOps& Ops() const { return *static_cast<const KWGeoEntityOps*>(GetClass()->m_Ops); }
    KWGeoFile* File() const { return Platform::FromAddr32<KWGeoFile>(m_File); }

    // ----- Dispatching operations -----
    void Link(KWGeoFileHeader* h, KWGeoTableEntry* e) { m_Base.Link(h, e); }
    void Unlink(KWGeoFileHeader* h, KWGeoTableEntry* e) { m_Base.Unlink(h, e); }
    void Draw(void* records, uint32_t flags) { m_Base.Draw(records, flags); }
    void* GetData() { return m_Base.GetData(); }
    void* GetVertexBuffer(uint32_t a, uint32_t b) { return Ops().GetVertexBuffer(this, a, b); }
    void ReleaseVertexBuffer(uint32_t a) { Ops().ReleaseVertexBuffer(this, a); }
    void QueueDeferred(void* record, uint32_t flags) { Ops().QueueDeferred(this, record, flags); }
    uint32_t Walk(KWEntityWalkFn callback, void* user) { return Ops().Walk(this, callback, user); }
    uint32_t DoRayCast(KWRayQuery* q, void* records, uint32_t flags) { return Ops().DoRayCast(this, q, records, flags); }
    uint32_t DoShadowCast(KWShadowCastQuery* q) { return Ops().DoShadowCast(this, q); }
    bool GatherCollisionCandidates(KWCollisionList* l, void* record, uint32_t flags, uint32_t extra)
    {
        return Ops().GatherCollisionCandidates(this, l, record, flags, extra);
    }
    bool GatherCollisionCandidates2(KWCollisionList* l, void* record, uint32_t flags, uint32_t extra)
    {
        return Ops().GatherCollisionCandidates2(this, l, record, flags, extra);
    }
    uint32_t GetSurfaceCount() { return Ops().GetSurfaceCount(this); }
    void GatherInstances(KWEntityInstanceList* list, void* value) { Ops().GatherInstances(this, list, value); }
    uint32_t AssignIndex(uint32_t* counter) { return Ops().AssignIndex(this, counter); }

    // ----- Non-virtual operations -----
    // counter = 0; AssignIndex(counter); the result becomes the leaf count.
    uint32_t CountLeafEntities();
    // The record of this leaf in a base of per-leaf records (null for a null base).
    void* LeafRecord(void* records) const
    {
        return records ? static_cast<uint8_t*>(records) + size_t(m_LeafIndex) * kLeafRecordSize : nullptr;
    }
    // Optional part n, or null (read through the checked optional-part lookup over
    // the entity's own part of the image; valid after linking).
    void* FindOptionalPart(int n);

    // ----- Base bodies (kinds reuse them in their tables) -----
    static void BaseLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e);
    static void BaseUnlink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e);
    // Unlinks the linked optional parts below `count` (a link that fails undoes its parts).
    static void UnlinkParts(KWGeoBaseEntity* entity, KWGeoFileHeader* h, KWGeoTableEntry* e, int count);
    static void* BaseGetData(KWGeoCommonObject* self);
    static void* BaseGetVertexBuffer(KWGeoBaseEntity* self, uint32_t a, uint32_t b);
    static void BaseReleaseVertexBuffer(KWGeoBaseEntity* self, uint32_t a);
    static void BaseQueueDeferred(KWGeoBaseEntity* self, void* record, uint32_t flags);
    static uint32_t BaseWalk(KWGeoBaseEntity* self, KWEntityWalkFn callback, void* user);
    static uint32_t BaseDoRayCast(KWGeoBaseEntity* self, KWRayQuery* q, void* records, uint32_t flags);
    static uint32_t BaseDoShadowCast(KWGeoBaseEntity* self, KWShadowCastQuery* q);
    static bool BaseGatherCollisionCandidates(KWGeoBaseEntity* self, KWCollisionList* l, void* record,
                                              uint32_t flags, uint32_t extra);
    static uint32_t BaseGetSurfaceCount(KWGeoBaseEntity* self);
    static void BaseGatherInstances(KWGeoBaseEntity* self, KWEntityInstanceList* list, void* value);
    static uint32_t BaseAssignIndex(KWGeoBaseEntity* self, uint32_t* counter);
    // The base table with other common operations: the table of a kind that changes
    // only link, unlink, draw or data (a constant expression, so tables stay constant).
    static constexpr KWGeoEntityOps BaseOpsWith(KWGeoCommonOps common)
    {
        return {common,
                &BaseGetVertexBuffer,
                &BaseReleaseVertexBuffer,
                &BaseQueueDeferred,
                &BaseWalk,
                &BaseDoRayCast,
                &BaseDoShadowCast,
                &BaseGatherCollisionCandidates,
                &BaseGatherCollisionCandidates,
                &BaseGetSurfaceCount,
                &BaseGatherInstances,
                &BaseAssignIndex};
    }

    // The sphere and box pre-tests of the candidate operations against the list's
    // query sphere under its current matrix.
    bool PassesCandidateTests(const KWCollisionList* l) const;
    // Appends a candidate when the list has room.
    bool AppendCandidate(KWCollisionList* l, void* record, uint32_t extra);

    // Checks the common part inside `extent` (the optional parts that Link installs
    // must lie inside it); reports through KWGeoLinkFailed. Used by every kind's Link.
    bool CheckCommonPart(const KWDataExtent& extent);

    static bool Install(void* object, uint32_t space, int32_t registryIndex);
};
static_assert(sizeof(KWGeoBaseEntity) == 84);

// One face group of a mesh (16 bytes): a triangle strip of primitive count + 2
// indices that follows the previous group's in the index list.
struct KWGeoFaceGroup {
    int32_t m_PrimitiveCount;
    int16_t m_Material;   // texture-list entry (entity flag 0x1) or image texture number
    uint8_t m_Unused6[6];
    uint8_t m_Flags;      // 0x10 hidden, 0x04/0x08 alpha blending, 0x40 two-sided
    uint8_t m_Flags2;     // 0x04 the view's reflection stage is off for this group
    uint8_t m_BlendMode;
    uint8_t m_FadeSet;    // 0-7

    static constexpr uint8_t kHidden = 0x10;
    static constexpr uint8_t kBlendA = 0x04;
    static constexpr uint8_t kBlendB = 0x08;
    static constexpr uint8_t kTwoSided = 0x40;
    static constexpr uint8_t kNoReflection = 0x04;  // in m_Flags2
};
static_assert(sizeof(KWGeoFaceGroup) == 16);

// The mesh entity (0x601). From byte 84 its own fields; offset fields hold a byte
// offset relative to the field itself (0 = absent):
//   84 texture list {u16 count, u16 texture numbers}   116 face-group count
//   88 face groups (KWGeoFaceGroup)                     120 vertex count
//   92 vertices, 32 bytes {position, normal, u, v}      124 count the triangle statistic
//   96 vertex colours, 4 bytes (colour set 0)               subtracts from the primitives
//  100 strip flags, u16 per index (bit 15: no           128 index count
//      triangle starts here)                            132 morph-target count
//  104 faces block (ray, shadow and collision faces:    136 u16 optional-block mask
//      u16 ray group count, u16 plane/shadow group      140 run-time render data
//      count, i32 face count, then groups {u16, u16         (32-bit address)
//      face count, faces of 10 bytes {u16 v0, v1, v2,   144 optional-block table, u32
//      u16 face flags, u16}})                               entries, inline from here on
//  108 indices, u16, triangle-strip order
//  112 run-time face-plane cache (32-bit address)
// Bytes 8-11 of the common part are the sort bias (i16 at 8) and blend mode (u8 at 10).
struct KWGeoEntity {
    KWGeoBaseEntity m_Entity;
    int32_t m_TextureList;
    int32_t m_FaceGroups;
    int32_t m_VerticesOffset;
    int32_t m_VertexColours;
    int32_t m_StripFlags;
    int32_t m_FacesBlock;
    int32_t m_Indices;
    uint32_t m_PlaneCache;
    uint32_t m_FaceGroupCount;
    uint32_t m_VertexCount;
    uint32_t m_StatisticSubtract;
    uint32_t m_IndexCount;
    uint32_t m_MorphCount;
    uint16_t m_BlockMask;
    uint16_t m_Unused138;
    uint32_t m_RenderData;
    uint32_t m_BlockTable[1];

    static constexpr int32_t kClassCode = 0x601;
    static const KWClassRecord s_Class;
    static const KWGeoEntityOps s_Ops;
    static bool Install(void* object, uint32_t space, int32_t registryIndex);

    // ----- Surface points (KWGeoEntityCasts.cpp) -----
    // Writes `count` random points of the mesh under the record's world matrix, each
    // followed by its normal (w 0) with flags bit 1. Flags bit 0 with entity flag 0x40
    // and block 1 present: points on strip triangles (group g at random, a start
    // position below block 1's bound for g and the index count - 2, skipping positions
    // the strip flags mark, random barycentric weights); otherwise on random vertices.
    // The vertices are the record's draw instance's CPU copy when it keeps one.
    // Returns the vectors written (count, or 2 x count); 0 without vertices.
    uint32_t EmitSurfacePoints(const KWEntityInstance* record, KWVector* output, uint32_t count, uint32_t flags);
    // Block 1's bound of the strip start positions of face group g (0 when absent).
    uint32_t StripBound(uint32_t group);

    // ----- Fields (read in place; the fluid surface writes the vertices of a
    // deformable mesh) -----
    static constexpr uint32_t kVerticesField = 92;
    static constexpr uint32_t kVertexCountField = 120;
    static constexpr uint32_t kBlockMaskField = 136;  // u16: bit (kind mod 32) marks a block
    static constexpr uint32_t kBlockTableField = 144; // u32 entries {kind in the low byte, offset >> 8}
    static constexpr uint32_t kVertexSize = 32;
    static constexpr uint32_t kFlagDeformable = 0x08; // the vertex buffer may be locked and written
    static constexpr uint32_t kFlagTextureList = 0x01; // materials name texture-list entries
    static constexpr uint32_t kFlagTriangleSampling = 0x40; // surface points may fall inside triangles
    static constexpr int kBlockStripList = 1;
    static constexpr int kBlockMorphTargets = 2;
    static constexpr int kBlockDeformerSets = 4;
    static constexpr int kBlockColourSets = 5;

    uint32_t Flags() const { return m_Entity.m_Flags; }
    int16_t SortBias() const { return int16_t(m_Entity.m_Kind8 & 0xFFFF); }
    uint8_t BlendMode() const { return uint8_t(m_Entity.m_Kind8 >> 16); }
    uint32_t VertexCount() const { return m_VertexCount; }
    uint32_t IndexCount() const { return m_IndexCount; }
    uint32_t FaceGroupCount() const { return m_FaceGroupCount; }
    // The arrays; null when absent.
    uint8_t* Vertices() { return At<uint8_t>(&m_VerticesOffset); }
    const uint16_t* TextureList() { return At<const uint16_t>(&m_TextureList); }
    uint32_t TextureListCount() { const uint16_t* t = TextureList(); return t ? t[0] : 0; }
    KWGeoFaceGroup* FaceGroups() { return At<KWGeoFaceGroup>(&m_FaceGroups); }
    const uint8_t* VertexColours() { return At<const uint8_t>(&m_VertexColours); }
    const uint16_t* StripFlags() { return At<const uint16_t>(&m_StripFlags); }
    uint8_t* FacesBlock() { return At<uint8_t>(&m_FacesBlock); }
    const uint16_t* Indices() { return At<const uint16_t>(&m_Indices); }
    // The sum of the face groups' primitive counts (the entity's surface count).
    uint32_t GetPrimitiveCount();
    // The developer statistic of an entity tree: over every mesh the walk reaches, its
    // primitive count less the count at byte 124.
    static uint32_t GetTotalMemory(KWGeoBaseEntity* root);
    // The optional block of a kind, or null: null unless the mask has bit (kind mod 32);
    // else the first table entry whose low byte is the kind names it, relative to the
    // entry (upper 24 bits, signed).
    void* FindBlock(int kind);
    // The link check of the mesh's own fields: the texture list, face groups, vertices,
    // vertex colours and indices inside the part at their counts; the strips within the
    // index count, indices below the vertex count, materials inside the texture list
    // (flag 0x1) or the image's texture table; every block kind of the mask found inside
    // the part; morph targets (block 2, needed when the morph count is above 0),
    // deformer sets (4) and colour sets (5) inside the part. Reports through
    // KWGeoLinkFailed.
    bool CheckMesh(const KWDataExtent& extent, const KWGeoFileHeader* image);
    // The link check of the fluid block (kind 3) when the mask names one: the table scan
    // ends inside the part, the block and its tables lie inside, and every cell's vertex
    // and both vertices of every duplicate pair are below the vertex count, whose
    // vertices lie inside too. Reports through KWGeoLinkFailed.
    bool CheckFluidBlock(const KWDataExtent& extent);

    // ----- Casts over the faces block (KWGeoEntityCasts.cpp) -----
    // The faces block: +0 u16 groups the ray cast walks, +2 u16 groups the plane cache
    // and the shadow cast walk, +4 i32 total face count, then the groups {u16, u16 face
    // count, faces of 10 bytes {vertex 0, 1, 2, flags, u16}}.
    // The cast data of four consecutive faces, component-major so that one SSE register
    // holds one component of all four: the planes {n, d}; for the faces the ray cast
    // walks, the corners v0-v2 and each edge's outward test vector (edge 0 runs v2 -> v0,
    // edge 1 v0 -> v1, edge 2 v1 -> v2; the vector is cross(edge, n), computed as the
    // cast's inside test computes it) and the material words.
    struct FaceCastQuad {
        float m_Plane[4][4];          // [x, y, z, d][face]
        float m_Corner[3][3][4];      // [corner][x, y, z][face]
        float m_EdgeNormal[3][3][4];  // [edge][x, y, z][face]
        uint32_t m_Material[4];
    };
    // The face-plane cache: this header, then one quad per four planes.
    struct FacePlaneCache {
        uint32_t m_Capacity;   // planes held (PlaneCapacity)
        uint32_t m_CastFaces;  // faces with corners and edge vectors: the ray groups' faces,
                               // at most the capacity; 0 when the entity has no vertices
        uint32_t m_Reserved[2];
        const FaceCastQuad* Quads() const { return reinterpret_cast<const FaceCastQuad*>(this + 1); }
        FaceCastQuad* Quads() { return reinterpret_cast<FaceCastQuad*>(this + 1); }
        KWVector Plane(uint32_t face) const
        {
            const FaceCastQuad& q = Quads()[face >> 2];
            const uint32_t l = face & 3;
            return {q.m_Plane[0][l], q.m_Plane[1][l], q.m_Plane[2][l], q.m_Plane[3][l]};
        }
    };
    // The face-plane cache, cached in an expiring block (re-tagged on each use): the
    // planes {n, d}, one per face in face order, from the vertices the instance lends
    // (else the entity's own), and the ray cast's per-face data from the entity's own
    // vertices. Null when there are no faces or no memory.
    const FacePlaneCache* GetFacePlanes(void* instance);
    // Planes the cache holds: the faces of the +2 groups, at least the total and 1.
    uint32_t PlaneCapacity();
    uint32_t RayCast(KWRayQuery* query, void* instance, uint32_t flags);
    uint32_t ShadowCast(KWShadowCastQuery* query);
    // The link check of the faces block (both group counts) and the strip flags.
    bool CheckFacesBlock(const KWDataExtent& extent);
    void FreePlaneCache();

    // ----- Device buffers (KWGeoEntityBuffers.cpp) -----
    // The render data made at link (null before and after).
    KWGeoEntityRenderData* RenderData() const;
    // Allocates the render data and adds it to the global list; frees it again.
    bool AllocRenderData();
    void FreeRenderData();
    // The index buffer: index count x 2 bytes, filled from the indices. A failed lock
    // releases it (the next draw tries again).
    void CreateIndexBuffer(PCEntityCache* instance);
    // The static vertex buffer (pooled block or own buffer) filled from the instance's
    // lent CPU copy or the entity's vertices, then the colour sets and the morph or
    // deformer buffers.
    void CreateVertexData(PCEntityCache* instance, KWGeoFileHeader* image);
    void CreateColourSets();
    void CreateMorphTargets();
    void CreateDeformerSets();
    // Entry i of a count-prefixed table of self-relative offsets (blocks 4 and 5), or
    // null when its word is 0.
    static const uint8_t* TableEntry(const void* block, uint32_t i);
    // The instance's CPU vertex copy, made from the entity's vertices on first use;
    // marks it in use, lent and stamped with the frame. Without an instance the entity's
    // own vertices. Null when memory runs out.
    uint8_t* LendVertexBuffer(PCEntityCache* instance);
    void GiveBackVertexBuffer(PCEntityCache* instance);
    // The morph or deformer buffer array holds buffers.
    uint32_t DeformerSetCount() const;

    // ----- Skinning (KWGeoEntitySkin.cpp) -----
    // Under a skeleton (instance flag 0x4), makes the skin weight streams of the
    // current skin context's model when the entity has none: one per sub-entity of the
    // model, by its running number (per-entity buffers, or one pooled buffer and a table
    // of offsets when the display pools vertex buffers).
    void CreateSkinStreams(PCEntityCache* instance, KWGeoFileHeader* image);
    // The record's morph and skin streams and their constants (c32, c36, c50, the bone
    // palette from c51), or its deformer sets.
    void BindDeformStreams(struct KWDrawRecord* record);
    void BindSkinStreams(struct KWDrawRecord* record);
    void BindSkinStreamsPooled(struct KWDrawRecord* record);
    // Adds the skin features of the current skin context (AN, and DE for an active
    // morph); false without a skeleton (the deformer sets decide then).
    bool AddSkinFeatures(int32_t* features);
    // The morph set of the current skin context's part (-1 when none).
    static int32_t CurrentSkinMorphSet();
    // The skin weight streams exist.
    bool HasSkinStreams() const;
    // The entity's vertices with the morph set applied (vertex count x 32 bytes of
    // scratch, valid until the next call); marks the instance's copy in use. Null when
    // memory runs out.
    const uint8_t* BlendMorphTargetsCpu(const struct KWSkinMorphSet* set, class KWItemRender_SkinAnim* renderer,
                                        PCEntityCache* instance);
    // Skins the entity on the CPU into the instance's vertex copy (positions and
    // normals) with the context's bones.
    void SkinVerticesCpu(const struct KWSkinDrawContext& context, PCEntityCache* instance);

    // ----- Queueing for drawing (KWGeoEntityDraw.cpp) -----
    // Culls the entity, makes its device buffers and appends a draw record to a bucket
    // of the current view (flags bit 0: the caller has culled already).
    void Draw(PCEntityCache* instance, uint32_t flags);
    void QueueShaderDraw(PCEntityCache* instance);
    void QueueFixedDraw(PCEntityCache* instance);
    bool FillDrawRecord(struct KWDrawRecord* record, PCEntityCache* instance);
    void GatherRecordLights(struct KWDrawRecord* record, PCEntityCache* instance);
    int32_t ComputeShaderFeatures(PCEntityCache* instance, struct KWDrawRecord* record);

    // ----- Record executors (KWGeoEntityExec.cpp) -----
    // Turn a queued record into device draws, one indexed strip draw a shown face group,
    // and leave the device in the views' resting state (blending off, depth writing on,
    // depth test less-or-equal, fog off, solid fill, alpha reference 0, stage 1 unbound).
    static void DrawRecordShader(KWDrawRecord* record);
    static void DrawRecordShaderShadowStage(KWDrawRecord* record);
    static void DrawRecordFixed(KWDrawRecord* record);
    static void DrawRecordFixedShadowStage(KWDrawRecord* record);
    static void DrawRecordReflection(KWDrawRecord* record);
    static void DrawRecordProjectedReflection(KWDrawRecord* record);
    // Stream 0: the CPU copy through the dynamic ring when the instance uses it, else
    // the static buffer. False when there is no buffer to draw from (a CPU copy that
    // could not be uploaded is not drawn from an unfilled buffer).
    bool BindMeshStream(KWDrawRecord* record);
    // Copies the CPU copy (or the entity's vertices) into the next ring buffer; the
    // slot, or -1 when nothing could be filled (the draw is skipped).
    int32_t UploadCpuVertices(KWDrawRecord* record, PCDeviceVertexBuffer** buffer, uint32_t* offset);
    // Streams 1 and 2: the record's colour sets; true when stream 2 holds a second set.
    bool BindColourSets(const KWGeoFileHeader* image, KWDrawRecord* record);
    // The instance's texture table (block B) for the state's swap list.
    void BuildInstanceTextureTable(const KWGeoFileHeader* image, PCEntityCache* instance, const KWRenderState& state);
    // The texture of material m: the instance's table (flag 0x1) or the image's.
    KWTexture* MaterialTexture(const KWGeoFileHeader* image, PCEntityCache* instance, int32_t material);
    static void BindReflectionStage(const KWMatrix& world);
    // Stage 0 for the screen-distortion and facing-ramp states (special) or plain.
    static void SetSpecialStages(const KWRenderState& state, bool* special, PCEntityCache* instance);
    static void UploadSpecialConstants(KWDrawRecord* record);
    static void UploadRecordLights(KWDrawRecord* record);
    static void SetGroupBlendStates(bool fogOn, KWDrawRecord* record, const KWGeoFaceGroup& group);

    static constexpr uint32_t kFlagDirectionalLights = 0x2, kFlagDepthWriteOn = 0x8, kFlagNoFog = 0x10,
                              kFlagNoCull = 0x20, kFlagHidden = 0x400, kFlagDepthWriteOff = 0x800,
                              kFlagDepthAlways = 0x1000, kFlagNoSkinning = 0x2000, kFlagReflectionStage = 0x4000,
                              kFlagShadowCaster = 0x20000000, kFlagNotReflected = 0x40000000,
                              kFlagTranslucent = 0xC0000000u;

private:
    template <typename T>
    static T* At(const int32_t* field)
    {
        return *field ? SelfRelative<T>(field, *field) : nullptr;
    }
};
static_assert(sizeof(KWGeoEntity) == 148);

// The instance entity: a short textured triangle strip stored inline, drawn once at
// its place or many times as the shared mesh of a quad batch. Its vertices run past the
// nominal end (primitive count + 2 of them, 36 bytes each: position, normal, colour,
// u, v); the link checks they lie inside the part.
struct KWGeoInstanceEntity {
    KWGeoBaseEntity m_Entity;
    uint32_t m_PrimitiveCount;  // strip triangles
    uint32_t m_Texture;         // index into the file's texture table
    uint16_t m_Unused92;
    int16_t m_BlendMode;        // 1 additive, 2 subtractive, else alpha blending
    uint8_t m_Vertices[36];     // the first vertex; the others follow

    static constexpr int32_t kClassCode = 0x606;
    static constexpr uint32_t kVertexSize = 36;
    static const KWClassRecord s_Class;
    static const KWGeoEntityOps s_Ops;
    static bool Install(void* object, uint32_t space, int32_t registryIndex);

    uint32_t VertexCount() const { return m_PrimitiveCount + 2; }
    // Draws every queued instance of a quad batch with its own transform and colour,
    // then empties the batch.
    void DrawBatch(struct KWQuadBatch& batch);
    // An instance record's placement: its own matrix, or scale, then the rotation
    // Rz Ry Rx (row vectors), then the position.
    static KWMatrix InstanceMatrix(const struct KWQuadInstance& record);
};
static_assert(sizeof(KWGeoInstanceEntity) == 132);

// A textured polygon: byte 4 texture hash code, byte 8 vertex count, vertex data from
// byte 16. Its kind operation draws it as a fan into the current view.
struct KWGeoFace {
    KWGeoCommonObject m_Base;
    uint32_t m_Texture;
    uint32_t m_VertexCount;
    uint32_t m_Unused12;
    // The vertex data follows the 16-byte head: m_VertexCount vertices of 32 bytes, the
    // input vertices of the polygon batch.
    static constexpr uint32_t kVertexSize = 32;
    const uint8_t* Vertices() const { return reinterpret_cast<const uint8_t*>(this + 1); }

    static constexpr int32_t kClassCode = 0x800;
    static const KWClassRecord s_Class;
    static const KWGeoCommonOps s_Ops;
    static bool Install(void* object, uint32_t space, int32_t registryIndex);
};
static_assert(sizeof(KWGeoFace) == 16);

// The global list of deferred {entity, per-leaf record} pairs (QueueDeferred).
struct KWDeferredEntity {
    uint32_t m_Entity;  // 32-bit address
    uint32_t m_Record;  // 32-bit address
};
int32_t GetDeferredEntityCount();
const KWDeferredEntity* GetDeferredEntities();
void ClearDeferredEntities();

// Installs and links an embedded object (an optional part or a sub-entity) that lies
// inside the current link extent. False (reported) when it does not fit its class,
// or its first word is no class code.
bool InstallEmbeddedObject(void* object, const KWDataExtent& extent, const char* what);

// The software skinning path's bone palette: entry i holds the matrix of bone-list
// entry i.
extern KWMatrix g_BonePalette[128];
// A bone's palette matrix: the bone's matrix with its fourth row reduced by the bone's
// pivot transformed by it (x, y, z; the fourth component stays).
KWMatrix SkinPaletteMatrix(const KWMatrix& bone, const KWVector& pivot);
// The bone remap of the current skin draw context's skeleton (its current slot's), or
// null.
const uint8_t* CurrentSkinBoneRemap();

// The geometry file whose image is being drawn (for faces' textures).
struct KWGeoFileHeader* GetCurrentGeoImage();
void SetCurrentGeoImage(struct KWGeoFileHeader* header);
