#pragma once
// KWItemRender_SkinAnim: the skeleton of a skinned item. It keeps every bone's local
// pose (written from the blended pose), its model-space matrix (evaluated on demand
// down the hierarchy, only for the bones some skin slot needs) and the float channels;
// answers bone and locator look-ups; writes sampled anim frames into pose sets; and
// chains second skins that share its bones.
//
// One block (64-byte aligned) holds the bone nodes, the matrices and the channels, in
// that order; the instance that built it owns it, second skins share it.
#include <cstdint>

#include "Kordwell/anim/KWSkinLodSlot.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWGeoRef.h"
#include "Kordwell/world/KWItemRender.h"

struct KWAnimLodEntry;
class KWEntityInstanceList;
struct KWGeoFileHeader;
struct KWGeoTableEntry;
struct KWPoseSet;
struct KWGeoAnimSkin;
struct KWPoseSample;

// One bone of the skeleton.
struct KWSkinBone {
    KWSkinBone* m_pPrev;  // sibling links in the parent's child list (or the root list)
    KWSkinBone* m_pNext;
    int16_t m_Index;
    uint16_t m_Parent;    // 0xffff for a root
    KWMatrix* m_pMatrix;
    KWSkinBone* m_pFirstChild;
    KWSkinBone* m_pLastChild;
    KWVector m_Translation;  // local
    KWQuat m_Rotation;
    KWBitSet128 m_Subtree;   // this bone and all its descendants
};

// The cache of chain matrices that GatherLocatorRefs shares between its entries.
struct KWLocatorChainCache {
    KWBitSet128 m_Valid;
    KWMatrix m_Matrices[128];
};
static_assert(sizeof(KWLocatorChainCache) == 8208);

class KWItemRender_SkinAnim : public KWItemRender {
public:
    // Look-up flags.
    static constexpr uint32_t kModelSpace = 0x04;     // passed through to the item
    static constexpr uint32_t kUseCached = 0x08;      // cached matrices even when not evaluated
    static constexpr uint32_t kMainModelSkin = 0x20;  // slot 3's skin data, not the skeleton's
    static constexpr uint32_t kAuthored = 0x40;       // locators as authored, without the bone transform
    static constexpr int kSlots = 4;
    static constexpr int kMaxWalk = 64;

    KWItemRender_SkinAnim();
    ~KWItemRender_SkinAnim() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // ----- Building -----
    // Binds the skin {file, hash} and builds bones, matrices and channels. False when
    // the skin cannot be resolved or memory for the bone block fails.
    bool BuildSkeleton(KWGeoFile* file, HashCode skin);
    // Slot 3 (main model) or slot 1 (alternative model) names the model; its LOD
    // index becomes available and the LOD index map is rebuilt.
    void SetMainModel(KWGeoFile* file, HashCode model);
    void SetMainModelHash(HashCode model);
    void SetAltModel(KWGeoFile* file, HashCode model);
    // Draws another skin on these bones: the skin entry (hash or index code) becomes the
    // main model, chosen again at the next draw. False, nothing changed, when the file
    // holds no such skin with data.
    bool BindSkin(KWGeoFile* file, HashCode skin);
    // The slot's record, created when missing (null when memory fails).
    KWSkinLodSlot* SlotRecord(int slot);

    // ----- Pose -----
    // Copies the primary pose set into the bones (only the current LOD entry's bones
    // when its flags restrict them) and channels; matrices become stale.
    void ApplyPose();
    // Prepares a pose set: with fill, every bone gets the skin's bind translation and
    // the identity rotation; the channels are zeroed in any case.
    void InitPoseBuffer(KWPoseSet* pose, bool fillBindPose) const;

    // ----- Evaluation -----
    // The bones some existing slot record needs (restricted to the current LOD entry's
    // bones when asked and the owner's LOD flags restrict), with the next skin's.
    KWBitSet128 NeededBones(bool restrict) const;
    void EvaluateAll();
    void EvaluateFrom(KWSkinBone* first, KWMatrix* matrices);
    // Re-evaluates every descendant of the node from its (unchanged) matrix.
    void GetBoneWorldMatrix(KWSkinBone* node, KWMatrix* matrices);
    // The bone's matrix when it was evaluated, else null.
    KWMatrix* GetBoneMatrix(int bone);
    KWSkinBone* FindBone(uint32_t id, uint32_t flags);
    KWSkinBone* FindNearestBone(const KWVector& point, uint32_t flags);
    KWMatrix* GetBoneModelMatrix(KWMatrix* out, const KWSkinBone* node, uint32_t flags) const;
    KWSkinBone* GetBoneLocator(uint32_t id, KWLocatorRecord* out, uint32_t flags);
    KWSkinBone* GetNearestBoneLocator(const KWVector& point, KWLocatorRecord* out, uint32_t flags);

    // ----- Locators -----
    // The locator with the hash: with a zero cursor the first, else the next after the
    // cursor's entry with the same hash. Returns its cursor ((identity << 8) | entry),
    // or 0 when there is none.
    uint32_t GetLocatorRef(uint32_t hash, KWLocatorRecord* out, uint32_t* cursor, uint32_t flags);
    // Appends a record for every locator with the hash.
    void GatherLocatorRefs(uint32_t hash, GrowableArray<KWLocatorRecord>* out, uint32_t flags);

    // ----- Second skins -----
    KWItemRender_SkinAnim* CreateSecondSkin(KWGeoFile* file, HashCode skin);
    // Shares the source's bones, channels and skin reference and binds the skin to
    // slot 3. False when the skin cannot be resolved.
    bool CloneFrom(const KWItemRender_SkinAnim* source, KWGeoFile* file, HashCode skin);
    KWItemRender_SkinAnim* FindChildSkin(const KWGeoFile* file, HashCode skin) const;
    // Unlinks the instance from the chain behind this one and deletes it; with whole,
    // the chain behind it goes with it, else the rest is relinked in its place.
    void RemoveChildSkin(KWItemRender_SkinAnim* child, bool whole);

    // ----- Pose sampling -----
    // One anim (A1, B1) blended into the pose set by the sample's weight under the
    // mask; bones outside it get the identity rotation. False when the anim skin or
    // the skeleton's own skin cannot be resolved.
    bool SampleSinglePose(KWPoseSet* pose, const KWPoseSample& sample, KWBitSet128 mask);
    // Two anims cross-faded. False when the anim skin cannot be resolved.
    bool SampleTwoPoses(KWPoseSet* pose, const KWPoseSample& sample, KWBitSet128 mask);
    // The float channels of one anim, by the skin's channel groups (null: the
    // skeleton's own skin).
    void SampleChannels(KWPoseSet* pose, const KWPoseSample& sample, const KWGeoAnimSkin* skin);
    void SampleTwoChannels(KWPoseSet* pose, const KWPoseSample& sample);
    // Multiplies the pose's first C channels (C of the skin) by the factor.
    void ScaleChannels(KWPoseSet* pose, float factor) const;
    // The samplers slerp four bones at a time where the processor allows (on by
    // default); off, every bone goes through KWQuat::Slerp, the reference the vector
    // form is tested against.
    static bool s_VectorSampling;

    // ----- Skinned drawing (KWItemRender_SkinAnimDraw.cpp) -----
    // The frame's draw: combines the render state, picks the LOD index from the render
    // pass (bit 2: 1, bit 3: 2, else 3), chooses and binds its slot's model, evaluates
    // the bones, prepares the skinned vertices once a frame and draws the model (pass
    // bit 1); then the next skin instance.
    void Render(const KWMatrix& world, const KWRenderState* parent);
    // Makes the slot current (its record created when missing); null when memory fails.
    KWSkinLodSlot* SelectSlot(int slot);
    // The skin entry the slot draws at the position's distance from the nearest view
    // (chosen once a frame), with the slot record rebound to it; null when none.
    KWGeoTableEntry* ChooseLodModel(int slot, const KWVector& position);
    // Rebinds the slot record to its selected model when that changed or a rebuild is
    // requested (bone remap, caches, part checks), and rebuilds the hidden set when
    // needed. True when it rebound.
    bool UpdateSlotRecord(int slot);
    // Binds the model the slot names (no LOD choice), evaluates the bones when needed
    // and prepares the skinned vertices. False when the slot names no model.
    bool PrepareSlot(int slot);
    // Prepares every sub-entity of the current slot's model for drawing: its skin draw
    // context, the skinned flag of its draw instance, and CPU skinning where needed
    // (forced, without vertex shaders, a morph, a CPU copy in use or entity flag
    // 0x2000). Then the notification callback with reason 0.
    void DrawSkin(bool force);
    // Draws the current slot's model: its visible entities skinned (each with its draw
    // context current), its bone attachments rigidly under their bones.
    void DrawModel(const KWMatrix& world);
    // Adds slot 3's visible parts to the list (attachments under their bones); returns
    // the leaf count.
    uint32_t GatherEmitterParts(const KWMatrix& world, KWEntityInstanceList* list);
    // Hands slot 0's visible collidable parts (entity flag 0x100) to the collision list
    // with their draw instances (skinned parts) or under their bones (attachments);
    // returns the parts offered. Nothing when slot 0 names no model.
    uint32_t CollideParts(const KWMatrix& world, class KWCollisionList* list, uint32_t flags);
    // Hides or shows entities (hash type 0x02) or the attachments on a bone (0x0E).
    void SetEntityVisible(uint32_t hash, bool visible);
    // Levels of the skin LOD chain: above 9 becomes 10; the other bound follows.
    void SetMinLodLevel(int n);
    void SetMaxLodLevel(int n);
    // The current slot's bone remap (one skeleton bone a model bone), or null.
    const uint8_t* GetCurrentSkinData() const;
    // The current slot's bound model and the image of its file (null when not bound).
    const KWGeoAnimSkin* BoundModel() const;
    KWGeoFileHeader* BoundModelImage() const;

    // ----- Skin data -----
    // The skeleton's skin (or slot 3's with kMainModelSkin); null when not resolved.
    const KWGeoAnimSkin* SkinData(uint32_t flags = 0) const;
    KWSkinBone* Bones() const { return m_pBones; }
    int BoneCount() const { return m_BoneCount; }

    uint8_t m_RebuildRequest = 0;
    uint8_t m_HiddenDirty = 0;
    uint8_t m_SkinPrepared = 0;
    uint8_t m_SlotAvailable = 0;
    uint8_t m_Evaluated = 0;
    uint8_t m_OwnsBones = 0;
    uint8_t m_MinLodLevel = 0;
    uint8_t m_MaxLodLevel = 10;
    float m_CameraDistance = 0.0f;
    uint8_t m_SlotMap[4] = {3, 3, 3, 3};
    KWGeoRef m_Skin;
    KWSkinBone* m_pBones = nullptr;
    int m_BoneCount = 0;
    KWSkinBone* m_pFirstRoot = nullptr;
    KWSkinBone* m_pLastRoot = nullptr;
    KWMatrix* m_pMatrices = nullptr;
    const KWAnimLodEntry* m_pLodEntry = nullptr;
    int m_ChannelCount = 0;
    float* m_pChannels = nullptr;
    KWItemRender_SkinAnim* m_pNextSkin = nullptr;
    int m_CurrentSlot = 3;
    KWSkinLodSlot* m_pCurrentRecord = nullptr;
    KWGeoRef m_SlotRefs[kSlots];
    KWSkinLodSlot* m_pSlots[kSlots] = {};
    GrowableArray<uint32_t> m_Hidden{0, 8};
    KWBitSet128 m_EvaluatedBones;
    KWRenderState m_RenderState = KWRenderState::Default();
    uint32_t m_Identity;  // locator handles: (identity << 8) | entry

private:
    void RebuildSlotMap();
    void RenderOwnModel(const KWMatrix& world, const KWRenderState* parent);
    void BuildBoneRemap(KWSkinLodSlot* record, const KWGeoTableEntry* entry, const KWGeoAnimSkin* model);
    void BuildCaches(KWSkinLodSlot* record, const KWGeoAnimSkin* model);
    // Marks the entity records whose skin data does not fit their entities.
    void CheckModelParts(KWSkinLodSlot* record, const KWGeoTableEntry* entry, const KWGeoAnimSkin* model);
    void BuildHiddenSet(KWSkinLodSlot* record);
    bool OwnerRestricts() const;
    // The chain matrix of a locator definition (uncached form), or through the cache.
    KWMatrix ChainMatrix(const uint8_t* chain, int length, uint32_t flags) const;
    KWMatrix ChainMatrixCached(const uint8_t* chain, int length, KWLocatorChainCache* cache) const;
    void ComposeLocator(const KWGeoAnimSkin* skin, int entry, KWLocatorRecord* out, uint32_t flags,
                        KWLocatorChainCache* cache);

    KWSkinLodSlot m_Slot3;
};
