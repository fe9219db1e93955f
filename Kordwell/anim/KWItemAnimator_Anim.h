#pragma once
// KWItemAnimator_Anim: the animator that gives an item a moving skeleton. It owns the
// skeleton instance and up to three blend layers of controllers. Each frame it picks
// the level of detail, advances the controllers and builds the pose: the controllers of
// a layer write into a scratch pose set by their weights, every further layer is blended
// into the first under its bone mask, and the skeleton takes the result. It also plays
// anims on request, freezes layers into snapshot controllers and answers root motion,
// locator poses and bounds blended over its layers.
#include "Kordwell/anim/KWAnimLayer.h"
#include "Kordwell/anim/KWBonePose.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/render/KWEffectsList.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cstdint>

class KWBaseParticleSys;
class KWItemCtrl;
class KWItemCtrl_SnapShot;
class KWItemRender_SkinAnim;
struct KWAnimLodEntry;
struct KWGeoFileHeader;
struct KWGeoTableEntry;

class KWItemAnimator_Anim : public KWItemAnimator {
public:
    static constexpr int kLayers = 3;
    // Bytes of the two pose sets BuildPose takes from the scratch stack.
    static constexpr uint32_t kPoseBlockBytes = 2 * 128 * sizeof(KWBonePose) + 2 * 64 * sizeof(float);
    using ControllerCallback = uint32_t (*)(KWItemCtrl* ctrl, void* user);

    KWItemAnimator_Anim();
    // Releases the controllers and the skeleton.
    ~KWItemAnimator_Anim() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // True when the file holds an anim entry for the code and BindAnimResource succeeds.
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;
    // Releases everything, builds the skeleton from the skin that defines the bones of
    // the anim's skin (or of the code itself for a skin, hash type 0x0d), makes the
    // anim's skin the main model and plays the anim on layer 0 (loop and advance) from
    // time 0. False, released, when the file, an entry or the skin is missing.
    bool BindAnimResource(KWGeoFile* file, uint32_t hashCode);
    // SelectLod, AdvanceControllers, BuildPose, then the children.
    void Update() override;
    // Every controller's SetTimeSeconds(seconds, false), newest first, then Refresh.
    void SetTime(float seconds) override;
    // As SetTime with the move-to-time flag set: the controllers play the frame events
    // between their old and new times.
    void PlayToTime(float seconds) override;
    // World matrix and bounds under render-pass bit 0; the skeleton draws when its
    // bounds are in the view (1, else 2; not tested without pass bit 1), the effect
    // systems take the render state, the controllers' attachments when pending, then
    // the children; the OR of the results.
    int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags) override;
    // Renders the script animators of the controllers (flag 0x100000; with 0x400000 its
    // alpha follows the controller's weight) and moves their voices (0x200000) to the
    // animator; the pending byte stays set while any such work remains.
    void UpdateAttachments(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags);
    // The skin's LOD levels, at most 10; raising the minimum raises the maximum with it
    // and lowering the maximum lowers the minimum.
    void SetDetailLevel(int level) override;
    void SetDetailLimit(int level) override;
    // Entities (hash type 0x02) and the attachments on bones (0x0e) are hidden or shown
    // by the skeleton; then the base behaviour.
    uint32_t SetVisible(uint32_t hashCode, bool on) override;
    // When the query's sphere centre lies within the query radius of the animator's
    // bounds (moved by its world matrix), the skeleton offers its collidable parts; then
    // the children.
    void Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags) override;
    // The skeleton's visible parts with their matrices, under the world matrix made
    // from `world` (flags nonzero) or the cached one.
    void GatherEntityInstances(const KWMatrix* world, KWEntityInstanceList* list, uint32_t flags) override;
    // Stores the value in the first particle system of the effects list.
    void SetEffectsEnabled(int value) override;
    // Locators (hash type 0x10) of the skeleton, moved by the local matrix unless flags 4;
    // with flags 0x80 the children are asked too (when none is found, for single look-ups).
    void GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags) override;
    // Flags 0x10: the animated pose blended over the layers; else the skeleton's marker
    // bone (type 0x0e) or locator (0x10).
    uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra) override;
    uintptr_t GetNearestLocator(const KWVector& point, KWLocatorRecord* out, uint32_t flags) override;
    // The newest controller of each layer of weight at least 0.001 merges its bounds;
    // the box then goes through TransformBounds. True when a controller contributed.
    bool GetBounds(KWBox* box, uint32_t flags) override;
    // callback(ctrl, user) for every controller of every layer in use, newest first;
    // the OR of the results.
    virtual uint32_t ForEachController(ControllerCallback callback, void* user);
    // The locator's pose blended over the layers (flags 4: without the local matrix).
    virtual void* GetLocatorPose(uint32_t key, KWLocatorRecord* out, uint32_t flags);
    // The same from the controllers of one layer, blended by controller weight.
    virtual void* GetLayerLocatorPose(KWAnimLayer* layer, uint32_t key, KWLocatorRecord* out, uint32_t flags);

    // ----- Controllers -----
    // A controller for the anim (hash type 0x03) or anim script (0x04); null for any
    // other type, before the geometry file is loaded or when its Bind refuses. The
    // resource reference becomes {file, code}.
    KWItemCtrl* CreateController(int layer, uint32_t hashCode, uint32_t flags);
    // Front of the layer's list; the layer count grows to layer + 1.
    void AddController(int layer, KWItemCtrl* ctrl);
    // Replaces the layer's controllers by a new one at full weight.
    KWItemCtrl* PlayAnim(int layer, uint32_t hashCode, uint32_t flags);
    // Adds a controller that fades in over the frames (flag 0x4: in phase with the
    // newest; flag 0x8: the layer is frozen into a snapshot first).
    KWItemCtrl* PlayAnimBlended(int layer, uint32_t hashCode, uint32_t flags, float fadeFrames);
    void SetLayerMode(int layer, int maximum, uint16_t flags);
    // The layer's newest controller, or null.
    KWItemCtrl* GetLayerController(int layer) const;
    // Empties every layer in use and gives each layer named in the mask a snapshot of
    // the current pose; null for mask 0.
    KWItemCtrl_SnapShot* SnapshotLayers(uint32_t mask);
    // Freezes what the layer's controllers give now into one snapshot that replaces them.
    KWItemCtrl_SnapShot* SnapshotLayer(int layer);
    // ----- Play lists and command lists -----
    // Plays every entry of the play list (table entry of hash type 0x0a) blended: flags =
    // the override when nonzero, else the entry's; fade = for command 0x0c000003 the
    // frames plus the entry's fade, else the frames when nonzero, else the entry's fade.
    // Layer 0 takes weight 1, another layer weight 0 when its group's weight is 0. Unless
    // the flags used have 0x20, the layers the list does not name are emptied.
    void PlayList(const KWGeoTableEntry* list, int32_t frames, uint32_t flagsOverride, uint32_t command);
    // The same at once: each group sets its layer's weight, each entry replaces its layer.
    void PlayListNow(const KWGeoTableEntry* list, uint32_t flagsOverride);
    // Empties every layer in use that no group names, unless its flags have 0x800.
    void ClearOmittedLayers(const KWGeoTableEntry* list);
    // Runs the command list of the character anim id `key` from set A, else from set B
    // (hash type 0x09 entries of the animator's file); the code of the set that ran, or 0.
    HashCode RunAnimCommands(HashCode setA, HashCode key, HashCode setB);
    // The set's command block for the key index; the set's code when it has one, else 0.
    HashCode RunCommandList(const KWGeoTableEntry* set, uint32_t keyIndex, const KWGeoFileHeader* header);

    // ----- Effects and child skins -----
    // A particle system of the file's particle entry, owned by the current view's
    // manager, that emits from the skin's surfaces. False when none could be made.
    bool AttachParticleSys(KWGeoFile* file, HashCode code);
    // The first particle system of the effects list, or null.
    KWBaseParticleSys* FindParticleSys() const;
    // The particle systems play out without the animator.
    void DetachParticleSystems();
    void DestroyParticleSystems();
    // The point source of attached particle systems: `count` points on the surfaces of
    // the owner's parts (its entity instances) under its cached world matrix; the
    // points made (0 without an owner or parts).
    static uint32_t EmitOnSurface(KWPlacementItem* owner, KWVector* buffer, uint32_t count);
    // A further skin instance sharing the skeleton's bones, bound to the skin; null
    // without a skeleton or when the skin cannot be bound.
    KWItemRender_SkinAnim* AttachChildSkin(KWGeoFile* file, HashCode skin);
    // Removes the child skin bound to {file, skin} (with whole, the instances after it too).
    void RemoveChildSkin(KWGeoFile* file, HashCode skin, bool whole);
    // The skeleton draws the skin (hash or index code of a skin entry) as its main model;
    // false, nothing changed, without a skeleton or when the skin cannot be resolved.
    bool BindSkin(KWGeoFile* file, HashCode skin);

    // Deletes every controller and the skeleton; the resource reference is reset.
    void ReleaseResources();

    // ----- Level of detail -----
    void SetLodTable(const KWAnimLodEntry* table, int count);
    void SelectLod();

    // ----- Frame steps -----
    void AdvanceControllers();
    // Prune and update each layer, then BuildPose.
    void Refresh();
    void BuildPose();
    void BlendLayerPose(const KWAnimLayer& layer);

    // ----- Root motion -----
    // The root at the positions from the newest controller of each layer that holds
    // bone 0, blended by layer weight. 2 none answered, 4 sampled, 8 an anim missing.
    uint8_t GetMotionPositions(KWBonePose* out, uint32_t sampleFlags, const uint8_t* codes, int count);
    // Types 0-2 one position, 3-5 a difference of two; any other type: identity and 8.
    uint8_t GetMotion(KWBonePose* out, int type, uint32_t sampleFlags);
    // The root motion of one pass through the current anims: for each layer of weight at
    // least 0.001 that holds bone 0 and whose newest controller is a KWItemCtrl_Anim, the
    // current step's anim from its first to its last frame (all root axes), blended by
    // layer weight. Identity when no layer answers; false when a step's anim or its key
    // data is missing.
    bool GetCycleMotion(KWBonePose* out);

    // ----- Keyframe-script step blend -----
    // Every KWItemCtrl_Anim of the three layers reads its step-blend input from its own
    // storage again and takes the value.
    void SetStepBlendAll(float value);
    // ----- end of the keyframe-script step blend -----

    KWItemRender_SkinAnim* m_pSkeleton = nullptr;  // owned
    const KWAnimLodEntry* m_pLodTable = nullptr;
    const KWAnimLodEntry* m_pLodEntry = nullptr;    // current entry of the table
    GrowableArray<uint32_t> m_LocatorKeys{0, 4};    // locators snapshots capture (none)
    KWEffectsList m_Effects;  // particle systems attached to the skin
    uint8_t m_LayerCount = 1;
    uint8_t m_AttachmentsPending = 0;
    uint8_t m_LodCount = 0;
    uint8_t m_LodFlags = 0;  // flags of the current LOD entry (0 without a table)
    KWAnimLayer m_Layers[kLayers];
};
