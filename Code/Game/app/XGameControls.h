#pragma once
// The game's input device: 48 actions, each bound to a key code of the keyboard or a
// mask over a pad's raw button word, with their idle times; and the input sequences
// (chains of just-pressed actions) stepped by every controls object's update. The
// virtual operations keep the order of the controls' operation table.
//
// Also the names of keys and buttons for prompts and the scans for a pressed key or
// button while the player rebinds.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWWideString.h"

#include <cstdint>

// A device id: {kind (1 keyboard, 2 pad), index}.
struct XControlDeviceId {
    int32_t m_Kind;
    int16_t m_Index;
};

// An input sequence: actions to press one after another (0 ends), an optional action
// held throughout, and the progress through them.
struct XInputSequence {
    uint32_t m_Id;
    uint32_t m_Actions[8];
    uint32_t m_Unused;
    uint32_t m_HeldAction;  // 0 none
    uint32_t m_IdleFrames;
    uint32_t m_Step;
};
static_assert(sizeof(XInputSequence) == 52);

// A bindable action: its option key, text id, label and control-screen group.
struct XControlBindingRow {
    uint32_t m_Action;
    HashCode m_OptionKey;
    HashCode m_TextId;
    const char* m_Label;
    uint32_t m_Group;
};
constexpr int kControlBindingRows = 16;
extern const XControlBindingRow g_ControlBindingTable[kControlBindingRows];

// The actions the game reads: the player's, the vehicles', the pause and skip actions
// and the menus'. Numbers not named here are unused.
enum XControlAction : int32_t {
    kActionRanged = 1,
    kActionPunch = 2,
    kActionJump = 3,
    kActionMultiUse = 4,
    kActionWeaponAim = 5,
    kActionSlide = 6,
    kActionInventory = 7,
    kActionCameraAlign = 8,
    kActionBallBoost = 9,
    kActionBallJump = 10,
    kActionBallBrake = 11,
    kActionFlitterBoost = 12,
    kActionFlitterDown = 13,
    kActionFlitterUp = 14,
    kActionFlitterExit = 15,
    kActionPause = 16,
    kActionCutsceneSkip = 17,
    kActionMoveForward = 18,
    kActionMoveBackward = 19,
    kActionMoveLeft = 20,
    kActionMoveRight = 21,
    kActionCameraUp = 22,
    kActionCameraDown = 23,
    kActionCameraLeft = 24,
    kActionCameraRight = 25,
    kActionMovieSkip = 36,
    kActionMenuSelect = 37,
    kActionMenuBack = 38,
    kActionMenuAlt = 39,
    kActionMenuAlt2 = 40,
    kActionMenuStart = 41,
    kActionMenuLeft = 42,
    kActionMenuRight = 43,
    kActionMenuUp = 44,
    kActionMenuDown = 45,
    kActionMenuLeftRight = 46,
    kActionMenuEscape = 47,
};

// A device's default binding of every action (0: unbound): the keyboard's are engine
// key codes, a pad's masks over its raw button word. The option rows override the
// sixteen bindable actions.
struct XDefaultBinding {
    int32_t m_Action;
    int32_t m_Binding;
};
struct XBindingTable {
    int32_t m_Bindings[48];
};
extern const XBindingTable g_KeyboardDefaultBindings;
extern const XBindingTable g_PadDefaultBindings;

class XGameControls : public KWObject {
public:
    static constexpr int kActions = 48;
    // Idle times stop growing here.
    static constexpr float kIdleLimit = 10000.0f;
    // Idle frames after which a sequence starts over.
    static constexpr uint32_t kSequenceTimeout = 30;

    // Clears the bindings and idle times; every registered sequence starts over.
    XGameControls();
    virtual ~XGameControls() = default;                                    // 0
    virtual uint32_t GetKind() const = 0;                                   // 1
    virtual int32_t GetIndex() const = 0;                                   // 2
    virtual void GetDeviceId(XControlDeviceId& out) const                   // 3
    {
        out = {int32_t(GetKind()), int16_t(GetIndex())};
    }
    virtual bool SelectDevice(int32_t index) = 0;                           // 4
    virtual bool IsDisconnected() { return false; }                         // 5
    virtual bool IsSettled() { return true; }                               // 6
    // Idle times (0 while the action is active, else growing by the frame factor),
    // then the input sequences.
    virtual void Update();                                                  // 7
    virtual void Rumble(int32_t strength, int32_t frames) { (void)strength, (void)frames; }  // 8
    virtual bool IsDown(int action) = 0;                                    // 9
    virtual bool IsUp(int action) = 0;                                      // 10
    virtual bool JustPressed(int action) = 0;                               // 11
    virtual bool JustReleased(int action) = 0;                              // 12
    virtual float AnalogValue(int action) = 0;                              // 13
    virtual float AxisValue(int negative, int positive) { return AnalogValue(positive) - AnalogValue(negative); }  // 14
    virtual bool Slot15() { return false; }                                 // 15

    // Appends a copy of the entry (progress cleared) unless its id is registered.
    static void AddInputSequence(const XInputSequence& entry);
    static void ClearInputSequences() { s_Sequences.ClearGrowableArray(true); }
    static GrowableArray<XInputSequence> s_Sequences;

    int32_t m_Bindings[kActions];
    float m_IdleTimes[kActions];

protected:
    static bool IsAction(int action) { return action >= 0 && action < kActions; }

private:
    void StepSequences();
};

// The name of a key or button for a prompt (appended); false when none is known.
bool GetButtonName(uint32_t code, uint32_t deviceKind, KWWideString& out);
bool GetKeyName(uint32_t code, KWWideString& out);
// The first key of the key table pressed this frame (some keys are never offered).
bool FindPressedKey(uint32_t& code);
// The lowest bit of the pad's raw pressed-this-frame word.
bool FindPressedPadButton(int32_t pad, uint32_t& mask);
void ClearBindingBuffer(int32_t (&bindings)[XGameControls::kActions]);

static_assert(sizeof(XBindingTable::m_Bindings) == sizeof(XGameControls::m_Bindings));
