#pragma once
// XItemHandler_Character: the base of every character (the player and its variants,
// AI characters, monsters, NPCs, the watch-bot, several bosses). It gives the character
// a skeletal animator with a request / apply animation protocol, child skins attached to
// the skeleton, particle effects with a timed fade, ground probing for surface types,
// footprints at foot locators and riding on a carrier item.
#include "Code/Game/items/XItemHandler_Hittable.h"

class KWItemAnimator;
class KWItemAnimator_Anim;
class KWPlacementItem;

class XItemHandler_Character : public XItemHandler_Hittable {
public:
    // The default command list tried after the two animation sets.
    static constexpr HashCode kDefaultAnimList = 0x09000002;
    // The set-up failure text (the entity's name goes in).
    static constexpr const char* kNoAnimatorText = "Failed to initialise animator, character possibly has no %s anim\n";

    const KWClassRecord* GetClass() const override { return &s_Class; }
    ~XItemHandler_Character() override;
    static void* Create();
    static const KWClassRecord s_Class;

    // Binds the animator to the item's file and entity and attaches it. When it was not
    // made or cannot be bound it is deleted, the failure text is logged (once: every item
    // of a broken file would repeat it) and the answer is false.
    static bool AttachBoundAnimator(XItem* item, KWItemAnimator* animator);

    // The base set-up, then a skeletal animator bound to the item's file and entity when
    // the item has none. A failed bind logs the failure text (once) and answers false;
    // the item then keeps no animator, and animation requests answer false.
    bool SetUp() override;
    // A sound entry (kind 5) on an item that is not being removed plays its first sound
    // at the item with the entry's distances and volume and answers 0 (handled: the
    // script makes no sound animator of its own for it); any other entry answers 2.
    int OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry) override;
    void CreateEffect(HashCode code, HashCode parameter) override;

    virtual void OnSkinChanged(uint32_t word)
    {
        (void)word;
        RebindSkin();
    }
    // Becomes the next animation when it differs from the current one (0: the next is
    // the current one); applied by ApplyAnimationRequest.
    virtual void RequestAnimation(HashCode code);
    // The code (0: the current animation) is applied at the next apply even when it
    // equals the current one.
    virtual void ForceAnimation(HashCode code);
    virtual bool ForceAnimationNow(HashCode code)
    {
        ForceAnimation(code);
        return ApplyAnimationRequest();
    }
    // Runs the command lists of the two animation sets (unless 0 or -1) and the default
    // list for (current, next); true when every run gave a controller.
    virtual bool ApplyAnimationRequest();
    // A footprint at the foot locator of the kind; its result, 0 without a locator.
    virtual int PlaceFootEffect(int kind);
    // Places the item on its carrier; the item, or null without a (live) carrier.
    virtual XItem* FollowCarrier();
    // A cut-scene's command to the character (a value and a flag); the base does nothing.
    virtual void OnScriptCharacterCommand(int32_t value, bool flag)
    {
        (void)value, (void)flag;
    }

    // Whether the command set of the current animation (else the default list) has a
    // block for the code's index.
    bool HasAnimationLink(HashCode code) const;
    // 1..4 for the lowest of bits 0..3 in the ground surface word, 0 for none.
    int GetGroundSurfaceType() const;
    void ProbeGroundSurface();
    void GetGroundPosition(KWVector* out);
    // The animation's root motion of this frame (type 3, the current step's move) turned
    // by the item's rotation, times 60, as the physics' root motion; its horizontal
    // direction becomes the physics' facing. The three numbers the AI and player kinds
    // pass (0, 1.0, 1.0) are taken and not used.
    void ApplyRootMotion(float scale, float factor, float factor2);
    bool AttachChildSkin(HashCode skin, bool detachOthers);
    void DetachChildSkin(HashCode skin);
    void* FindChildSkin(HashCode skin);
    // The emission hold counts down first; then the level drops by 5 a call and caps
    // every particle system's emission count, and at 0 the child skins and the particle
    // systems go.
    void UpdateParticleFade();
    void RemoveParticleEffects();
    // The particle of the file on the animator (null: the item's first) unless it carries
    // one already; the emission level becomes the new system's capacity. The hold is set
    // in any case. False when nothing was attached.
    bool AttachParticleEffect(HashCode file, HashCode particle, int32_t holdFrames, KWItemAnimator* animator);
    // The skin the skeleton shows names a linked skin by its optional value 0 (n): the
    // file's skin 0x0D000009 + n, when it has one, is shown in its place.
    void RebindSkin();
    // A footprint through the effect list's footprint effect, when it has one.
    bool AddFootPrint(const KWVector& position, const KWVector& rotation);
    // The foot locator of a kind; -1 for none.
    static HashCode FootLocator(int kind);
    // The item's skeletal animator, or null.
    KWItemAnimator_Anim* GetAnimAnimator() const;

    HashCode m_AnimSets[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    GrowableArray<HashCode> m_ChildSkins{0, 4};
    XAttackHitTest m_AttackTest;
    float m_MotionParams[4] = {0, 0, 0, 1};
    // Kept for the kinds; nothing reads it. An animation's playback rate is the skeletal
    // animator's play speed, which the root motion follows.
    float m_MotionScale = 1.0f;
    float m_RunBlend = 0.0f;
    uint32_t m_EmissionLevel = 0;
    int16_t m_Counters[2] = {};
    uint8_t m_AnimFlags[2] = {};
    KWPlacementItem* m_pCarrier = nullptr;
    int32_t m_EmissionHold = 0;
    int32_t m_LastSurface = -1;
    int32_t m_GroundSurface = -1;
    int32_t m_ProbeSurface = -1;
    HashCode m_CurrentAnim = 0;
    HashCode m_NextAnim = 0;
    // What the animator answered for the last applied request: the code of the set
    // that ran, 0 for none.
    HashCode m_Controller = 0;
    uint8_t m_ForceFlag = 0;
};
