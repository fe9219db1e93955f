#pragma once
// KWHeadTracking: turns a chain of head bones toward a target point. Each update the
// look direction turns toward the target by at most a set angle, within pitch and yaw
// limits around the rest direction; the turn from rest to look is shared out over the
// tracked bones. While the spine modifier is active, and for a while after, the head
// returns to rest.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItemRender_SkinAnim;
struct KWSkinBone;

class KWHeadTracking : public KWObject {
public:
    struct TrackedBone {
        float m_Weight;
        uint32_t m_Hash;   // marker hash code (type 0x0e)
        uint32_t m_Index;  // skeleton bone index, resolved on the first update
    };
    static_assert(sizeof(TrackedBone) == 12);
    // Status bits: the limit met (pitch 1 and 2, yaw 4 and 8), the pitch and yaw sides.
    static constexpr uint32_t kStatusBits = 0x3f;

    KWHeadTracking();
    // Frees the tracked-bone array.
    virtual ~KWHeadTracking();
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    // Null when the instance or its bone array cannot be allocated.
    static void* Create();
    static const KWClassRecord s_Class;

    // One update (nothing unless active).
    void Apply(KWItemRender_SkinAnim* skel, bool spineActive);

    KWVector m_Target{0, 0, -1, 0};  // world space
    KWVector m_Look{0, 0, -1, 0};    // model space
    KWMatrix m_HeadReference = KWMatrix::Identity();
    KWVector m_Rest{0, 0, -1, 0};
    TrackedBone* m_pBones = nullptr;
    float m_MaxTurn = 0.1f;
    float m_Limits[4] = {1.0f, 1.0f, 2.0f, 2.0f};  // pitch sides 0, 1; yaw sides 2, 3
    int m_Hold = 0;
    int m_HoldLength = 60;
    uint32_t m_BaseBone = 0x0E000000u;
    uint32_t m_Status = 0;
    int m_BoneCount = 0;
    uint8_t m_Active = 0;
    uint8_t m_DistributeWeights = 1;
    uint8_t m_ResolveBones = 1;
    uint8_t m_RestOnly = 0;
    uint8_t m_AtLimit = 0;

private:
    // Depth first from the node under the parent's accumulated matrix; false once every
    // tracked bone is handled.
    bool Walk(KWSkinBone* node, const KWMatrix& parent, const KWVector& axis, float angle, int* left);
};
