#pragma once
// Stand-in for a HUD script window (the HUD issue builds it): the pause, controller and
// front-end screens. Its script loads, or fails when told to; once asked to close it
// goes away after a set number of frames and clears its owner's pointer. Its timeline
// reaches any key it is asked to play to on its next update (a jump at once); key
// 1000 and beyond is the end of the timeline, reported as 999.
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class XHudScriptWnd : public KWViewWnd {
public:
    enum : uint32_t { kClosing = 0x40 };

    // owner: the pointer that holds this window, cleared when it goes away (may be null).
    explicit XHudScriptWnd(XHudScriptWnd** owner) : m_ppOwner(owner) {}
    ~XHudScriptWnd() override;

    // Loads the script entity from the file at the depth (-8888.0 = default).
    bool LoadScript(uint32_t entity, uint32_t file, int32_t index, float depth);
    // Starts the closing animation (nothing when it already runs).
    void StartClose();
    bool IsClosing() const { return (m_HudFlags & kClosing) != 0; }
    // Counts the closing frames down; at the end the display deletes the window.
    bool Update() override;

    static constexpr int32_t kTimelineEnd = 999;
    // Plays toward the key, or with jump goes there at once.
    void GoToKey(float key, bool jump);
    // Advances the timeline by one frame (what an update does).
    void AdvanceAnimation();
    int32_t GetReachedKey() const { return m_ReachedKey; }
    // Refreshes the script view's camera after the screen size changed.
    void RefreshCamera();
    // Hooks of the timeline: a key was reached; the end was reached.
    virtual void OnKeyReached(int32_t key) { (void)key; }
    virtual void OnTimelineEnd() {}

    int32_t m_ReachedKey = -1;
    float m_TargetKey = -1.0f;
    uint8_t m_PlaybackState = 0;

    uint32_t m_ScriptId = 0;
    uint32_t m_HudFlags = 0;
    int32_t m_CloseCountdown = 0;
    XHudScriptWnd** m_ppOwner;

    // Test seams of the stand-in: the script that fails to load (-1 none), and how many
    // frames a closing takes.
    static int64_t s_FailingScript;
    static int32_t s_CloseFrames;
};
