#pragma once
// Query records that entities answer, and the collision-candidate part of the
// collision list. The least form the geometry entities need until the physics code
// lands.
#include <cstdint>

#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

struct KWGeoBaseEntity;

struct KWFaceHit {
    KWGeoBaseEntity* m_pEntity = nullptr;
    uint32_t m_Face = 0;
};

struct KWRayQuery {
    KWVector m_Start{};
    KWVector m_Delta{};        // end - start
    KWBox m_Bounds{};          // the segment's bounding box
    float m_HitFraction = 1.0f;
    float m_HitPlane[4] = {};
    KWFaceHit m_FaceHit;
    uint32_t m_IncludeMask = 0;
    uint32_t m_ExcludeMask = 0;
    uint8_t m_HitFlags = 0;    // bit 0: a hit
    uint8_t m_StopAtFirstHit = 0;

    // Recomputes the box from the two end points.
    void ComputeBounds();
};

struct KWShadowCastQuery {
    float m_Position[4] = {};  // x and z locate the column
    float m_Lower = 0.0f;
    float m_Upper = 0.0f;
    struct Result {
        float m_Vertices[3][4];
        float m_Height;
        KWFaceHit m_FaceHit;
    } m_Results[4] = {};
    uint8_t m_ResultFlags = 0;
};

// One collision candidate (80 bytes in the physics code's own pools).
struct KWCollisionCandidate {
    KWMatrix m_Matrix;
    KWGeoBaseEntity* m_pEntity;
    void* m_pRecord;
    uint32_t m_Value32;
    uint16_t m_Value16;
    uint16_t m_Extra;
};

// The candidate part of the collision list: a query sphere, the current matrix and
// an array with a capacity.
class KWCollisionList {
public:
    static constexpr uint32_t kMaxCandidates = 64;

    uint32_t m_Capacity = kMaxCandidates;
    KWVector m_QueryCentre{};
    float m_QueryRadius = 0.0f;
    uint32_t m_Count = 0;
    uint32_t m_Value32 = 0;   // copied into each candidate
    uint16_t m_Value16 = 0;   // copied into each candidate
    KWMatrix m_Matrix = KWMatrix::Identity();
    KWCollisionCandidate m_Candidates[kMaxCandidates];

    bool IsFull() const { return m_Count >= m_Capacity || m_Count >= kMaxCandidates; }
};
