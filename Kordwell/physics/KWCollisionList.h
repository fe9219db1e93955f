#pragma once
// Query records that entities answer (ray, shadow cast, face hit), and the collision
// list with its candidate and contact records.
#include <cstdint>

#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/physics/KWLevelChoice.h"

struct KWGeoBaseEntity;
struct KWGeoEntity;
class KWCollisionShape;
class KWPlacementItem;

class KWGeoFile;
class KWTexture;

// The face a query hit, read in place from the loaded file. Valid while m_pEntity is
// set and the file's load generation still equals m_Generation; after the file is
// unloaded or reloaded every accessor answers as for an empty record.
struct KWFaceHit {
    KWGeoFile* m_pFile = nullptr;
    int32_t m_Generation = 0;
    KWGeoBaseEntity* m_pEntity = nullptr;  // null: an empty record
    void* m_pInstance = nullptr;           // the render instance whose vertices were tested, or null
    const void* m_pGroup = nullptr;        // the face group inside the entity
    const void* m_pFace = nullptr;         // the face record inside the group (10 bytes)

    // Stores the four; with an entity also its file and that file's load generation.
    void Init(KWGeoBaseEntity* entity, void* instance, const void* group, const void* face);
    // Re-reads the file and generation from the entity (when set).
    void Revalidate();
    bool IsValid() const;
    // Null when empty or stale.
    KWGeoBaseEntity* GetEntity() const;
    // The face's 16-bit material word; 0 when empty or stale.
    uint16_t GetMaterial() const;

    // GetColourAt flags.
    static constexpr uint32_t kColourAtTexture = 0x1;  // with kColourAtVertex: times the texture colour
    static constexpr uint32_t kColourAtVertex = 0x2;   // the vertex colour at the point
    // The texture object of the face's group (the group's texture index in the file's
    // texture pool); null when empty, stale or the file's image is gone.
    KWTexture* GetTextureEntry() const;
    // The colour word of the texture entry's record; 0 without an entry.
    uint32_t GetColourWord() const;
    // The colour word's bytes 0-3 (memory order) / 255 as x, y, z, w.
    KWVector GetColour() const;
    // The face's vertex colour at the point (bytes 2, 1, 0 / 128 and byte 3 / 127 of
    // each render vertex's colour, by the point's weights on the triangle); zero when
    // empty, stale or the mesh has no vertex colours.
    KWVector GetVertexColourAt(const KWVector& point) const;
    // Zero when empty or stale; with kColourAtVertex the vertex colour (times the
    // texture colour with kColourAtTexture too); otherwise the texture colour.
    KWVector GetColourAt(const KWVector& point, uint32_t flags) const;
    // The face's three render vertices: positions (x, y, z, 1) and texture coordinates
    // (u, v). False when empty or stale.
    bool GetTriangle(KWVector positions[3], float uvs[3][2]) const;

private:
    // The mesh entity when the record is valid and names a face of one.
    KWGeoEntity* GetMesh() const;
};

struct KWRayQuery {
    KWVector m_LocalOrigin{};     // the start in the frame of the entity being tested
    KWVector m_LocalDirection{};  // the direction in that frame
    KWVector m_Start{};           // world space
    KWVector m_Delta{};           // the direction, world space: end = start + direction
    KWBox m_Bounds{};             // world bounds of the start and the current hit point
    KWBox m_LocalBounds{};        // local bounds of the origin and origin + direction x fraction
    KWVector m_HitPlane{};        // the hit face's plane {n, d} in the hit entity's frame
    float m_HitFraction = 1.0f;   // 1: nothing hit
    KWFaceHit m_FaceHit;
    KWPlacementItem* m_pHitItem = nullptr;  // the animator that reported the hit
    KWLevelChoice m_Levels;
    uint32_t m_IncludeMask = 0;   // 0: every face; else a face's material word must share a bit
    uint32_t m_ExcludeMask = 0;   // a face whose material word shares a bit is skipped
    uint8_t m_HitFlags = 0;       // bit 0: a face was hit
    uint8_t m_StopAtFirstHit = 0;

    // Start, direction, level choice and masks; no hit; then the world bounds. A
    // caller's "mask 2" is Init(start, direction, 0, 0, 0, 2).
    void Init(const KWVector& start, const KWVector& direction, int32_t level, uint32_t levelFlags,
              uint32_t includeMask, uint32_t excludeMask);
    // World bounds: the component-wise box of the start and the hit point.
    void ComputeBounds();
    // Local bounds: the box of the local origin and origin + direction x fraction.
    void ComputeSegmentBounds();
    // Start + direction x fraction (four components).
    KWVector GetHitPoint() const;
    // Records the animator that reported the hit and revalidates the face.
    void SetHitItem(KWPlacementItem* placement);
    bool IsHit() const { return (m_HitFlags & 1) != 0; }
};

// One result slot of a shadow cast query: the face found and its height.
struct KWShadowCastHit {
    KWVector m_Vertices[3];  // the face's corners as stored (w 0)
    float m_Height;          // the face plane's height under the position
    KWFaceHit m_FaceHit;
};

struct KWShadowCastQuery {
    // Result slots.
    enum { kFloor = 0, kPassBelow = 1, kPassAbove = 2, kCeiling = 3 };

    KWVector m_Position{};  // x and z locate the column
    float m_Lower = 0.0f;   // the floor limit, raised to the floor found
    float m_Upper = 0.0f;   // the ceiling limit, lowered to the ceiling found
    KWLevelChoice m_Levels;
    KWShadowCastHit m_Results[4] = {};
    uint8_t m_ResultFlags = 0;  // bit k: slot k holds a face

    // Position, limits and level choice; results 0 and 1 at the floor limit, 2 and 3
    // at the ceiling limit, every result face cleared, no result bits.
    void Init(const KWVector& position, float floorLimit, float ceilingLimit, int32_t level, uint32_t levelFlags);
};

// One collision candidate: an entity near a body's bounding sphere, with the matrix
// it was offered under.
struct KWCollisionCandidate {
    KWMatrix m_Matrix;
    KWGeoBaseEntity* m_pEntity;
    void* m_pRecord;                          // the render instance whose animated vertices replace the entity's, or null
    KWPlacementItem* m_pOfferingPlacement;    // the animator that offered it
    int16_t m_SubIndex;                       // 0 from an entity animator, -1 a map zone mesh, a map object's position
    uint16_t m_MatrixFlags;                   // bit 1: the matrix carries scale (its full inverse is needed)
};

// One contact between a list shape and a face of a candidate.
struct KWContact {
    // ContactFlags.
    static constexpr uint8_t kResponds = 0x01;        // takes part in the response
    static constexpr uint8_t kFloor = 0x02;
    static constexpr uint8_t kCallbackCalled = 0x04;
    static constexpr uint8_t kIgnore = 0x08;          // set by the callback: no push, no status bits
    static constexpr uint8_t kCeiling = 0x10;
    static constexpr uint8_t kOverFace = 0x40;        // a floor whose shape point lies over the face
    // ShapeIndex: the shape in the low 7 bits; bit 7 classified with the reversed normal.
    static constexpr uint8_t kReversedNormal = 0x80;
    static constexpr uint8_t kShapeMask = 0x7F;

    KWVector m_Normal;        // unit face normal, world space, w 0; (1, 0, 0, 0) for a degenerate face
    KWVector m_ShapePoint;    // the shape core's point nearest to the face, world space
    KWVector m_SurfacePoint;  // the face's point nearest to the shape, world space
    const void* m_pGroup;     // the face's group inside the candidate's entity
    KWCollisionCandidate* m_pCandidate;
    float m_Depth;            // radius minus the core's distance to the face (>= 0 when generated)
    uint16_t m_FaceIndex;     // the face's position in its group
    uint8_t m_ShapeIndex;     // the list shape in the low 7 bits; bit 7: classified with the reversed normal
    uint8_t m_ContactFlags;
};

// The work record of one physics step of one body: its collision shapes placed by a
// matrix, a bounding sphere around them, the candidate entities near that sphere and
// the contacts between shapes and candidate faces.
//
// Candidates and contacts live in two static pools shared by every list. Init takes
// them and the destructor gives them back, so a list lives for one step. A copy shares
// its source's pools and capacities and gives nothing back. A list initialised while
// another holds the pools gets capacity 0 for both: it gathers and generates nothing,
// the holder's records stay intact, and a warning names it.
class KWCollisionList {
public:
    static constexpr uint32_t kCandidatePoolSize = 64;
    static constexpr uint32_t kContactPoolSize = 512;
    // QueryFlags bit 1: the filter bit of item collision, and a map's "asks for neighbours".
    static constexpr uint8_t kQueryFlagNeighbours = 0x02;

    KWCollisionList() = default;
    KWCollisionList(const KWCollisionList& other);
    KWCollisionList& operator=(const KWCollisionList&) = delete;
    ~KWCollisionList();

    // Takes the pools (capacities 64 and 512, counts 0), Levels {0, 0}, no shapes, query
    // flags 0. The caller then sets the shapes and Placement.
    void Init();

    bool IsFull() const { return m_Count >= m_Capacity; }
    // Whether the contact pool can take another contact; capacity 0 never wraps.
    bool HasContactRoom() const { return m_ContactCount < m_ContactCapacity; }

    // The sphere around the shapes placed by the matrix: one shape by its kind; several
    // by moving the centre toward the farthest extent for `passes` halving steps,
    // keeping the smallest radius with its own centre.
    void ComputeBoundingSphere(const KWMatrix& matrix, int passes);
    // The largest distance from m_QueryCentre to any point of the shapes placed by the
    // matrix (rounded rectangles are not counted; 0 without shapes), with the vector
    // from the centre to the point that gave it.
    float FarthestExtent(KWVector* direction, const KWMatrix& matrix) const;

    // ----- Contact generation -----
    // The contacts of every gathered candidate, appended to those in the list.
    // Consecutive candidates from one (offering placement, sub-index) share one inverse.
    void CollideMeshes();
    // The contacts of one candidate against the list's shapes (needs CandidateInverse
    // and ListInverse set, as CollideMeshes does).
    void CollideMesh(KWCollisionCandidate* candidate);

    // ----- Classification and response -----
    // Status word bits of the response.
    static constexpr uint16_t kStatusOnFloor = 0x01;
    static constexpr uint16_t kStatusTouchesWall = 0x02;
    // Level flag bits the response reads.
    static constexpr uint32_t kIgnoreWalls = 0x1000;
    static constexpr uint32_t kIgnoreFloors = 0x2000;
    using ContactCallback = void (*)(KWContact* contact, void* userData);

    // Sorts every contact into floor, wall or ceiling, or leaves it unclassified (a
    // contact whose shape lies behind a one-sided face). The parameter is not read.
    void ClassifyContacts(uint32_t unused = 0);
    // Moves *offset out of the classified contacts' faces over `passes` passes, sets
    // status bits (floor, wall) and lets the callback veto single contacts.
    void CollideShape(void* userData, KWVector* offset, uint16_t* status, int passes, ContactCallback callback);

    KWCollisionCandidate* m_Candidates = nullptr;  // the candidate pool
    uint32_t m_Count = 0;                          // candidates gathered
    uint32_t m_Capacity = 0;
    KWVector m_QueryCentre{};                      // the bounding sphere, world space (w 0)
    float m_QueryRadius = 0.0f;
    const KWCollisionShape* m_pShapes = nullptr;   // the body's shapes in its own frame; not owned
    uint32_t m_ShapeCount = 0;
    KWPlacementItem* m_pCurrentPlacement = nullptr;  // stamped into candidates
    int32_t m_CurrentSubIndex = 0;                   // stamped into candidates (low 16 bits)
    KWMatrix m_Matrix = KWMatrix::Identity();        // the current candidate matrix
    KWContact* m_Contacts = nullptr;               // the contact pool
    uint32_t m_ContactCount = 0;
    uint32_t m_ContactCapacity = 0;
    KWMatrix m_CandidateInverse = KWMatrix::Identity();
    KWMatrix m_ListInverse = KWMatrix::Identity();
    KWMatrix m_Placement = KWMatrix::Identity();   // shapes x Placement = world
    KWLevelChoice m_Levels;                        // flag word also: 0x1000 ignore walls, 0x2000 ignore floors
    uint8_t m_QueryFlags = 0;

private:
    bool m_OwnsPools = false;
};
