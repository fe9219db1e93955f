/*
 * Keeps up to eight numbered pad slots in step with the platform's devices. Listing passes each
 * device to OnDeviceFound, which picks a profile number from the product name, and OpenPad then
 * opens the slots taken. Each poll first handles devices plugged in or out, then updates the
 * rumble of each open slot, reads its device and lets ApplyProfile turn the state into raw bits,
 * edges and analog values. The slots are parallel arrays used below m_Count; a null m_pDevice
 * entry marks a slot that waits for its device.
 */
#include "Kordwell/pc/PCPadInput.h"

#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/core/KWString.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// The n-th word (0-based) of a name; words are separated by tabs and blanks. Empty
// when the name has fewer words.
void NameWord(const char* name, int n, char* out, size_t size)
{
    out[0] = 0;
    const char* p = name;
    // Ends at the n-th word or at the terminating zero, so it cannot run past the name. For
    // "InterAct HammerHead" and n = 1, the first turn skips "InterAct" and the second copies
    // "HammerHead".
    for (int w = 0;; ++w) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) return;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (w == n) {
            size_t len = size_t(p - start);
            // A word too long for the buffer is cut to size - 1 characters, which leaves room for
            // the terminating zero.
            if (len >= size) len = size - 1;
            std::memcpy(out, start, len);
            out[len] = 0;
            return;
        }
    }
}

bool Same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The product name as the settings file gets it: no control characters, and no '['
// or '=' that could make the line a section header or an entry.
void CleanName(const char* name, char* out, size_t size)
{
    size_t k = 0;
    for (const char* p = name; *p && k + 1 < size; ++p) {
        // Read as unsigned: where char is signed, a character above 0x7F would be negative, count
        // as below 0x20 and be dropped.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '[' || c == '=') continue;
        out[k++] = char(c);
    }
    out[k] = 0;
}

// The floating-point root is only an estimate, since a double holds 53 bits of v. The two loops
// correct it to the largest r with r * r <= v: 24 gives 4, 25 gives 5.
uint32_t IntegerSqrt(uint64_t v)
{
    uint64_t r = uint64_t(std::sqrt(double(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return uint32_t(r);
}

// How each profile reads the device state.
enum DpadKind : uint8_t { kDpadNone, kDpadHat8, kDpadHat4, kDpadButtons };
enum StickKind : uint8_t {
    kSticksNone,
    kSticksYXRzZ,  // Y 4/5, X 6/7, Rz 8/9, Z 10/11
    kSticksYXZRz,  // Y 4/5, X 6/7, Z 8/9, Rz 10/11
    kSticksYX,     // Y 4/5, X 6/7
};
// Independent of the stick bits: profile 5 sets no stick direction bits but still gives analog
// values.
enum AnalogKind : uint8_t {
    kAnalogNone,
    kAnalogLinear,         // X, Y, Z, Rz: dead zone 200, (v -/+ 200) * 0.00125
    kAnalogLinearSwapped,  // X, Y, Rz, Z
    kAnalogRadial400,      // (X, Y) and (Z, Rz): radial dead zone 400 over 600
    kAnalogRadial64,       // (X, Y) and (Z, Rz): radial dead zone 64 over 936
};

// One row of the mapping table. The empty rows 0 and 4 have button entries of 0, not -1, which
// would map every button to raw bit 0; ApplyProfile reads neither of them.
struct Profile {
    DpadKind dpad;
    StickKind sticks;
    int32_t threshold;
    int8_t buttons[12];  // raw bit of each device button, -1 none
    AnalogKind analog;
};

// Indexed by the number from ProfileForName. Row 1, for example, maps device button 0 to raw bit
// 14 and button 1 to bit 12. The button bits run from 12 to 23, clear of the stick bits 4 to 11.
constexpr Profile kProfiles[8] = {
    {},  // 0 unused
    {kDpadHat8, kSticksYXRzZ, 200, {14, 12, 16, 13, 15, 17, 20, 22, 21, 23, 18, 19}, kAnalogLinear},
    {kDpadButtons, kSticksYXRzZ, 400, {12, 15, 13, 14, 21, 23, 20, 22, 19, 16, 17, 18}, kAnalogRadial400},
    {kDpadButtons, kSticksYXZRz, 200, {12, 15, 13, 14, 21, 23, 20, 22, 19, 18, 16, 17},
     kAnalogLinearSwapped},
    {},  // 4: reads the state only
    {kDpadHat4, kSticksNone, 0, {13, 15, -1, 14, 12, -1, 20, 22, 18, -1, -1, -1}, kAnalogRadial64},
    {kDpadNone, kSticksYX, 200, {14, 13, 15, 12, 22, 20, 23, 21, 18, 19, 16, 17}, kAnalogRadial64},
    {kDpadHat8, kSticksYXRzZ, 200, {12, 15, 13, 14, 21, 23, 20, 22, 19, 16, 17, 18}, kAnalogLinear},
};

// The angle is in hundredths of a degree clockwise from up. Only exact eighths of a turn count,
// and four-way mode ignores the diagonals: 4500 is up and right in eight-way mode and nothing in
// four-way mode.
uint32_t HatBits(uint32_t hat, bool eightWay)
{
    // Testing the low 16 bits alone accepts both 0xFFFF and 0xFFFFFFFF as centred.
    if ((hat & 0xFFFF) == 0xFFFF) return 0;  // centred
    switch (hat) {
    case 0: return kPadRawDpadUp;
    case 9000: return kPadRawDpadRight;
    case 18000: return kPadRawDpadDown;
    case 27000: return kPadRawDpadLeft;
    case 4500: return eightWay ? kPadRawDpadUp | kPadRawDpadRight : 0;
    case 13500: return eightWay ? kPadRawDpadDown | kPadRawDpadRight : 0;
    case 22500: return eightWay ? kPadRawDpadDown | kPadRawDpadLeft : 0;
    case 31500: return eightWay ? kPadRawDpadUp | kPadRawDpadLeft : 0;
    default: return 0;
    }
}

// Direction bits of one axis: below -t the first bit (up or left), above t the second.
uint32_t AxisBits(int32_t v, int32_t t, int lowBit)
{
    // Both bounds are exclusive and at most one bit is set. With t = 200 and lowBit = 6, -201 sets
    // bit 6, 201 sets bit 7 and 200 sets nothing.
    if (v < -t) return 1u << lowBit;
    if (v > t) return 1u << (lowBit + 1);
    return 0;
}

// Subtracting the dead zone makes the output start from zero at its edge instead of jumping. 1000
// gives 800 * 0.00125 = 1.0 and -600 gives -0.5; larger values are not clamped.
float Linear(int32_t v)
{
    if (v > 200) return float(v - 200) * 0.00125f;
    if (v < -200) return float(v + 200) * 0.00125f;
    return 0.0f;
}

// Applies the dead zone to the length of the stick vector, so its direction is kept. For (600,
// 800) with dead zone 400 and range 600, r is 1000, the magnitude 1 and the result (0.6, 0.8).
void Radial(int32_t x, int32_t y, float deadZone, float range, float& outX, float& outY)
{
    outX = outY = 0.0f;
    const double r2 = double(x) * x + double(y) * y;
    // Also catches a centred stick, for which r would be 0 in the divisions below.
    if (r2 <= double(deadZone) * deadZone) return;
    const float r = float(std::sqrt(r2));
    float magnitude = (r - deadZone) / range;
    // A diagonal can be longer than a full push along one axis: (1000, 1000) has r of about 1414,
    // which gives 1.69 with dead zone 400 and range 600.
    if (magnitude > 1.0f) magnitude = 1.0f;
    outX = float(x) / r * magnitude;
    outY = float(y) / r * magnitude;
}

}  // namespace

PCPadInput::PCPadInput(Platform::PadSource* source) : m_pSource(source) {}

PCPadInput::~PCPadInput()
{
    for (int p = 0; p < kPadCount; ++p) {
        if (!m_pDevice[p]) continue;
        // The motors are stopped while the device still exists.
        if (m_Effect[p].m_Created) m_pDevice[p]->Rumble(0, 0);
        delete m_pDevice[p];
        m_pDevice[p] = nullptr;
    }
    // Released last, after the devices that were opened through it.
    if (m_pSource) m_pSource->Release();
}

bool PCPadInput::IsConnected(int pad) { return pad >= 0 && pad < kPadCount && m_pDevice[pad] != nullptr; }

// The first match decides, and an unknown or null name gets 1. The tests that return 1 therefore
// matter by their place: "Dual HammerHead" gives 1, not 3. "Logitech Dual Action USB" passes the
// "Dual" test because that looks at the first word only.
uint32_t PCPadInput::ProfileForName(const char* name)
{
    if (!name) return 1;
    char first[256], second[256];
    NameWord(name, 0, first, sizeof first);
    NameWord(name, 1, second, sizeof second);
    if (std::strcmp(name, "PSX/USB Pad Adaptor (4-axis, 12-button, POV,effects)") == 0) return 1;
    if (Same(first, "InterAct") || Same(first, "FireStorm") || Same(first, "HammerHead") ||
        Same(second, "HammerHead"))
        return 1;
    if (Same(first, "Dual")) return 3;
    if (Same(name, "4 axis 16 button joystick") || Same(first, "GIC")) return 2;
    if (Same(name, "2-axis, 4-button joystick")) return 4;
    if (Same(name, "Logitech Wingman RumblePad USB")) return 5;
    if (Same(name, "Logitech Dual Action USB")) return 6;
    // The name ends in a blank; without it the comparison fails and the default applies.
    if (Same(name, "PS Vibration Feedback Converter ")) return 7;
    return 1;
}

// Fills slot m_Count and raises the count last, so an early return takes no slot. The device is
// not opened here: the callers do that once the listing is over.
void PCPadInput::OnDeviceFound(const Platform::PadDeviceInfo& info)
{
    const char* name = info.name ? info.name : "";
    char first[256], second[256];
    NameWord(name, 0, first, sizeof first);
    NameWord(name, 1, second, sizeof second);
    if (Same(first, "Keyboard") || Same(first, "mouse")) return;

    std::strncpy(m_ProductName, name, sizeof m_ProductName - 1);
    m_ProductName[sizeof m_ProductName - 1] = 0;
    {
        // The line is also written for a device that is turned down further on, as its type and
        // the free slots are checked only afterwards.
        char clean[sizeof m_ProductName];
        CleanName(m_ProductName, clean, sizeof clean);
        KWString line;
        line.Format("Name %s Dev %i \n", clean, int(info.typeWord));
        KWSettingsSection section("Connected Device");
        section.WriteInfoLine(line.Text());
    }

    uint32_t profile;
    const uint8_t type = uint8_t(info.typeWord & 0xFF);
    if (type == Platform::kPadTypeJoystick || type == Platform::kPadTypeGamepad) {
        profile = ProfileForName(name);
    } else if (type == Platform::kPadTypeKeyboard && (info.typeWord & Platform::kPadTypeHid)) {
        // A HID device that reports itself as a keyboard is taken only when its name marks it as a
        // pad.
        if (!Same(second, "game") && !Same(first, "GIC")) return;
        profile = 2;
    } else {
        return;
    }
    // The pad arrays hold 8 pads: further devices are not taken.
    if (m_Count >= kPadCount) return;
    m_DeviceIndex[m_Count] = info.index;
    m_DeviceInstance[m_Count] = info.instance;
    std::strncpy(m_PadProductName[m_Count], name, sizeof m_PadProductName[m_Count] - 1);
    m_PadProductName[m_Count][sizeof m_PadProductName[m_Count] - 1] = 0;
    std::memcpy(m_DeviceId[m_Count], info.guid, sizeof m_DeviceId[m_Count]);
    m_Profile[m_Count] = profile;
    ++m_Count;
}

// Starts again from empty slots. Devices are opened after the listing, not inside its callback,
// and one that fails to open keeps its slot with a null pointer while the result is still true.
bool PCPadInput::Enumerate()
{
    for (int p = 0; p < kPadCount; ++p) {
        delete m_pDevice[p];
        m_pDevice[p] = nullptr;
        m_HasForceFeedback[p] = 0;
        m_Effect[p] = {};
        m_PadProductName[p][0] = 0;
    }
    m_Count = 0;
    if (!m_pSource) return false;
    auto found = [](const Platform::PadDeviceInfo& info, void* self) {
        static_cast<PCPadInput*>(self)->OnDeviceFound(info);
    };
    if (!m_pSource->Enumerate(found, this)) return false;
    for (int p = 0; p < m_Count; ++p) OpenPad(p);
    return true;
}

void PCPadInput::OpenPad(int pad)
{
    Platform::PadDevice* device = m_pSource->Open(m_DeviceIndex[pad]);
    m_pDevice[pad] = device;
    // Reset before the null test, so that a failed open leaves no rumble state from an earlier
    // device.
    m_HasForceFeedback[pad] = 0;
    m_Effect[pad] = {};
    if (!device) return;
    m_HasForceFeedback[pad] = device->HasRumble() ? 1 : 0;
    device->Acquire();
    if (m_HasForceFeedback[pad]) CreateEffect(pad);
}

// Clears the edges together with the words, so buttons held while the device is pulled out give no
// release edge.
void PCPadInput::ClearPadState(int pad)
{
    m_Raw[pad] = m_RawPrevious[pad] = m_RawPressed[pad] = m_RawReleased[pad] = 0;
    m_Buttons[pad] = m_ButtonsPrevious[pad] = m_ButtonsPressed[pad] = m_ButtonsReleased[pad] = 0;
    std::memset(m_Analog[pad], 0, sizeof m_Analog[pad]);
}

// Drops the devices that are gone, matches the listed ones to slots, then opens the slots marked.
// Dropping comes first because it frees the slot for a device that was unplugged and plugged in
// again between two polls.
void PCPadInput::TakeDeviceChanges()
{
    if (!m_pSource) return;
    for (int p = 0; p < m_Count; ++p) {
        if (!m_pDevice[p] || m_pDevice[p]->IsAttached()) continue;
        delete m_pDevice[p];
        m_pDevice[p] = nullptr;
        m_HasForceFeedback[p] = 0;
        m_Effect[p] = {};
        ClearPadState(p);
    }
    // The open marks stand for slots claimed in this listing whose m_pDevice is still null.
    // Without them two devices with the same identifier would claim the same slot.
    struct Scan {
        PCPadInput* self;
        bool open[kPadCount];
    } scan{this, {}};
    auto attached = [](const Platform::PadDeviceInfo& info, void* context) {
        Scan& s = *static_cast<Scan*>(context);
        PCPadInput& in = *s.self;
        for (int p = 0; p < in.m_Count; ++p)
            if ((in.m_pDevice[p] || s.open[p]) && in.m_DeviceInstance[p] == info.instance) return;  // in use
        for (int p = 0; p < in.m_Count; ++p) {
            if (in.m_pDevice[p] || s.open[p] || std::memcmp(in.m_DeviceId[p], info.guid, 16) != 0) continue;
            in.m_DeviceIndex[p] = info.index;
            in.m_DeviceInstance[p] = info.instance;
            s.open[p] = true;
            return;
        }
        // OnDeviceFound may turn the device down; a raised count shows that slot "before" was
        // filled.
        const uint8_t before = in.m_Count;
        in.OnDeviceFound(info);
        if (in.m_Count > before) s.open[before] = true;
    };
    if (!m_pSource->Enumerate(attached, &scan)) return;
    for (int p = 0; p < m_Count; ++p)
        if (scan.open[p]) OpenPad(p);
}

// Needs an open device. ApplyRumble and the destructor send nothing until m_Created is set here.
void PCPadInput::CreateEffect(int pad)
{
    m_Effect[pad] = {0, 0, 0, 1};
    m_pDevice[pad]->Rumble(0, 0);
}

void PCPadInput::ApplyRumble(int pad)
{
    if (pad < 0 || pad >= kPadCount) return;
    if (!m_RumbleEnabled[pad] || !m_HasForceFeedback[pad]) return;
    if (!m_pDevice[pad] || !m_Effect[pad].m_Created) return;
    const int32_t x = int32_t(m_MotorStrength[pad][0]) * 256;
    const int32_t y = int32_t(m_MotorStrength[pad][1]) * 256;
    PCRumbleEffect& effect = m_Effect[pad];
    // The record keeps the vector and its length, while the device gets only the two components.
    // Strengths 3 and 4 give 768 and 1024, with a magnitude of 1280.
    effect.m_DirectionX = x;
    effect.m_DirectionY = y;
    // x² + y² reaches 2 * 65280², beyond 32 bits.
    effect.m_Magnitude = IntegerSqrt(uint64_t(int64_t(x) * x + int64_t(y) * y));
    m_pDevice[pad]->Rumble(uint16_t(x), uint16_t(y));
}

void PCPadInput::PollAll()
{
    if (m_pSource && m_pSource->TakeDeviceChange()) TakeDeviceChanges();
    for (int p = 0; p < m_Count; ++p) {
        Platform::PadDevice* device = m_pDevice[p];
        if (!device) continue;
        UpdateRumble(p);
        Platform::InputResult r = device->Poll();
        // Acquires and polls once more in the same frame, so access lost for a moment costs no
        // input. A device that stays lost falls to the else branch.
        if (r == Platform::InputResult::InputLost || r == Platform::InputResult::NotAcquired) {
            device->Acquire();
            r = device->Poll();
        }
        if (r == Platform::InputResult::Ok || r == Platform::InputResult::NothingToDo) {
            Platform::PadState state;
            if (device->GetState(state)) ApplyProfile(p, state);
        } else {
            // A pad that cannot be read (no focus, a failed device) reads as released,
            // sticks included.
            m_Raw[p] = m_RawPrevious[p] = m_RawPressed[p] = m_RawReleased[p] = 0;
            std::memset(m_Analog[p], 0, sizeof m_Analog[p]);
        }
    }
}

// Must run once for each read: the edges come from comparing with the word of the call before, so
// a second call with the same state would clear them.
void PCPadInput::ApplyProfile(int pad, const Platform::PadState& s)
{
    const uint32_t profileIndex = m_Profile[pad];
    if (profileIndex == 4) {
        m_RawPrevious[pad] = m_Raw[pad];
        return;
    }
    // An index outside 1 to 7 falls back to 1, which keeps the table access in bounds.
    const Profile& profile = kProfiles[(profileIndex >= 1 && profileIndex <= 7) ? profileIndex : 1];

    uint32_t raw = 0;
    switch (profile.dpad) {
    case kDpadHat8: raw |= HatBits(s.hat, true); break;
    case kDpadHat4: raw |= HatBits(s.hat, false); break;
    case kDpadButtons:
        // The high bit of a button byte means pressed. The directions use buttons 12 to 15, beyond
        // the 12 that the table maps.
        if (s.buttons[12] & 0x80) raw |= kPadRawDpadUp;
        if (s.buttons[14] & 0x80) raw |= kPadRawDpadDown;
        if (s.buttons[15] & 0x80) raw |= kPadRawDpadLeft;
        if (s.buttons[13] & 0x80) raw |= kPadRawDpadRight;
        break;
    case kDpadNone: break;
    }
    const int32_t t = profile.threshold;
    switch (profile.sticks) {
    case kSticksYXRzZ:
        // With t = 200, y = -500 sets bit 4 and x = 300 sets bit 7.
        raw |= AxisBits(s.y, t, 4) | AxisBits(s.x, t, 6) | AxisBits(s.rz, t, 8) | AxisBits(s.z, t, 10);
        break;
    case kSticksYXZRz:
        raw |= AxisBits(s.y, t, 4) | AxisBits(s.x, t, 6) | AxisBits(s.z, t, 8) | AxisBits(s.rz, t, 10);
        break;
    case kSticksYX: raw |= AxisBits(s.y, t, 4) | AxisBits(s.x, t, 6); break;
    case kSticksNone: break;
    }
    for (int b = 0; b < 12; ++b) {
        if (profile.buttons[b] >= 0 && (s.buttons[b] & 0x80)) raw |= 1u << profile.buttons[b];
    }

    const uint32_t old = m_Raw[pad];
    m_RawPrevious[pad] = old;
    m_Raw[pad] = raw;
    // Old 0x3000 and new 0x5000 give pressed 0x4000 and released 0x2000; bit 12, held in both, is
    // in neither.
    m_RawPressed[pad] = raw & ~old;
    m_RawReleased[pad] = old & ~raw;

    float* a = m_Analog[pad];
    // The size is taken from the member, since a is only a pointer.
    std::memset(a, 0, sizeof m_Analog[pad]);
    switch (profile.analog) {
    case kAnalogLinear:
        a[0] = Linear(s.x);
        a[1] = Linear(s.y);
        a[2] = Linear(s.z);
        a[3] = Linear(s.rz);
        break;
    case kAnalogLinearSwapped:
        a[0] = Linear(s.x);
        a[1] = Linear(s.y);
        a[2] = Linear(s.rz);
        a[3] = Linear(s.z);
        break;
    case kAnalogRadial400:
        Radial(s.x, s.y, 400.0f, 600.0f, a[0], a[1]);
        Radial(s.z, s.rz, 400.0f, 600.0f, a[2], a[3]);
        break;
    case kAnalogRadial64:
        Radial(s.x, s.y, 64.0f, 936.0f, a[0], a[1]);
        Radial(s.z, s.rz, 64.0f, 936.0f, a[2], a[3]);
        break;
    case kAnalogNone: break;
    }
}
