#pragma once
// The game's options: every option is a game variable (key type 0x58) of the live
// continue point. The table registers each option with its default, text id and label,
// computes the values that depend on other options, pushes a value into the engine,
// steps and describes values for the options screens, and keeps the persistent options
// and the control bindings of each input device in the settings section "TovrelOptions".
#include "Code/Game/app/XOptionRegistry.h"

#include <cstdint>

class KWSettingsSection;
class XContinuePointManager;
struct XInputDeviceRef;

class XGameOptions : public XOptionRegistry {
public:
    enum : uint32_t {
        kWidescreen = 0x58000008,
        kRumble = 0x58000009,
        kScreenAdjustY = 0x5800000a,
        kScreenAdjustX = 0x5800000b,
        kSoundMode = 0x5800000c,
        kSoundVolume = 0x5800000d,
        kMusicVolume = 0x5800000e,
        kInvertCameraX = 0x5800000f,
        kInvertCameraY = 0x58000010,
        kVideoMode = 0x58000011,
        kSubtitles = 0x58000012,
        kGamma = 0x58000013,
        kFullScreen = 0x58000014,
        kBitMode = 0x58000015,
        kControlDevice = 0x58000016,
        kSoundDriver = 0x58000017,  // a place in the sound client's device list; -1 none
        kInvertFPCameraX = 0x5800002a,
        kInvertFPCameraY = 0x5800002b,
        kEffects = 0x58000033,
        kShadows = 0x58000034,
        kParticleDetail = 0x58000035,
    };
    static constexpr int kBindingCount = 16;
    static constexpr int kMaxIds = 40;
    // A bindable action: the action number, its option key, text id and label.
    struct Binding {
        int32_t m_Action;
        HashCode m_Key;
        uint32_t m_TextId;
        const char* m_pLabel;
    };
    static const Binding kBindings[kBindingCount];

    // Registers every option (once, at engine start-up) and caches the music volume.
    void RegisterOptions();
    // The variable's value or the registered default; the video mode follows the bit-mode
    // and full-screen options, shadows read 0 when the display has no shaders, rumble 0
    // with the keyboard as control device.
    int32_t GetValue(HashCode key) const;
    // Sets the variable. A new control device first saves the old device's bindings
    // (unless noBindingSave) and then loads its own; a persistent option is written to the
    // settings file at once unless noSave.
    void SetValue(HashCode key, int32_t value, bool noSave = false, bool noBindingSave = false);
    // Pushes a value into the engine; a value out of the option's range counts as the
    // registered default.
    void ApplyValue(HashCode key, int32_t value);
    void ApplyOption(HashCode key) { ApplyValue(key, GetValue(key)); }
    void ApplyAll();

    int32_t StepValue(HashCode key, int32_t value, int32_t step) override;
    void DescribeValue(HashCode key, int32_t value, int32_t& textId, KWString& text, KWWideString& deviceName) override;

    // The registered text id and label; -1 and "Invalid option type" for an unknown key.
    void GetOptionInfo(HashCode key, int32_t& textId, const char*& label) const;
    // Ducks the music: the sound client's music volume becomes percent (0..100) of the
    // cached music volume.
    void SetMusicVolumePercent(int32_t percent);

    // ----- The settings file -----
    // At game start: stored values become the registered defaults (the variables are
    // not set); then the control device and its bindings.
    void LoadOptions();
    // Reads one option's entry; false when it is missing, empty or does not name a
    // present device.
    bool LoadOption(HashCode key, int32_t& value);
    // Writes one option's entry (a device without a GUID is not written). The control
    // device and the sound driver are written as their device's GUID text; the sound
    // driver's GUID is the identifier the sound client lists for its device.
    void SaveOption(HashCode key);
    // The control device's sixteen bindings: its default table with stored values over
    // it become defaults and variables; SaveBindings writes them under the device's GUID.
    void LoadBindings();
    void SaveBindings();
    // Sets the control device's sixteen bindings back to its default table and saves
    // them (the control screen's reset); nothing for a device without a table.
    void ResetBindings();
    // True when nothing is stored for the device (also for a device without a GUID, for
    // which deviceExists is false).
    bool HasNoStoredBindings(int32_t device, bool& deviceExists);

    // ----- Id lists and value ranges -----
    static bool IsPersistent(HashCode key);
    // Each writes at most max ids and returns the count.
    static int ListPersistentOptionIds(HashCode* out, int max);
    static int ListControlOptionIds(HashCode* out, int max);
    static int ListKeptVariableIds(HashCode* out, int max);
    static bool IsKeptVariable(HashCode key);
    static bool IsBindingKey(HashCode key);
    // Whether a value from outside (the settings file, a saved stream) is one the option
    // can take; deviceKind is the control device's kind for the bindings (1 keyboard).
    static bool IsValueInRange(HashCode key, int32_t value, uint32_t deviceKind);
    // Drops every variable of the manager whose value is out of range, so that the
    // registered default holds.
    static void RejectOutOfRangeVariables(XContinuePointManager& manager);

    // The GUID text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" of 16 bytes (the first three
    // fields little-endian words), and its reverse, which needs all eleven fields.
    static void FormatGuid(const uint8_t (&guid)[16], char (&out)[40]);
    static bool ParseGuid(const char* text, uint8_t (&guid)[16]);
    // The decimal integer at the end of the text (0 without digits); false when it does
    // not fit in 32 bits.
    static bool ParseTrailingInteger(const char* text, int32_t& value);

    // The last applied music volume.
    int32_t m_CachedMusicVolume = 70;

private:
    // The settings key of the option into out; false when it has none (a binding without
    // a control-device GUID).
    bool GetSettingsKey(HashCode key, char (&out)[96]) const;
    int32_t GetStoredValue(HashCode key) const;
};

// Values the options push into the game's camera and cutscene code: the camera's and
// the first-person camera's X and Y signs (-1 inverted) and the subtitles flag.
extern int32_t g_CameraSign[2];
extern float g_FirstPersonCameraSign[2];
extern uint8_t g_Subtitles;
