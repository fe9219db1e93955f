#pragma once
// XItemHandler_Cutscene: plays an in-engine cut-scene, the handler of the item an
// XTrigger_Cutscene makes. Around the geometry script it runs the cut-scene's frame: it
// fades the screen out and in, switches the game mode, suspends and restores the HUD,
// hides and shows the player's side and the other characters, takes control of the real
// player or watch-bot when the script casts them (or puts a substitute prop in their
// place), changes the player's form between the standard and the ball character, shows
// subtitles and two-answer questions whose answers choose the next script, lets the
// player skip, precaches streamed sounds ahead of their use, lights the actors, and at
// the end gives everything back and tells its trigger.
//
// Phases: 0 waiting for the start time, 1 fade out, 2 fade in, 3 waiting for the fade,
// 4 playing, 5 ending without labels, 6 ended (a pending fade in).
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XItemLighting.h"
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class KWItemAnimator;
class KWItemAnimator_Script;
struct KWGeoScript;
struct KWScriptChannel;
struct KWScriptEvent;
class XTrigger_Cutscene;

class XItemHandler_Cutscene : public XItemHandler_Script {
public:
    enum Phase : int32_t {
        kPhaseWaiting = 0,
        kPhaseFadeOut = 1,
        kPhaseFadeIn = 2,
        kPhaseWaitFade = 3,
        kPhasePlaying = 4,
        kPhaseEndNoLabels = 5,
        kPhaseEnded = 6,
    };
    // Options (the trigger's word 1).
    enum : uint32_t { OPT_NO_MESSAGE_BOX = 0x1, OPT_NO_FADES = 0x2, OPT_KEEP_CAMERA = 0x8 };
    // Cast and lighting (the trigger's word 2).
    enum : uint32_t {
        CAST_SHOW_PLAYER_SIDE = 0x1,
        CAST_SHOW_OTHERS = 0x2,
        CAST_REAL_PLAYER = 0x4,
        CAST_REAL_WATCHBOT = 0x8,
        CAST_PROP_A = 0x10,
        CAST_PROP_B = 0x20,
        CAST_LIGHT_ACTORS = 0x400,
    };
    // Question options.
    enum : uint32_t { QUESTION_NEEDS_ITEM_0 = 0x2, QUESTION_NEEDS_ITEM_1 = 0x4, QUESTION_NO_WAIT = 0x8 };
    static constexpr int kQuestionSize = 148;
    static constexpr int kLightingBlocks = 16;
    // Seconds a skippable cut-scene plays before the skip control works.
    static constexpr float kSkipArmSeconds = 2.0f;
    // Frames ahead of its use a streamed sound is precached.
    static constexpr int32_t kPrecacheLead = 30;

    // The question record is the script's question event as it came (at most 148 bytes,
    // the rest zero): start frame, length, a0 options, a1 answer-0 script, a2 answer-1
    // script, a3 condition item, a4 condition count (float), a5 fallback script.
    struct PrecacheEntry {
        int32_t m_Frame;
        HashCode m_Sound;
    };

    XItemHandler_Cutscene();
    // Releases every actor still held, asks the view to snap back, stops precaching and
    // clears the world's cut-scene flags (a cut-scene removed without its end clean-up
    // keeps no later cut-scene or character off).
    ~XItemHandler_Cutscene() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The phase machine.
    bool Update() override;
    // Actor lighting with word 2 bit 0x400.
    bool PostUpdate() override;
    // Casting of the script's channel actors (entries of kind 2); 2 = not handled.
    int OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry) override;
    // Release of an actor whose channel ended.
    int OnScriptEntryEnd(const void* entry, XItem* item) override;
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    // End clean-up: the HUD back, mode 3 popped, the cut-scene flag cleared.
    void RemoveItem() override;
    // Runs only while the item has a script animator.
    void UpdateScript() override;
    // The trigger's word 1.
    uint32_t GetCameraFlags() override;

    // Makes the script animator (the override script or the trigger's entity, from the
    // trigger's own file or the level's), its labels and precache list, and the message
    // box for subtitles. False without a script.
    bool CreateScript();
    // Switches to another script and makes the cut-scene skippable again (unless the
    // trigger's word 0 has 0x1).
    void SwitchScript(HashCode script);
    // Skips to the next label (or, for the end, the last); true when the cut-scene ends
    // there (nothing moved). Events between are dispatched.
    bool SkipToNextLabel();
    bool SkipToEnd();
    // Player form change: 2 to the ball, 0 back to the standard player. Nothing changes
    // when the new form's file cannot be had.
    bool ChangePlayerForm(int32_t form);

    XTrigger_Cutscene* GetCutsceneTrigger() const;

    // ---- Fields ----
    uint8_t m_Question[kQuestionSize] = {};
    XItemLighting m_ActorLighting[kLightingBlocks];
    GrowableArray<PrecacheEntry> m_Precache{0, 16};
    float m_SkipClock = 0.0f;
    float m_QuestionEndFrame = -1.0f;
    float m_PrecachePosition = 0.0f;
    int32_t m_Phase = kPhaseWaiting;
    uint32_t m_SavedHudElements = 0;
    uint8_t m_FadeInPending = 0;
    uint8_t m_FadeDirection = 0;
    uint8_t m_Ended = 0;
    uint8_t m_EndRequested = 0;
    uint8_t m_Stopping = 0;
    uint8_t m_SwitchControlAtEnd = 0;
    uint8_t m_Skippable = 1;
    uint8_t m_SkipArmed = 0;
    uint8_t m_PlayerTaken = 0;
    uint8_t m_WatchBotTaken = 0;
    uint8_t m_BallPlayerTaken = 0;
    uint8_t m_Precaching = 0;
    uint8_t m_HasMusic = 0;
    // Whether this cut-scene set the world's AI-suppress flag.
    uint8_t m_SuppressedAi = 0;

    XItemHandlerEvent GetQuestion() const { return XItemHandlerEvent(m_Question); }
    bool HasQuestion() const { return m_QuestionEndFrame > 0.0f; }
    // The default question: start frame -1, length 0, id word -1, no end frame.
    void ClearQuestion();
    // Copies the question event (min(its length byte, 148) bytes, the rest zero).
    void SetQuestion(const uint8_t* record);

private:
    // Start: who is shown, the script, mode 2, fade in; the HUD's overlays away.
    void Start();
    // End (faded out with a script): remaining events, mode 3, then by the trigger.
    void End();
    // Removes the item and tells the trigger.
    void EndNow();
    void SuspendHud();
    void RestoreHud();
    // restore: both lists shown again and the AI back; showAll: nothing hidden; else
    // hidden by word 2.
    void ApplyVisibility(bool restore, bool showAll);
    void HandleSkip();
    void CheckQuestion();
    bool SkipTo(bool toEnd);
    // Precaching.
    void BuildPrecacheList();
    void ServePrecache();
    void ReseekPrecache(int32_t frame);
    void StopPrecaching();
    void PlayMusicEvents(int32_t first, int32_t end);
    // Control of the player and the watch-bot.
    void ReleasePlayer();
    void ReleaseBallPlayer();
    void ReleaseWatchBot();
    void ReleaseActors();
    // Places actor 0 (the current player) at the cut-scene item's locator, its character
    // physics with it, and returns it to its stand animation.
    void PlaceActor(uint32_t actor, HashCode locator);
    // An actor whose channel ended: placed at its markers (w: its rotation's w), the
    // camera triggers run again and the camera's current mode unless option 0x8.
    void ReleaseChannelActor(XItem* actor, float w);
    // Plays the cast entry's animation on the character's main animator at the script's
    // rate; a character handler is driven by a plain channel node and placed at the
    // cut-scene's position plus the node's. Null when the character has no main
    // animator or the animation's file is missing.
    KWItemAnimator* TakeControl(KWItemAnimator_Script* script, KWScriptChannel* channel, const KWScriptEvent* entry,
                                XItem* character);
    // The channel's model with the substitute prop on its bone; false without a model.
    bool AttachSubstituteProp(KWItemAnimator_Script* script, const KWGeoScript* resource, KWScriptChannel* channel,
                              const KWScriptEvent* entry);
    void SwapControl();
    // Lights the animated channels (at most 16, in channel order) from the floor under
    // each and the zone lights about it.
    void LightActors();
    // The trigger's parameter word (0 without a trigger).
    uint32_t Word(int i) const;
    // The script's frame rate (30 at or below 0 and without a script).
    float ScriptRate() const;
    int32_t ScriptFrame() const;
    bool FadeDone(bool in) const;
    void StartViewFade(bool in);
};
