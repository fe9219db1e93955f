#include "Code/Game/app/XGameControls.h"

#include "Code/Game/app/XGameApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/pc/PCKeyboard.h"

#include <bit>
#include <initializer_list>

GrowableArray<XInputSequence> XGameControls::s_Sequences{0, 4};

const XControlBindingRow g_ControlBindingTable[kControlBindingRows] = {
    {1, 0x58000018, 0x49000047, "Ranged", 1},      {2, 0x58000019, 0x49000048, "Punch", 1},
    {3, 0x5800001a, 0x49000049, "Jump", 1},        {4, 0x5800001b, 0x4900004a, "MultiUse", 1},
    {18, 0x5800001f, 0x49000057, "MoveFoward", 5},  {19, 0x58000020, 0x49000058, "MoveBackward", 5},
    {20, 0x58000021, 0x49000059, "MoveLeft", 5},   {21, 0x58000022, 0x4900005a, "MoveRight", 5},
    {5, 0x5800001c, 0x4900004b, "WeaponAim", 1},   {6, 0x5800001d, 0x4900004c, "Slide", 1},
    {7, 0x5800001e, 0x4900004d, "Inventory", 3},   {22, 0x58000023, 0x4900005b, "CameraUp", 7},
    {23, 0x58000024, 0x4900005c, "CameraDown", 7}, {24, 0x58000025, 0x4900005d, "CameraLeft", 7},
    {25, 0x58000026, 0x4900005e, "CameraRight", 7}, {8, 0x58000036, 0x490000d7, "CameraAlign", 7},
};

namespace {

constexpr XBindingTable MakeBindingTable(std::initializer_list<XDefaultBinding> rows)
{
    XBindingTable table{};
    for (const XDefaultBinding& row : rows) table.m_Bindings[row.m_Action] = row.m_Binding;
    return table;
}

// Engine key codes (USB HID usages). Code 1 is no key: prompts show it as the left and
// right arrows together.
enum : int32_t {
    kKeyA = 0x04,
    kKeyD = 0x07,
    kKeyE = 0x08,
    kKeyF = 0x09,
    kKeyQ = 0x14,
    kKeyR = 0x15,
    kKeyS = 0x16,
    kKeyW = 0x1a,
    kKeyReturn = 0x28,
    kKeyEscape = 0x29,
    kKeyBackspace = 0x2a,
    kKeyTab = 0x2b,
    kKeySpace = 0x2c,
    kKeyRight = 0x4f,
    kKeyLeft = 0x50,
    kKeyDown = 0x51,
    kKeyUp = 0x52,
    kKeyLeftCtrl = 0xe0,
    kKeyLeftShift = 0xe1,
    kKeyArrowsLeftRight = 1,
};

// Bits of a pad's raw button word for a controller in the standard layout (south,
// east, west and north face buttons, shoulders, triggers, back and start).
enum : int32_t {
    kPadDpadUp = kPadRawDpadUp,
    kPadDpadDown = kPadRawDpadDown,
    kPadDpadLeft = kPadRawDpadLeft,
    kPadDpadRight = kPadRawDpadRight,
    kPadStick1Up = kPadRawLeftUp,
    kPadStick1Down = kPadRawLeftDown,
    kPadStick1Left = kPadRawLeftLeft,
    kPadStick1Right = kPadRawLeftRight,
    kPadStick2Up = kPadRawRightUp,
    kPadStick2Down = kPadRawRightDown,
    kPadStick2Left = kPadRawRightLeft,
    kPadStick2Right = kPadRawRightRight,
    kPadEast = 0x1000,
    kPadWest = 0x2000,
    kPadNorth = 0x4000,
    kPadLeftTrigger = 0x8000,
    kPadSouth = 0x10000,
    kPadRightTrigger = 0x20000,
    kPadLeftShoulder = 0x100000,
    kPadBack = 0x200000,
    kPadRightShoulder = 0x400000,
    kPadStart = 0x800000,
    kPadLeftRight = kPadDpadLeft | kPadDpadRight | kPadStick1Left | kPadStick1Right,
};

}  // namespace

constinit const XBindingTable g_KeyboardDefaultBindings = MakeBindingTable({
    {kActionRanged, kKeyR},
    {kActionPunch, kKeyF},
    {kActionJump, kKeySpace},
    {kActionMultiUse, kKeyE},
    {kActionWeaponAim, kKeyLeftShift},
    {kActionSlide, kKeyLeftCtrl},
    {kActionInventory, kKeyTab},
    {kActionCameraAlign, kKeyQ},
    {kActionBallBoost, kKeyLeftShift},
    {kActionBallJump, kKeySpace},
    {kActionBallBrake, kKeyLeftCtrl},
    {kActionFlitterBoost, kKeyLeftShift},
    {kActionFlitterDown, kKeyLeftCtrl},
    {kActionFlitterUp, kKeySpace},
    {kActionFlitterExit, kKeyE},
    {kActionPause, kKeyEscape},
    {kActionCutsceneSkip, kKeyReturn},
    {kActionMoveForward, kKeyW},
    {kActionMoveBackward, kKeyS},
    {kActionMoveLeft, kKeyA},
    {kActionMoveRight, kKeyD},
    {kActionCameraUp, kKeyUp},
    {kActionCameraDown, kKeyDown},
    {kActionCameraLeft, kKeyLeft},
    {kActionCameraRight, kKeyRight},
    {kActionMovieSkip, kKeyReturn},
    {kActionMenuSelect, kKeyReturn},
    {kActionMenuBack, kKeyEscape},
    {kActionMenuAlt, kKeySpace},
    {kActionMenuAlt2, kKeyBackspace},
    {kActionMenuStart, kKeyReturn},
    {kActionMenuLeft, kKeyLeft},
    {kActionMenuRight, kKeyRight},
    {kActionMenuUp, kKeyUp},
    {kActionMenuDown, kKeyDown},
    {kActionMenuLeftRight, kKeyArrowsLeftRight},
    {kActionMenuEscape, kKeyEscape},
});

constinit const XBindingTable g_PadDefaultBindings = MakeBindingTable({
    {kActionRanged, kPadRightTrigger},
    {kActionPunch, kPadWest},
    {kActionJump, kPadSouth},
    {kActionMultiUse, kPadEast},
    {kActionWeaponAim, kPadLeftTrigger},
    {kActionSlide, kPadRightShoulder},
    {kActionInventory, kPadNorth},
    {kActionCameraAlign, kPadLeftShoulder},
    {kActionBallBoost, kPadWest},
    {kActionBallJump, kPadSouth},
    {kActionBallBrake, kPadLeftTrigger},
    {kActionFlitterBoost, kPadRightTrigger},
    {kActionFlitterDown, kPadLeftShoulder},
    {kActionFlitterUp, kPadRightShoulder},
    {kActionFlitterExit, kPadEast},
    {kActionPause, kPadStart},
    {kActionCutsceneSkip, kPadSouth},
    {kActionMoveForward, kPadStick1Up},
    {kActionMoveBackward, kPadStick1Down},
    {kActionMoveLeft, kPadStick1Left},
    {kActionMoveRight, kPadStick1Right},
    {kActionCameraUp, kPadStick2Up},
    {kActionCameraDown, kPadStick2Down},
    {kActionCameraLeft, kPadStick2Left},
    {kActionCameraRight, kPadStick2Right},
    {kActionMovieSkip, kPadSouth},
    {kActionMenuSelect, kPadSouth},
    {kActionMenuBack, kPadEast},
    {kActionMenuAlt, kPadWest},
    {kActionMenuAlt2, kPadNorth},
    {kActionMenuStart, kPadStart},
    {kActionMenuLeft, kPadDpadLeft},
    {kActionMenuRight, kPadDpadRight},
    {kActionMenuUp, kPadDpadUp},
    {kActionMenuDown, kPadDpadDown},
    {kActionMenuLeftRight, kPadLeftRight},
    {kActionMenuEscape, kPadBack},
});

namespace {

constexpr char16_t kPrefixGlyph = 0xFF40;

struct KeyNameRow {
    uint32_t m_Kind;  // 1 keyboard, 0 any pad
    uint32_t m_Code;
    const char16_t* m_Name;
    int32_t m_TextId;
    uint8_t m_Prefix;
};

const KeyNameRow kKeyNames[28] = {
    {1, 0x2c, u"!!Space", 0x49000065, 0},
    {1, 1, u"\uFF29", -1, 0},
    {1, 2, u"\uFF24", -1, 0},
    {0, 0x1000, u"\uFF41", -1, 0},
    {0, 0x2000, u"\uFF42", -1, 0},
    {0, 0x4000, u"\uFF43", -1, 0},
    {0, 0x8000, u"\uFF44", -1, 0},
    {0, 0x10000, u"\uFF45", -1, 0},
    {0, 0x20000, u"\uFF46", -1, 0},
    {0, 0x40000, u"\uFF47", -1, 0},
    {0, 0x80000, u"\uFF48", -1, 0},
    {0, 0x100000, u"\uFF49", -1, 0},
    {0, 0x200000, u"\uFF4A", -1, 0},
    {0, 0x400000, u"\uFF4B", -1, 0},
    {0, 0x800000, u"\uFF4C", -1, 0},
    {0, 0x4, u"!!DPad Left", 0x490000d5, 0},
    {0, 0x8, u"!!DPad Right", 0x490000d6, 0},
    {0, 0x1, u"!!DPad Up", 0x490000d3, 0},
    {0, 0x2, u"!!DPad Down", 0x490000d4, 0},
    {0, 0x40, u"!!Analog1 Left", 0x490000cd, 0},
    {0, 0x80, u"!!Analog1 Right", 0x490000ce, 0},
    {0, 0x10, u"!!Analog1 Up", 0x490000cb, 0},
    {0, 0x20, u"!!Analog1 Down", 0x490000cc, 0},
    {0, 0x400, u"!!Analog2 Left", 0x490000d1, 0},
    {0, 0x800, u"!!Analog2 Right", 0x490000d2, 0},
    {0, 0x100, u"!!Analog2 Up", 0x490000cf, 0},
    {0, 0x200, u"!!Analog2 Down", 0x490000d0, 0},
    {0, 0xcc, u"\uFF1B", -1, 0},
};

void AppendRow(const KeyNameRow& row, KWWideString& out)
{
    if (row.m_Prefix) out.AppendWideChar(kPrefixGlyph);
    if (row.m_TextId != -1) {
        if (auto* app = dynamic_cast<XGameApp*>(g_App)) {
            KWWideString text;
            if (app->GetText(row.m_TextId, text, nullptr)) {
                out.Append(text);
                return;
            }
        }
    }
    out.AppendWide(row.m_Name);
}

}  // namespace

XGameControls::XGameControls()
{
    for (int i = 0; i < kActions; ++i) {
        m_Bindings[i] = 0;
        m_IdleTimes[i] = 0.0f;
    }
    for (XInputSequence& s : s_Sequences) s.m_IdleFrames = s.m_Step = 0;
}

void XGameControls::Update()
{
    const float frame = g_FrameRate.frameFactor;
    for (int i = 0; i < kActions; ++i) {
        if (AnalogValue(i) > 0.0f) {
            m_IdleTimes[i] = 0.0f;
        } else {
            const float idle = m_IdleTimes[i] + frame;
            m_IdleTimes[i] = idle < kIdleLimit ? idle : kIdleLimit;
        }
    }
    StepSequences();
}

void XGameControls::StepSequences()
{
    for (XInputSequence& s : s_Sequences) {
        const uint32_t step = s.m_Step < 8 ? s.m_Step : 0;
        const bool heldLost = s.m_HeldAction != 0 && !IsDown(int(s.m_HeldAction));
        if (heldLost || !JustPressed(int(s.m_Actions[step]))) {
            if (++s.m_IdleFrames > kSequenceTimeout) s.m_Step = 0;
            continue;
        }
        if (step == 7 || s.m_Actions[step + 1] == 0) {
            if (auto* app = dynamic_cast<XGameApp*>(g_App)) app->RunDeveloperCommand(int32_t(s.m_Id), false);
            s.m_Step = 0;
        } else {
            s.m_Step = step + 1;
        }
        s.m_IdleFrames = 0;
    }
}

void XGameControls::AddInputSequence(const XInputSequence& entry)
{
    for (const XInputSequence& s : s_Sequences)
        if (s.m_Id == entry.m_Id) return;
    XInputSequence copy = entry;
    copy.m_IdleFrames = copy.m_Step = 0;
    s_Sequences.Add(copy);
}

// ---- Names and scans -------------------------------------------------------------------

bool GetButtonName(uint32_t code, uint32_t deviceKind, KWWideString& out)
{
    if (deviceKind == 1) return GetKeyName(code, out);
    for (const KeyNameRow& row : kKeyNames)
        if (row.m_Code == code && (row.m_Kind == deviceKind || row.m_Kind == 0)) {
            AppendRow(row, out);
            return true;
        }
    return false;
}

bool GetKeyName(uint32_t code, KWWideString& out)
{
    for (const KeyNameRow& row : kKeyNames)
        if (row.m_Kind == 1 && row.m_Code == code) {
            AppendRow(row, out);
            return true;
        }
    if (!g_Keyboard || code >= 256 || !g_EngineKeyTable) return false;
    char16_t c = 0;
    for (int i = 0; i < kKeyTableRows; ++i)
        if (g_EngineKeyTable[i].m_KeyCode == code) {
            c = g_EngineKeyTable[i].m_WideShown;
            break;
        }
    if (c == 0) return false;
    const bool glyph = (c >= 0xFF00 && c <= 0xFF60) || c >= 0xFF6B;
    if (!glyph) out.AppendWideChar(kPrefixGlyph);
    out.AppendWideChar(c);
    return true;
}

bool FindPressedKey(uint32_t& code)
{
    static const uint32_t kSkipped[] = {1, 2, 0xe3, 0xe7, 0x65, 0x53, 0x39, 0xe2, 0xe6, 0x46, 0x47, 0x48};
    auto* keyboard = static_cast<PCKeyboard*>(g_Keyboard);
    if (!keyboard || !g_EngineKeyTable) return false;
    for (int i = 1; i < kKeyTableRows; ++i) {
        const uint32_t key = g_EngineKeyTable[i].m_KeyCode;
        if (key >= 256 || !keyboard->m_Pressed[key]) continue;
        bool skipped = false;
        for (uint32_t s : kSkipped) skipped = skipped || s == key;
        if (skipped) continue;
        code = key;
        return true;
    }
    return false;
}

bool FindPressedPadButton(int32_t pad, uint32_t& mask)
{
    if (!g_PadInput || pad < 0 || pad >= kPadCount) return false;
    const uint32_t pressed = g_PadInput->m_RawPressed[pad];
    if (!pressed) return false;
    mask = pressed & (~pressed + 1);
    return true;
}

void ClearBindingBuffer(int32_t (&bindings)[XGameControls::kActions])
{
    for (int32_t& b : bindings) b = 0;
}
