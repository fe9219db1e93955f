#pragma once
// XMenuScreen: the base of every full-screen menu, an interactive window with its own
// sound emitter. It also runs the option screens all menus share: the sound and display
// options (scripts 0x40002ec and 0x40002ed), whose rows show and change the game
// options, and the control screens (0x4000280 in a level, 0x40002ca in the front end),
// whose rows list the control bindings. A screen reaches them by loading their script;
// the base recognises them by the entity loaded.
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XSoundEmitter.h"
#include "Code/Game/hud/XHudInteractiveWnd.h"
#include "Kordwell/core/HashCode.h"

class XMenuScreen : public XHudInteractiveWnd {
public:
    static constexpr uint32_t kSoundOptionsScript = 0x040002ec;
    static constexpr uint32_t kDisplayOptionsScript = 0x040002ed;
    static constexpr uint32_t kLevelControlsScript = 0x04000280;
    static constexpr uint32_t kFrontEndControlsScript = 0x040002ca;
    static constexpr int32_t kExitKey = 0x46000037;
    // Sounds: confirm, option step, volume step, the sound-volume row's looping sample.
    static constexpr HashCode kConfirmSound = 0x1af002b0;
    static constexpr HashCode kStepSound = 0x1af002c0;
    static constexpr HashCode kVolumeSound = 0x1af002c3;
    static constexpr HashCode kSelectionSound = 0x1af002bd;
    // The pseudo-option of row 0, which opens the control screen.
    static constexpr uint32_t kConfigInputOption = 0xaabbccdd;
    static constexpr int kOptionRows = 14;
    static constexpr int kRowSlots = 23;
    static constexpr int kMusicRow = 7, kSoundRow = 8;
    // Check-box models of on/off rows.
    static constexpr int32_t kCheckOn = 0x020000e2, kCheckOff = 0x020000e3;
    static constexpr int32_t kPressHighlight = 0x150000cc;
    static constexpr int32_t kHelpText = 0x4900006e;
    // Control screens: the device row, the configure-all item, the device texts.
    static constexpr int32_t kDeviceRow = 0x46000047;
    static constexpr int32_t kConfigureAllItem = 0x4600005e;
    static constexpr int32_t kDeviceNameText = 0x4500024e;
    static constexpr int32_t kDevicePromptText = 0x490000a3;
    static constexpr int32_t kDeviceBinding = 0x150000bc;

    struct OptionRow {
        int32_t m_Event;
        uint32_t m_Option;
    };
    static const OptionRow kOptionRowTable[kOptionRows];
    static constexpr int32_t kRowBindings[kRowSlots] = {
        0x150000b0, 0x150000b1, 0x150000b2, 0x150000b3, 0x150000b4, 0x150000b5, 0x150000b6, 0x150000b7,
        0x150000b8, 0x150000b9, 0x150000ba, 0x150000bb, 0x150000e4, 0x150000e5, 0x150000e6, 0x150000e7,
        0x150000e8, 0x150000e9, 0x150000ea, 0x150000eb, 0x150000ec, 0x150000ed, 0x150000f0,
    };
    static const int32_t kNameTexts[kRowSlots];
    static constexpr int32_t kValueTexts[kRowSlots] = {
        0x4500005e, 0x45000068, 0x45000061, 0x45000063, 0x45000065, 0x45000067, 0x45000165, 0x45000167,
        0x4500023e, 0x4500023f, 0x45000240, 0x45000241, 0x45000303, 0x45000304, 0x45000305, 0x45000306,
        0x45000307, 0x45000308, 0x45000309, 0x4500030a, 0x4500030b, 0x4500030c, 0x4500030d,
    };

    // owner: the pointer that holds this screen, cleared when it goes away (may be null).
    explicit XMenuScreen(XHudScriptWnd** owner = nullptr);
    ~XMenuScreen() override;

    // The timeline plays to a key (-999: back to the start).
    using XHudScriptWnd::GoToKey;
    void GoToKey(int32_t key) { XHudScriptWnd::GoToKey(float(key), false); }
    // Selects the item of a key id.
    void SelectElement(int32_t id) { SelectItemByKeyId(id, false); }
    // Removes the item of a key id.
    void RemoveElement(int32_t id) { RemoveItemAt(FindItemByKeyId(id)); }
    // Stops the looping sample the screen plays while its sound-volume row is selected.
    void StopSelectionSound();

    // The front end's load of a slot: the save manager's load flow, and once it is done
    // the loaded game goes into the live continue point. The flow's result, 4 (damaged)
    // when the loaded game does not read.
    static int32_t LoadGameFromSlot(int32_t slot, uint8_t& busy, bool restart);
    // The menus' remembered selection (-1 none), which a new game without storage
    // hands to the application.
    static int32_t s_LastSelection;

    bool IsOptionScreen() const;
    bool IsControlScreen() const;
    // The option row of an item event (-1 none).
    static int OptionRowOfEvent(int32_t event);
    static int OptionRowOfOption(uint32_t option);
    // The row of a row binding id, or of a binding of the row groups (-1 none).
    static int RowOfBinding(int32_t id);
    // The binding row (0-15) of a control-row item event (-1 none).
    static int ControlRowOfEvent(int32_t event);

    // One binding captured for a control row; true once done (the row is set, and a
    // binding of a sharing group that held the new code takes the row's old one).
    bool ConfigureBinding(int row);
    // One step of a configure-all pass; true once it ended (cancelled tells how).
    bool ConfigureAllStep(bool& cancelled);
    // The binding texts of the rows and the device's name.
    void RefreshBindingText(int row);
    void RefreshBindingTexts();
    void RefreshDeviceTexts();
    // The device row: steps the control device; a device without stored bindings
    // starts the configure-all pass (the old device kept to restore on cancel).
    void ChangeDevice(int32_t delta);

    // Steps an option by delta (0: keeps it), sets it and shows it; the value.
    int32_t StepOption(uint32_t optionId, int32_t delta);
    // Sets an option (persist: written to the settings) and shows it.
    void SetOption(uint32_t optionId, int32_t value, bool persist);
    // Shows an option's value on its row (option screens only).
    void ShowOptionValue(uint32_t optionId, int32_t value);
    // Hides the press highlight after a confirmed action.
    void HidePressHighlight();
    // Plays a sound on the screen's emitter (every sound of the menus goes through here).
    virtual void PlayMenuSound(HashCode id);

    // ----- Overrides -----
    void Update() override;
    void OnScriptLoaded() override;
    void OnClear() override;
    void OnChildAttached(XHudChildLink& link) override;
    bool OnObjectEnter(XHudObjectBinding& binding) override;
    bool OnModelEnter(XHudModelBinding& binding) override;
    bool OnTextEnter(XHudTextChannel& text) override;
    bool FilterTextId(XHudTextChannel& text, int32_t& textId) override;
    void OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window) override;
    void OnItemDeselected(XHudMenuItem* item, XHudScriptWnd* window) override;
    bool OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window) override;
    void UpdateItem(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window) override;
    const char* GetName() override { return "XMenuScreen"; }

    XSoundEmitter m_Sound;
    int32_t m_ConfigRow = -1;
    int32_t m_CapturedCodes[XGameControls::kActions] = {};
    int32_t m_SavedScheme = -1;

private:
    // The slider children of the volume rows jump to their volumes.
    void JumpSliders();
    void JumpSlider(XHudChildLink& link, uint32_t option);
};
