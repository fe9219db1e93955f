#pragma once
// The timeline of a HUD script element: named keys (a frame or a frame range of the
// script each), the position in script frames, and the player that moves it between
// keys. Showing an element means playing to the key after its opening animation, hiding
// it playing back to the start (-999). On arrival at a key the timeline holds, loops or
// ping-pongs inside it.
//
// The element owns its timeline and listens to it (arrival at the target key, keys
// crossed on the way). The timeline reads the key events of the element's script while
// the script is read, and one `Advance` is one step of the element's timeline: the
// element then runs its channel pass and sets its script frame from the returned step.
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

struct KWScriptEvent;

// A key of the timeline, with a copy of the script event that opened it (the
// interactive window reads a float at its byte 32 as the item's value).
struct XHudScriptKey {
    static constexpr int kEventBytes = 148;

    int32_t start;  // first frame
    int32_t end;    // last frame; start for a single-frame key
    uint32_t flags; // kPingPong, kLoop, kSelectable; neither of the first two: hold
    int32_t id;     // hash id by which callers name the key
    uint8_t event[kEventBytes];

    enum : uint32_t { kPingPong = 0x1, kLoop = 0x2, kSelectable = 0x4 };

    bool IsSingleFrame() const { return start == end; }
    // The frame at a point inside the key (0 = start, 1 = end).
    float PointAt(float fraction) const
    {
        return IsSingleFrame() ? float(start) : float(start) + float(end - start) * fraction;
    }
};

class XHudScriptTimeline {
public:
    // What the element hears of its timeline.
    class Listener {
    public:
        // The timeline arrived at its target key (`currentKey` names it).
        virtual void OnTimelineKeyReached() {}
        // A key was crossed on the way to the target.
        virtual void OnTimelineKeyPassed(int32_t key) { (void)key; }
        // Whether the element's script item changed during the step (a child that
        // re-bound): the element then repeats its step.
        virtual bool ScriptItemChanged() { return false; }

    protected:
        ~Listener() = default;
    };

    // Special key numbers.
    static constexpr int32_t kBeforeFirst = -999;  // time 0
    static constexpr int32_t kAfterLast = 999;     // time = endTime
    static constexpr int32_t kBetween = -1;
    // Start position a load asks for when it wants the element's default.
    static constexpr float kDefaultStart = -8888.0f;

    // Event ids of the script's type-11 records that make keys.
    static constexpr uint32_t kKeyOpenEvent = 0x16000008;
    static constexpr uint32_t kKeyCloseEvent = 0x16000009;
    static constexpr uint8_t kEventType = 11;
    // Bytes a key event needs (it is read up to its value at 32), and any type-11 record.
    static constexpr int kKeyEventBytes = 36;
    static constexpr int kEventBytes = 16;

    enum LoadState : int32_t { kNoScript = 0, kReading = 1, kResting = 2, kMoving = 3 };
    enum PlayMode : int32_t { kStopped = 0, kForward = 1, kBackward = 2 };
    // Bits of the element's flag word that the timeline sets and reads.
    enum : uint32_t { kJumped = 0x20, kFreshlyLoaded = 0x80 };

    // One step of the timeline, for the element's channel pass and frame.
    struct Step {
        float step = 0.0f;        // frames moved by (negative backward)
        float oldTime = 0.0f;     // time before the step
        int32_t oldFrame = 0;     // integer frame before the step
        int32_t newFrame = 0;     // integer frame after it
        uint32_t flagsAtStart = 0;  // kJumped and kFreshlyLoaded as the step found them
        bool ran = false;         // false: no script (load state 0 or 1)
        bool repeat = false;      // the script item changed: the element steps again
    };

    explicit XHudScriptTimeline(Listener& listener) : m_Listener(listener) {}

    // Empties the keys (the script is read again).
    void ClearKeys() { m_Keys.SetCount(0); }
    // A type-11 record of the script, while the script is read: event 0x16000008 at
    // frame F opens the key {F, F, flags at 20, id at 28} unless a key already holds F;
    // 0x16000009 at F ends the last key at F. Records too short to hold what is read,
    // and closes that would make keys overlap, are skipped with a warning. Answers
    // whether the record made or changed a key.
    bool ReadEvent(const KWScriptEvent& e);

    // The key number at a time: -999 at or before 0, 999 at or after `endTime` (neither
    // without clampEnds), else the first key holding it, else -1.
    int32_t KeyAt(float x, bool clampEnds = true) const;
    bool IsRealKey(int32_t key) const;

    // Plays to (or with jump, goes at once to) a position: its integer part is the key
    // number, its fraction the point inside the key. False while no script is loaded.
    bool GoToKey(float position, bool jump);
    // The first key with that id; false when none has it.
    bool GoToKeyById(int32_t id, bool jump);

    // One step: advances `time` by speed x rate x frameFactor in the playing direction,
    // reports arrival and crossed keys, and holds, loops or ping-pongs inside the key
    // the timeline rests at.
    Step Advance(float frameFactor);

    GrowableArray<XHudScriptKey> m_Keys{0, 16};
    float m_Time = 0.0f;         // position in script frames
    float m_EndTime = -1.0f;     // last frame of the script
    float m_Speed = 1.0f;        // frames per 60 Hz tick
    float m_Rate = 1.0f;         // playback multiplier
    int32_t m_PlayMode = kStopped;
    int32_t m_LoadState = kNoScript;
    int32_t m_CurrentKey = kBetween;
    int32_t m_TargetKey = kBetween;
    float m_TargetFraction = 0.0f;
    uint32_t m_Flags = 0;        // the element's flag word

private:
    // The key whose range would hold a frame (any key), or -1.
    int32_t KeyHolding(int32_t frame) const;
    void Arrive(int32_t key);

    Listener& m_Listener;
};
