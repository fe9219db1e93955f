/*
 * Holds the game's options as variables of the continue point manager, with registered defaults
 * for variables that are not set. RegisterOptions must run first, since LoadOptions writes
 * settings-file values into the registered nodes as defaults. SetValue stores a value and may save
 * it, but does not push it; ApplyValue hands it to the display, sound client, pads or globals.
 * GetValue adjusts the stored value for options that depend on others, while saving uses the
 * stored value as it is. Bindings belong to the current control device, so changing that device
 * swaps them.
 */
#include "Code/Game/app/XGameOptions.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameDisplay.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/core/KWString.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/sound/KWSoundClient.h"

#include <cctype>
#include <cstdio>
#include <cstring>

int32_t g_CameraSign[2] = {1, 1};
float g_FirstPersonCameraSign[2] = {1.0f, 1.0f};
uint8_t g_Subtitles = 1;

// m_Action indexes a device's default binding table, so a table must reach entry 25, the highest
// action used here. The label is part of the settings key, so changing one, even its spelling,
// orphans the entries already stored under it.
const XGameOptions::Binding XGameOptions::kBindings[kBindingCount] = {
    {1, 0x58000018, 0x49000047, "Ranged"},       {2, 0x58000019, 0x49000048, "Punch"},
    {3, 0x5800001a, 0x49000049, "Jump"},         {4, 0x5800001b, 0x4900004a, "MultiUse"},
    {18, 0x5800001f, 0x49000057, "MoveFoward"},  {19, 0x58000020, 0x49000058, "MoveBackward"},
    {20, 0x58000021, 0x49000059, "MoveLeft"},    {21, 0x58000022, 0x4900005a, "MoveRight"},
    {5, 0x5800001c, 0x4900004b, "WeaponAim"},    {6, 0x5800001d, 0x4900004c, "Slide"},
    {7, 0x5800001e, 0x4900004d, "Inventory"},    {22, 0x58000023, 0x4900005b, "CameraUp"},
    {23, 0x58000024, 0x4900005c, "CameraDown"},  {24, 0x58000025, 0x4900005d, "CameraLeft"},
    {25, 0x58000026, 0x4900005e, "CameraRight"}, {8, 0x58000036, 0x490000d7, "CameraAlign"},
};

namespace {

constexpr const char* kSection = "TovrelOptions";
constexpr uint32_t kNoText = 0xFFFFFFFFu;
// The application's volume scale.
constexpr float kVolumeScale = 1.0f;

// Options written to the settings file besides the control device and the bindings, which
// ListPersistentOptionIds and IsPersistent add themselves. The 15 here plus those 17 make 32 ids,
// which must fit the kMaxIds (40) array in LoadOptions; further ids would be dropped without
// notice.
const HashCode kPersistent[] = {0x58000011, 0x58000013, 0x58000014, 0x58000015, 0x58000033,
                                0x58000034, 0x58000035, 0x5800000d, 0x5800000e, 0x5800000c,
                                0x5800000f, 0x58000010, 0x5800002a, 0x5800002b, 0x58000012};
// Kept along with the persistent options, yet SetValue does not write them to the settings file,
// because IsPersistent does not look here.
const HashCode kKeptFirst[] = {0x58000008, 0x58000009, 0x5800000a, 0x5800000b};

// A device value packs the kind in the high 16 bits and the index in the low 16: 0x00020001 is
// kind 2, index 1. The value -1 unpacks to 0xFFFF for both, which matches neither the keyboard (1)
// nor a pad (2).
XInputDeviceRef DeviceRef(int32_t device)
{
    return {uint32_t(device) >> 16, uint16_t(uint32_t(device) & 0xFFFF)};
}

int32_t DeviceValue(const XInputDeviceRef& ref) { return int32_t((ref.m_Kind << 16) | ref.m_Index); }

bool DeviceGuid(int32_t device, uint8_t (&guid)[16])
{
    XGameApp* app = XGameApp::Get();
    return device != -1 && app && app->GetDeviceGuid(guid, DeviceRef(device));
}

bool IsZeroGuid(const uint8_t (&guid)[16])
{
    for (uint8_t b : guid)
        if (b) return false;
    return true;
}

// The identifier of the sound client's listed output device of that index; false for
// -1, an index the list does not reach, a client that lists nothing and a device
// without one.
bool SoundDriverGuid(int32_t device, uint8_t (&guid)[16])
{
    GrowableArray<KWSoundOutputDevice> devices{0, 16};
    if (device < 0 || !g_SoundClient || !g_SoundClient->ListOutputDevices(devices) || device >= devices.GetCount())
        return false;
    std::memcpy(guid, devices[device].m_Id, sizeof guid);
    return !IsZeroGuid(guid);
}

// The index of the listed sound output device with that identifier; -1 when none has it
// (the zero identifier names no device).
int32_t FindSoundDriver(const uint8_t (&guid)[16])
{
    GrowableArray<KWSoundOutputDevice> devices{0, 16};
    if (IsZeroGuid(guid) || !g_SoundClient || !g_SoundClient->ListOutputDevices(devices)) return -1;
    for (int i = 0; i < devices.GetCount(); ++i)
        if (std::memcmp(devices[i].m_Id, guid, sizeof guid) == 0) return i;
    return -1;
}

// Without a display the answer is true, so registering options before one exists gives shadows the
// default 1.
bool DisplayCanDrawShadows() { return !g_Display || g_Display->m_UseShaders; }

bool IsKeyboard(int32_t device) { return (uint32_t(device) >> 16) == 1; }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// value + step within lo..hi (summed in 64 bits).
int32_t StepClamped(int32_t value, int32_t step, int32_t lo, int32_t hi)
{
    const int64_t v = int64_t(value) + step;
    return int32_t(v < lo ? lo : v > hi ? hi : v);
}

// The position of the value in the list (0 when it is not there) moved by step, wrapping.
template <typename T, typename Value>
int WrapStep(const GrowableArray<T>& list, Value value, int32_t step, bool (*same)(const T&, Value))
{
    // The list must not be empty, as the modulo below would divide by zero; the callers return
    // early for an empty list or pass a fixed three entries.
    const int n = list.GetCount();
    int pos = 0;
    for (int i = 0; i < n; ++i)
        if (same(list[i], value)) {
            pos = i;
            break;
        }
    // The remainder takes the sign of the dividend, so a negative one is lifted by n: from
    // position 0 of 3, step -1 gives -1 and then 2.
    int64_t next = (int64_t(pos) + step) % n;
    if (next < 0) next += n;
    return int(next);
}

}  // namespace

// ---- Registration ----------------------------------------------------------------

void XGameOptions::RegisterOptions()
{
    // The first listed mode is the default; without an application or modes it is code 0.
    int32_t firstVideoMode = 0;
    if (XGameApp* app = XGameApp::Get()) {
        GrowableArray<XVideoModeRow> modes{0, 16};
        app->ListVideoModes(modes);
        if (modes.GetCount() > 0) firstVideoMode = modes[0].m_Code;
    }
    const int32_t volume = int32_t(float(int32_t(100.0f * kVolumeScale)) * kVolumeScale);
    Register(0x58000008, 0, 0x49000025, "!!Widescreen");
    Register(0x58000009, 0, 0x45000010, "!!Rumble");
    Register(0x5800000c, 2, 0x49000026, "!!SoundMode");
    Register(0x5800000b, 0, kNoText, "!!Screen Adjust X");
    Register(0x5800000a, 0, kNoText, "!!Screen Adjust Y");
    Register(0x5800000d, volume, 0x49000033, "!!Sound Volume");
    Register(0x5800000e, 70, 0x49000034, "!!Music Volume");
    Register(0x5800000f, 0, 0x49000027, "!!Invert Camera X");
    Register(0x58000010, 0, 0x49000028, "!!Invert Camera Y");
    Register(0x5800002a, 0, 0x4900006c, "!!Invert FP Camera X");
    Register(0x5800002b, 0, 0x4900006d, "!!Invert FP Camera Y");
    Register(0x58000011, firstVideoMode, 0x49000032, "!!Video Mode");
    Register(0x58000012, 1, 0x49000038, "!!Subtitles");
    Register(0x58000013, 0, 0x49000039, "!!Gamma");
    Register(0x58000014, 1, 0x4900003a, "!!FullScreen");
    Register(0x58000015, 32, 0x4900003b, "!!Bit Mode");
    Register(0x58000017, -1, 0x4900003d, "!!Sound Driver");
    Register(0x58000033, 1, 0x490000ba, "!!effects");
    Register(0x58000034, DisplayCanDrawShadows() ? 1 : 0, 0x490000bb, "!!shadows");
    Register(0x58000035, 2, 0x490000bc, "!!Particle detail");
    Register(kControlDevice, -1, 0x4900003c, "Control");
    // These defaults of 0 last until LoadBindings finds a table for the control device and puts
    // that device's values in the nodes.
    for (const Binding& b : kBindings) Register(b.m_Key, 0, b.m_TextId, b.m_pLabel);
    m_CachedMusicVolume = GetValue(kMusicVolume);
}

// ---- Values ----------------------------------------------------------------------

int32_t XGameOptions::GetStoredValue(HashCode key) const
{
    const XOptionNode* node = Find(key);
    return int32_t(g_ContinuePointManager.GetVariable(key, uint32_t(node ? node->m_Default : 0)));
}

int32_t XGameOptions::GetValue(HashCode key) const
{
    const int32_t stored = GetStoredValue(key);
    switch (key) {
    case kVideoMode: {
        // Codes run from 0 to 11 and code % 3 is the resolution, so a stored 7 gives resolution 1.
        // Only that part is kept; depth and full screen come from their own options, and an
        // out-of-range code falls back to resolution 0.
        const int32_t resolution = stored >= 0 && stored <= 11 ? stored % 3 : 0;
        return XGameDisplay::GetVideoModeCode(resolution, GetStoredValue(kBitMode), GetStoredValue(kFullScreen) != 0);
    }
    // This case and the next mask the stored choice without changing it, so it shows again once
    // the display has shaders or the control device is no longer the keyboard.
    case kShadows: return DisplayCanDrawShadows() ? stored : 0;
    case kRumble: return IsKeyboard(GetStoredValue(kControlDevice)) ? 0 : stored;
    default: return stored;
    }
}

void XGameOptions::SetValue(HashCode key, int32_t value, bool noSave, bool noBindingSave)
{
    // Bindings are filed under the GUID of the stored control device, so the old ones must be
    // saved before the variable changes and the new ones loaded after it. In the other order the
    // old bindings would go under the new device's GUID.
    if (key == kControlDevice && !noBindingSave) SaveBindings();
    g_ContinuePointManager.SetVariable(key, uint32_t(value));
    if (key == kControlDevice) LoadBindings();
    if (IsPersistent(key) && !noSave) SaveOption(key);
}

void XGameOptions::ApplyValue(HashCode key, int32_t value)
{
    // The kind decides whether a binding is checked as a key index or a button mask. It comes from
    // the stored device, so a new control device must be set before its bindings are applied.
    const uint32_t kind = uint32_t(GetStoredValue(kControlDevice)) >> 16;
    if (!IsValueInRange(key, value, kind)) {
        const XOptionNode* node = Find(key);
        value = node ? node->m_Default : 0;
    }
    XGameApp* app = XGameApp::Get();
    switch (key) {
    case kWidescreen:
        g_WideScreen = value != 0;
        if (XGameDisplay* display = XGameDisplay::Get()) display->FitWindowsToScreen();
        break;
    case kRumble:
        if (g_PadInput) {
            g_PadInput->SetRumbleEnabled(value != 0);
            // Runs for both on and off, so rumble already playing does not outlast the switch.
            g_PadInput->StopAllRumble();
        }
        break;
    case kSoundMode:
        // -1 passes the range check and leaves the client's current mode alone.
        if (value != -1 && g_SoundClient) g_SoundClient->SetMode(value);
        break;
    case kSoundVolume:
        if (g_SoundClient) g_SoundClient->SetSfxVolume(value);
        break;
    case kMusicVolume:
        if (g_SoundClient) g_SoundClient->SetMusicVolume(value);
        // Remembered as the full level that SetMusicVolumePercent scales from.
        m_CachedMusicVolume = value;
        break;
    case kInvertCameraX: g_CameraSign[0] = value ? -1 : 1; break;
    case kInvertCameraY: g_CameraSign[1] = value ? -1 : 1; break;
    case kInvertFPCameraX: g_FirstPersonCameraSign[0] = value ? -1.0f : 1.0f; break;
    case kInvertFPCameraY: g_FirstPersonCameraSign[1] = value ? -1.0f : 1.0f; break;
    case kVideoMode:
        if (XGameDisplay* display = XGameDisplay::Get()) display->m_PendingMode = value;
        break;
    case kSubtitles: g_Subtitles = uint8_t(value); break;
    // Both options are parts of the video mode code, so value is not used here: GetValue rebuilds
    // the code from the stored depth and full-screen options. The variable must therefore be set
    // before it is applied.
    case kFullScreen:
    case kBitMode: ApplyOption(kVideoMode); break;
    case kEffects:
        if (g_Display) g_Display->m_ShadowsOn = value != 0;
        break;
    case kShadows:
        if (g_Display) g_Display->m_ReflectionsOn = value != 0;
        break;
    case kParticleDetail:
        if (g_Display && value >= 0 && value <= 2) {
            static const float kDetail[3] = {0.1f, 0.5f, 1.0f};
            g_Display->m_ParticleDetail = kDetail[value];
        }
        break;
    default:
        if ((key == kControlDevice || IsBindingKey(key)) && app) {
            // A new device or binding rebuilds the controls: deferred in a level, at once
            // at boot, and in the front end only while the level is being entered.
            if (app->m_CurrentState == XGameApp::kStateLevel)
                app->RequestInputDeviceRebuild();
            else if (app->m_CurrentState == XGameApp::kStateBoot ||
                     (app->m_CurrentState == XGameApp::kStateFrontEnd &&
                      app->GetTopMode() == XGameApp::kModeEnterLevel))
                app->CreateInputDevice();
        }
        break;
    }
}

void XGameOptions::ApplyAll()
{
    // Keys without a case in ApplyValue, such as gamma and the screen adjustments, pass through
    // with no effect.
    for (int i = 0; i < m_Nodes.GetCount(); ++i) ApplyOption(m_Nodes[i].m_Key);
}

// Only computes the next value; nothing is stored or applied. On/off options ignore step and flip,
// so 0 gives 1 and any other value gives 0.
int32_t XGameOptions::StepValue(HashCode key, int32_t value, int32_t step)
{
    XGameApp* app = XGameApp::Get();
    switch (key) {
    case kWidescreen:
    case kInvertCameraX:
    case kInvertCameraY:
    case kSubtitles:
    case kFullScreen:
    case kInvertFPCameraX:
    case kInvertFPCameraY:
    case kEffects: return value == 0;
    // Rumble and shadows stay at 0 under the same conditions in which GetValue masks them, so
    // stepping cannot offer a setting that would read back as 0.
    case kRumble: return IsKeyboard(GetStoredValue(kControlDevice)) ? 0 : value == 0;
    case kShadows: return DisplayCanDrawShadows() ? value == 0 : 0;
    case kScreenAdjustX:
    case kScreenAdjustY: return StepClamped(value, step, -10, 10);
    case kSoundVolume:
    case kMusicVolume: return StepClamped(value, step, 0, 100);
    case kParticleDetail: return StepClamped(value, step, 0, 2);
    // Any value other than 16 goes to 16, so a stray depth settles in one step.
    case kBitMode: return value == 16 ? 32 : 16;
    case kSoundMode: {
        GrowableArray<XSoundModeRow> modes{0, 4};
        if (app) app->ListSoundModes(modes);
        if (modes.GetCount() == 0) return value;
        const int i = WrapStep<XSoundModeRow, int32_t>(modes, value, step,
                                                       [](const XSoundModeRow& r, int32_t v) { return r.m_Mode == v; });
        return modes[i].m_Mode;
    }
    // Steps through the three resolutions at the stored depth and full-screen setting. A value not
    // among these codes counts as position 0, so step 1 then gives the second resolution.
    case kVideoMode: {
        GrowableArray<int32_t> codes{0, 4};
        const int32_t depth = GetStoredValue(kBitMode);
        const bool full = GetStoredValue(kFullScreen) != 0;
        for (int32_t r = 0; r < 3; ++r) codes.Add(XGameDisplay::GetVideoModeCode(r, depth, full));
        const int i = WrapStep<int32_t, int32_t>(codes, value, step, [](const int32_t& c, int32_t v) { return c == v; });
        return codes[i];
    }
    case kControlDevice: {
        GrowableArray<XInputDeviceRef> devices{0, 9};
        if (app) app->ListInputDevices(devices);
        if (devices.GetCount() == 0) return value;
        const int i = WrapStep<XInputDeviceRef, int32_t>(
            devices, value, step, [](const XInputDeviceRef& d, int32_t v) { return DeviceValue(d) == v; });
        return DeviceValue(devices[i]);
    }
    default: return value;
    }
}

// textId is -1 where only literal text describes the value. For the control device the result goes
// to deviceName and text is left alone. Keys without a case leave all three outputs untouched, so
// the caller should set them beforehand.
void XGameOptions::DescribeValue(HashCode key, int32_t value, int32_t& textId, KWString& text,
                                 KWWideString& deviceName)
{
    switch (key) {
    case kWidescreen:
    case kRumble:
    case kInvertCameraX:
    case kInvertCameraY:
    case kSubtitles:
    case kFullScreen:
    case kInvertFPCameraX:
    case kInvertFPCameraY:
    case kEffects:
    case kShadows:
        textId = value ? 0x49000003 : 0x49000004;
        text = value ? "On" : "Off";
        break;
    case kScreenAdjustX:
    case kScreenAdjustY:
    case kSoundVolume:
    case kMusicVolume:
    case kGamma:
    case kBitMode:
        textId = -1;
        text.Format("%d", value);
        break;
    case kSoundMode:
        textId = value == 0 ? 0x49000005 : value == 1 ? 0x49000006 : value == 2 ? 0x49000007 : -1;
        text.Format("SoundMode %d", value);
        break;
    case kVideoMode: {
        static const char* const kSizes[3] = {"640 x 480", "800 x 600", "1024 x 768"};
        textId = -1;
        // Depth and full screen do not change the size, so value % 3 picks the text: 7 shows 800 x
        // 600.
        text = value >= 0 && value <= 11 ? kSizes[value % 3] : "???";
        break;
    }
    case kControlDevice: {
        textId = -1;
        const XInputDeviceRef ref = DeviceRef(value);
        XGameApp* app = XGameApp::Get();
        if (ref.m_Kind == 1) {
            if (app)
                app->GetText(0x49000062, deviceName, "!KEYBOARD!");
            else
                deviceName.AppendText("!KEYBOARD!");
        } else if (ref.m_Kind == 2 && g_PadInput && ref.m_Index < kPadCount) {
            deviceName.AppendText(g_PadInput->GetPadName(ref.m_Index));
        } else {
            // Reached for -1 and other unknown kinds, for a pad index past kPadCount, and for a
            // pad when there is no pad input object.
            deviceName.AppendText("???");
        }
        break;
    }
    case kParticleDetail:
        if (value == 1) {
            textId = 0x490000be;
            text = "!!MEDIUM!!";
        } else if (value == 2) {
            textId = 0x490000bf;
            text = "!!HIGH!!";
        } else {
            textId = 0x490000bd;
            text = "!!LOW!!";
        }
        break;
    default: break;
    }
}

void XGameOptions::GetOptionInfo(HashCode key, int32_t& textId, const char*& label) const
{
    if (const XOptionNode* node = Find(key)) {
        textId = int32_t(node->m_TextId);
        label = node->m_pLabel;
        return;
    }
    textId = -1;
    label = "Invalid option type";
}

// Neither the variable nor the cached volume changes, so a later call with 100 restores the full
// level. With 70 cached, 50 percent gives 35; fractions are cut off.
void XGameOptions::SetMusicVolumePercent(int32_t percent)
{
    percent = Clamp(percent, 0, 100);
    if (g_SoundClient) g_SoundClient->SetMusicVolume(int32_t(float(percent) * 0.01f * float(m_CachedMusicVolume)));
}

// ---- Settings file ---------------------------------------------------------------

bool XGameOptions::GetSettingsKey(HashCode key, char (&out)[96]) const
{
    // Ordinary options use the label as the whole key. A binding puts the current control device's
    // GUID and an underscore before it, as in the GUID text followed by _Jump, so each device
    // keeps its own set.
    const XOptionNode* node = Find(key);
    if (!node) return false;
    if (!IsBindingKey(key)) {
        std::snprintf(out, sizeof out, "%s", node->m_pLabel);
        return true;
    }
    uint8_t guid[16];
    if (!DeviceGuid(GetStoredValue(kControlDevice), guid)) return false;
    char text[40];
    FormatGuid(guid, text);
    std::snprintf(out, sizeof out, "%s_%s", text, node->m_pLabel);
    return true;
}

bool XGameOptions::LoadOption(HashCode key, int32_t& value)
{
    char settingsKey[96];
    if (!GetSettingsKey(key, settingsKey)) return false;
    KWString text;
    {
        KWSettingsSection section(kSection);
        // The empty default makes a missing entry and an empty one look alike; both return false
        // below with value untouched.
        section.GetString(text, settingsKey, "");
    }
    if (text.IsEmpty()) return false;
    XGameApp* app = XGameApp::Get();
    if (key == kControlDevice) {
        uint8_t guid[16];
        XInputDeviceRef ref{};
        // The GUID is turned back into whatever kind and index the device has now.
        if (ParseGuid(text.Text(), guid) && app && app->GetDeviceIdentity(guid, ref)) {
            value = DeviceValue(ref);
            return true;
        }
        // The entry names no device that is present. A control device already chosen stays;
        // otherwise the first listed one is taken, and true is returned though the entry itself
        // did not match.
        if (GetStoredValue(kControlDevice) != -1 || !app) return false;
        GrowableArray<XInputDeviceRef> devices{0, 9};
        app->ListInputDevices(devices);
        if (devices.GetCount() == 0) return false;
        value = DeviceValue(devices[0]);
        return true;
    }
    if (key == kSoundDriver) {
        // The device must be listed now; its place in the list is the value.
        uint8_t guid[16];
        const int32_t index = ParseGuid(text.Text(), guid) ? FindSoundDriver(guid) : -1;
        if (index < 0) return false;
        value = index;
        return true;
    }
    return ParseTrailingInteger(text.Text(), value);
}

// Writes the stored value, not the one GetValue reports, so shadows chosen as on stay on in the
// file even when the display cannot draw them. When a key or GUID is not available it returns
// without writing, and an older entry stays.
void XGameOptions::SaveOption(HashCode key)
{
    char settingsKey[96];
    if (!GetSettingsKey(key, settingsKey)) return;
    char text[40];
    const int32_t value = GetStoredValue(key);
    if (key == kControlDevice || key == kSoundDriver) {
        uint8_t guid[16];
        if (!(key == kSoundDriver ? SoundDriverGuid(value, guid) : DeviceGuid(value, guid))) return;
        FormatGuid(guid, text);
    } else {
        std::snprintf(text, sizeof text, "%d", value);
    }
    KWSettingsSection section(kSection);
    section.SetString(settingsKey, text);
}

void XGameOptions::LoadOptions()
{
    HashCode ids[kMaxIds];
    const int n = ListPersistentOptionIds(ids, kMaxIds);
    for (int i = 0; i < n; ++i) {
        // Bindings need the control device to find their key and check their range, so they wait
        // for LoadBindings, and the device has its own fallback below. With bindings skipped, the
        // kind 0 passed to IsValueInRange has no effect.
        if (ids[i] == kControlDevice || IsBindingKey(ids[i])) continue;
        int32_t value = 0;
        XOptionNode* node = Find(ids[i]);
        if (node && LoadOption(ids[i], value) && IsValueInRange(ids[i], value, 0)) node->m_Default = value;
    }
    int32_t device = -1;
    // Also covers a missing entry, for which LoadOption does not try the device list; -1 remains
    // when no device is listed.
    if (!LoadOption(kControlDevice, device)) {
        device = -1;
        GrowableArray<XInputDeviceRef> devices{0, 9};
        if (XGameApp* app = XGameApp::Get()) app->ListInputDevices(devices);
        if (devices.GetCount() > 0) device = DeviceValue(devices[0]);
    }
    // LoadBindings works from the stored control device, which is the variable if set and
    // otherwise this default.
    if (XOptionNode* node = Find(kControlDevice)) node->m_Default = device;
    LoadBindings();
    g_ContinuePointManager.SetVariable(kControlDevice, uint32_t(device));
    // Run again because the variable may have held another device during the first pass; this pass
    // leaves defaults and variables with the bindings of the chosen device, if it has a table.
    LoadBindings();
}

void XGameOptions::LoadBindings()
{
    const int32_t device = GetStoredValue(kControlDevice);
    const int32_t* table = XGameApp::GetBindingTable(DeviceRef(device));
    if (!table) return;
    const uint32_t kind = uint32_t(device) >> 16;
    for (const Binding& b : kBindings) {
        // The table entry stands unless the file has a usable value: a stored 0 counts as no
        // binding, and a value outside the range for this kind of device is ignored. For Jump the
        // default is table[3].
        int32_t value = table[b.m_Action];
        int32_t stored = 0;
        if (LoadOption(b.m_Key, stored) && stored != 0 && IsValueInRange(b.m_Key, stored, kind)) value = stored;
        if (XOptionNode* node = Find(b.m_Key)) node->m_Default = value;
        // Not saved, since writing here would copy table defaults into the file and
        // HasNoStoredBindings would then report the device as having stored bindings.
        SetValue(b.m_Key, value, true, true);
    }
}

void XGameOptions::ResetBindings()
{
    const int32_t* table = XGameApp::GetBindingTable(DeviceRef(GetStoredValue(kControlDevice)));
    if (!table) return;
    // SetValue saves here, so each binding also goes to the file under the current device's GUID.
    // The registered defaults keep what LoadBindings gave them.
    for (const Binding& b : kBindings) SetValue(b.m_Key, table[b.m_Action]);
}

void XGameOptions::SaveBindings()
{
    for (const Binding& b : kBindings) SaveOption(b.m_Key);
}

bool XGameOptions::HasNoStoredBindings(int32_t device, bool& deviceExists)
{
    uint8_t guid[16];
    if (!DeviceGuid(device, guid)) {
        deviceExists = false;
        return true;
    }
    deviceExists = true;
    char text[40];
    FormatGuid(guid, text);
    KWSettingsSection section(kSection);
    for (const Binding& b : kBindings) {
        char key[96];
        // Builds the key itself because GetSettingsKey uses the current control device, while this
        // one may be another. The format must stay the same as there, or stored bindings would not
        // be found.
        std::snprintf(key, sizeof key, "%s_%s", text, b.m_pLabel);
        KWString value;
        section.GetString(value, key, "");
        if (!value.IsEmpty()) return false;
    }
    return true;
}

// ---- Id lists and ranges -----------------------------------------------------------

bool XGameOptions::IsBindingKey(HashCode key)
{
    for (const Binding& b : kBindings)
        if (b.m_Key == key) return true;
    return false;
}

int XGameOptions::ListControlOptionIds(HashCode* out, int max)
{
    int n = 0;
    // The control device comes before its bindings; ids beyond max are dropped, and the count
    // covers only what was written.
    if (n < max) out[n++] = kControlDevice;
    for (const Binding& b : kBindings)
        if (n < max) out[n++] = b.m_Key;
    return n;
}

int XGameOptions::ListPersistentOptionIds(HashCode* out, int max)
{
    int n = 0;
    for (HashCode key : kPersistent)
        if (n < max) out[n++] = key;
    // The control ids get the rest of the array; max - n is 0 when it is full, so nothing more is
    // written.
    return n + ListControlOptionIds(out + n, max - n);
}

int XGameOptions::ListKeptVariableIds(HashCode* out, int max)
{
    int n = 0;
    for (HashCode key : kKeptFirst)
        if (n < max) out[n++] = key;
    return n + ListPersistentOptionIds(out + n, max - n);
}

bool XGameOptions::IsPersistent(HashCode key)
{
    if (key == kControlDevice || IsBindingKey(key)) return true;
    for (HashCode k : kPersistent)
        if (k == key) return true;
    return false;
}

// Must accept the same set that ListKeptVariableIds lists: kKeptFirst and the persistent options.
bool XGameOptions::IsKeptVariable(HashCode key)
{
    for (HashCode k : kKeptFirst)
        if (k == key) return true;
    return IsPersistent(key);
}

bool XGameOptions::IsValueInRange(HashCode key, int32_t value, uint32_t deviceKind)
{
    switch (key) {
    case kVideoMode: return value >= 0 && value <= 11;
    case kSoundVolume:
    case kMusicVolume: return value >= 0 && value <= 100;
    case kSoundMode: return value >= -1 && value <= 2;
    case kScreenAdjustX:
    case kScreenAdjustY: return value >= -10 && value <= 10;
    case kParticleDetail: return value >= 0 && value <= 2;
    // A negative pad binding fails because its top byte is not zero. A kind of 0xFFFF, from a
    // control device of -1, is checked by the pad rule.
    default:
        // A keyboard binding indexes the 256-entry key arrays; a pad binding is a mask
        // of the 24-bit button word.
        if (IsBindingKey(key)) return deviceKind == 1 ? value >= 0 && value <= 255 : (uint32_t(value) >> 24) == 0;
        // Options without a stated range, such as gamma, bit mode and the on/off options, accept
        // any value.
        return true;
    }
}

void XGameOptions::RejectOutOfRangeVariables(XContinuePointManager& manager)
{
    // Without a control device variable the kind becomes 0xFFFF. It is read before the loop, so
    // removals cannot change the rule halfway.
    const uint32_t kind = manager.GetVariable(kControlDevice, 0xFFFFFFFFu) >> 16;
    // Runs from the end because removing an entry moves the later ones down, and those have
    // already been checked.
    for (int i = manager.m_Variables.GetCount() - 1; i >= 0; --i)
        if (!IsValueInRange(manager.m_Variables[i].m_Key, int32_t(manager.m_Variables[i].m_Value), kind))
            manager.m_Variables.RemoveRange(i, 1);
}

// ---- Text forms ------------------------------------------------------------------

void XGameOptions::FormatGuid(const uint8_t (&g)[16], char (&out)[40])
{
    // Bytes 78 56 34 12 give d1 = 0x12345678, printed as 12345678. Shifts make the text
    // independent of the machine's byte order. The last eight bytes are printed in the order they
    // are stored.
    const uint32_t d1 = uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16 | uint32_t(g[3]) << 24;
    const uint32_t d2 = uint32_t(g[4]) | uint32_t(g[5]) << 8;
    const uint32_t d3 = uint32_t(g[6]) | uint32_t(g[7]) << 8;
    std::snprintf(out, sizeof out, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", d1, d2, d3, g[8], g[9], g[10],
                  g[11], g[12], g[13], g[14], g[15]);
}

// Accepts only the plain 36-character form, without braces, in either letter case. guid is written
// after the whole text has been checked, so a failure leaves it alone.
bool XGameOptions::ParseGuid(const char* text, uint8_t (&guid)[16])
{
    // Eleven fields: 8, 4 and 4 digits, then eight 2-digit bytes (two, a dash, six).
    static const char kPattern[] = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    if (!text || std::strlen(text) != sizeof kPattern - 1) return false;
    // 36 characters less 4 dashes leave exactly 32 digits.
    uint8_t digits[32];
    int n = 0;
    for (size_t i = 0; i < sizeof kPattern - 1; ++i) {
        const char c = text[i];
        if (kPattern[i] == '-') {
            if (c != '-') return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits[n++] = uint8_t(c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10));
    }
    auto byteAt = [&](int i) { return uint8_t(digits[2 * i] << 4 | digits[2 * i + 1]); };
    // The first three fields are words written high byte first; they are stored low first.
    const int order[8] = {3, 2, 1, 0, 5, 4, 7, 6};
    // For text starting 12345678 the first digit pairs are 12, 34, 56 and 78, so guid[0] takes
    // pair 3, which is 78. This undoes FormatGuid.
    for (int i = 0; i < 8; ++i) guid[i] = byteAt(order[i]);
    for (int i = 8; i < 16; ++i) guid[i] = byteAt(i);
    return true;
}

// Scans back from the end over digits and takes a minus directly before them: "abc-12" gives -12,
// while "12abc" gives 0 and still returns true. text must not be null, and value is left alone on
// failure.
bool XGameOptions::ParseTrailingInteger(const char* text, int32_t& value)
{
    const size_t length = std::strlen(text);
    size_t start = length;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    const bool negative = start > 0 && text[start - 1] == '-';
    uint64_t magnitude = 0;
    for (size_t i = start; i < length; ++i) {
        magnitude = magnitude * 10 + uint64_t(text[i] - '0');
        // Checked at each digit, so the 64-bit sum cannot overflow however long the text is.
        if (magnitude > 0xFFFFFFFFull) return false;
    }
    if (negative && magnitude > 0x80000000ull) return false;
    // Positive values above 2147483647 are taken as 32-bit patterns, so 4294967295 becomes -1.
    // Negating in 64 bits lets -2147483648 through without overflow.
    value = negative ? int32_t(-int64_t(magnitude)) : int32_t(uint32_t(magnitude));
    return true;
}
