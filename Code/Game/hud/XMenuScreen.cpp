/*
 * Drives the option and control screens that menus share, telling them apart by the loaded
 * script's entity id. Parallel tables turn item events, bindings and text ids into one row number,
 * and through that row the hooks read and write the application's options and refresh what is
 * drawn. A left or right press steps an option at once, while capturing an input is spread over
 * updates: OnItemAction marks the item busy, and UpdateItem then polls ConfigureBinding or
 * ConfigureAllStep until it returns true. A configure-all pass keeps its place in m_ConfigRow and
 * its codes in m_CapturedCodes between polls.
 */
#include "Code/Game/hud/XMenuScreen.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/hud/XHudConfigInput.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Kordwell/core/KWString.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/render/KWDisplay.h"

int32_t XMenuScreen::s_LastSelection = -1;

// The index is the row number, so the order must agree with kMusicRow, kSoundRow, kShadowsRow and
// IsOnOffRow, and with the binding and text tables. Row 7, for example, pairs event 0x46000029
// with the music volume.
const XMenuScreen::OptionRow XMenuScreen::kOptionRowTable[kOptionRows] = {
    {0x46000022, kConfigInputOption},
    {0x46000023, XGameOptions::kVideoMode},
    {0x46000024, XGameOptions::kBitMode},
    {0x46000025, XGameOptions::kEffects},
    {0x46000026, XGameOptions::kShadows},
    {0x46000027, XGameOptions::kParticleDetail},
    {0x46000028, XGameOptions::kSubtitles},
    {0x46000029, XGameOptions::kMusicVolume},
    {0x4600002a, XGameOptions::kSoundVolume},
    {0x46000039, XGameOptions::kSoundMode},
    {0x4600003a, XGameOptions::kInvertCameraX},
    {0x4600003b, XGameOptions::kInvertCameraY},
    {0x46000050, XGameOptions::kInvertFPCameraX},
    {0x46000061, XGameOptions::kInvertFPCameraY},
};

const int32_t XMenuScreen::kNameTexts[kRowSlots] = {
    0x4500005d, 0x4500005f, 0x45000060, 0x45000062, 0x45000064, 0x45000066, 0x45000164, 0x45000166,
    0x4500023a, 0x4500023b, 0x4500023c, 0x4500023d, 0x450002f8, 0x450002f9, 0x450002fa, 0x450002fb,
    0x450002fc, 0x450002fd, 0x450002fe, 0x450002ff, 0x45000300, 0x45000301, 0x45000302,
};

namespace {

// The two binding groups also read as row bindings (rows 0-15).
constexpr int32_t kRowGroupA[16] = {0x1500002f, 0x15000031, 0x15000037, 0x1500003a, 0x1500004e, 0x15000050,
                                    0x15000052, 0x1500007b, 0x15000080, 0x15000083, 0x15000085, 0x15000087,
                                    0x15000089, 0x150000d0, 0x150000d2, 0x150000d4};
// Index i names the same row here as in kRowGroupA, so the two tables must stay in step:
// 0x15000031 there and 0x15000032 here both give row 1.
constexpr int32_t kRowGroupB[16] = {0x15000030, 0x15000032, 0x15000038, 0x1500003b, 0x1500004f, 0x15000051,
                                    0x15000053, 0x15000081, 0x15000082, 0x15000084, 0x15000086, 0x15000088,
                                    0x150000cf, 0x150000d1, 0x150000d3, 0x150000d5};

// Text ids of the shared menu scripts and the control texts they show.
constexpr int32_t kTextMap[][2] = {
    {0x45000001, 0x49000001}, {0x45000002, 0x49000002}, {0x45000003, 0x4900002c}, {0x45000004, 0x49000035},
    {0x45000005, 0x49000021}, {0x45000006, 0x49000022}, {0x45000007, 0x49000023}, {0x4500000e, 0x49000024},
    {0x4500000f, 0x49000025}, {0x45000010, 0x49000042}, {0x4500001a, 0x49000026}, {0x45000020, 0x4900003e},
    {0x45000022, 0x49000043}, {0x45000024, 0x49000027}, {0x45000025, 0x49000028}, {0x4500002f, 0x49000029},
    {0x45000030, 0x4900002a}, {0x45000031, 0x4900002b}, {0x4500004e, 0x4900002f}, {0x4500004f, 0x49000031},
    {0x4500005b, 0x49000032},
};

constexpr int32_t kConfigInputText = 0x4900005f;
constexpr const char* kConfigInputLabel = "Config input";
constexpr int32_t kRowZeroHelp = 0x4900002f;
constexpr int kShadowsRow = 4;

XGameOptions* Options()
{
    XGameApp* app = XGameApp::Get();
    return app ? &app->m_Options : nullptr;
}

// Gives the first matching index, or -1. IsVolumeRow and RefreshBindingText both reject -1, so a
// failed lookup can be passed on to them unchecked.
int IndexIn(const int32_t* table, int count, int32_t id)
{
    for (int i = 0; i < count; ++i)
        if (table[i] == id) return i;
    return -1;
}

bool IsVolumeRow(int row) { return row == XMenuScreen::kMusicRow || row == XMenuScreen::kSoundRow; }
// Rows 6 and 10 to 13 are the subtitles and the four camera inversions in kOptionRowTable; moving
// a row there means changing these numbers too.
bool IsOnOffRow(int row) { return row == 6 || (row >= 10 && row <= 13); }

}  // namespace

XMenuScreen::XMenuScreen(XHudScriptWnd** owner) : XHudInteractiveWnd(owner)
{
    ClearBindingBuffer(m_CapturedCodes);
}

XMenuScreen::~XMenuScreen() = default;

void XMenuScreen::StopSelectionSound() { m_Sound.StopSound(kSelectionSound); }

void XMenuScreen::PlayMenuSound(HashCode id) { m_Sound.m_Voices.Play(id); }

// busy is cleared before anything can fail, so the caller reads a defined value on each path. A
// result other than kDone goes back unchanged, before the image is read into the continue point.
int32_t XMenuScreen::LoadGameFromSlot(int32_t slot, uint8_t& busy, bool restart)
{
    busy = 0;
    if (!g_SaveGameManager) return XSaveGameManager::kFailed;
    const int32_t result = g_SaveGameManager->RunLoadGame(slot, busy, restart);
    if (result != XSaveGameManager::kDone) return result;
    // The cast gives null both when the manager has no work image and when the image is of another
    // type; either counts as a failed load.
    auto* image = dynamic_cast<XMemcardTovrelSave*>(g_SaveGameManager->m_pWorkImage);
    if (!image || !image->ReadInto(g_ContinuePointManager)) return XSaveGameManager::kFailed;
    return result;
}

// ----- Rows -----

bool XMenuScreen::IsOptionScreen() const
{
    return uint32_t(m_EntityId) == kSoundOptionsScript || uint32_t(m_EntityId) == kDisplayOptionsScript;
}

bool XMenuScreen::IsControlScreen() const
{
    return uint32_t(m_EntityId) == kLevelControlsScript || uint32_t(m_EntityId) == kFrontEndControlsScript;
}

int XMenuScreen::OptionRowOfEvent(int32_t event)
{
    for (int i = 0; i < kOptionRows; ++i)
        if (kOptionRowTable[i].m_Event == event) return i;
    return -1;
}

int XMenuScreen::OptionRowOfOption(uint32_t option)
{
    for (int i = 0; i < kOptionRows; ++i)
        if (kOptionRowTable[i].m_Option == option) return i;
    return -1;
}

// Control-row events come in two runs that join into one numbering: 0x4600003d to 0x46000046 give
// rows 0 to 9, and 0x46000051 continues at row 10. The final test turns a number past the binding
// rows into -1.
int XMenuScreen::ControlRowOfEvent(int32_t event)
{
    int row = -1;
    if (event >= 0x4600003d && event <= 0x46000046) row = event - 0x4600003d;
    else if (event >= 0x46000051 && event <= 0x4600005d) row = 10 + event - 0x46000051;
    return row < kControlBindingRows ? row : -1;
}

// One row can be reached through several ids, its row binding and one in each group: row 0 answers
// to 0x150000b0, 0x1500002f and 0x15000030.
int XMenuScreen::RowOfBinding(int32_t id)
{
    int row = IndexIn(kRowBindings, kRowSlots, id);
    if (row < 0) row = IndexIn(kRowGroupA, 16, id);
    if (row < 0) row = IndexIn(kRowGroupB, 16, id);
    return row;
}

// ----- Options -----

int32_t XMenuScreen::StepOption(uint32_t optionId, int32_t delta)
{
    XGameOptions* options = Options();
    if (optionId == kConfigInputOption || !options) return 0;
    int32_t value = options->GetValue(optionId);
    // A delta of 0 only reads: nothing is stored, though the row's value text is still made
    // visible below.
    if (delta != 0) {
        value = options->StepValue(optionId, value, delta);
        options->SetValue(optionId, value);
        ShowOptionValue(optionId, value);
    }
    const int row = OptionRowOfOption(optionId);
    if (row >= 0 && !IsVolumeRow(row))
        if (XHudTextChannel* text = FindText(kValueTexts[row])) text->m_Flags |= XHudTextChannel::kShown;
    return value;
}

void XMenuScreen::SetOption(uint32_t optionId, int32_t value, bool persist)
{
    XGameOptions* options = Options();
    if (optionId == kConfigInputOption || !options) return;
    // The last argument is the opposite of persist, so passing persist straight through would swap
    // the two cases.
    options->SetValue(optionId, value, !persist);
    ShowOptionValue(optionId, value);
}

void XMenuScreen::ShowOptionValue(uint32_t optionId, int32_t value)
{
    XGameOptions* options = Options();
    const int row = OptionRowOfOption(optionId);
    // An option may have no row, or the window may show another script; both end here with the
    // stored value untouched, so SetOption also works away from the option screens.
    if (!IsOptionScreen() || !options || row < 0) return;
    if (row == 0) {
        SetText(kValueTexts[0], "");
        if (XHudModelBinding* b = FindModelBinding(kRowBindings[0])) b->flags |= XHudBinding::kShown | XHudBinding::kDirty;
        return;
    }
    if (IsVolumeRow(row)) {
        // The slider shows the volume.
        if (XHudTextChannel* text = FindText(kValueTexts[row])) text->m_Flags &= ~XHudTextChannel::kShown;
        return;
    }
    int32_t textId = -1;
    KWString text;
    KWWideString wide;
    options->DescribeValue(optionId, value, textId, text, wide);
    // DescribeValue may answer in one of three forms, tried in this order: a text id, a non-empty
    // wide string, then the narrow string. With none of them filled the row's text becomes empty.
    if (textId != -1) SetText(kValueTexts[row], textId);
    else if (wide.Data() && wide.Data()[0]) SetText(kValueTexts[row], wide);
    else SetText(kValueTexts[row], text.Data() ? text.Data() : "");
    if (IsOnOffRow(row)) SetModelModel(kRowBindings[row], value ? kCheckOn : kCheckOff, GetInheritedFileId());
}

void XMenuScreen::HidePressHighlight()
{
    if (XHudModelBinding* b = FindModelBinding(kPressHighlight)) {
        b->flags &= ~XHudBinding::kShown;
        b->flags |= XHudBinding::kDirty;
    }
}

// ----- Control bindings -----

void XMenuScreen::RefreshBindingText(int row)
{
    if (!IsControlScreen() || row < 0 || row >= kControlBindingRows) return;
    KWWideString text;
    XHudConfigInput::GetBindingText(row, text);
    SetText(kValueTexts[row], text);
}

void XMenuScreen::RefreshBindingTexts()
{
    for (int row = 0; row < kControlBindingRows; ++row) RefreshBindingText(row);
}

void XMenuScreen::RefreshDeviceTexts()
{
    XGameApp* app = XGameApp::Get();
    if (!app || !IsControlScreen()) return;
    const uint32_t device = uint32_t(app->m_Options.GetValue(XGameOptions::kControlDevice));
    KWWideString name;
    // The device value packs two 16-bit parts: 0x00020001 asks for the name of {2, 1}.
    // ConfigureAllStep compares the upper part with kKeyboard.
    app->GetDeviceName({device >> 16, uint16_t(device & 0xFFFF)}, name);
    SetText(kDeviceNameText, name);
}

// Polled by UpdateItem while the row is busy: false means the capture is still waiting, true that
// the action can end. Missing options or a row out of range also give true, since false would keep
// the item busy with nothing to wait for.
bool XMenuScreen::ConfigureBinding(int row)
{
    XGameOptions* options = Options();
    if (!options || row < 0 || row >= kControlBindingRows) return true;
    const XControlBindingRow& own = g_ControlBindingTable[row];
    int32_t code = 0;
    const uint32_t device = uint32_t(options->GetValue(XGameOptions::kControlDevice));
    if (!XHudConfigInput::ShowConfigInput(device, int32_t(own.m_Action), code, nullptr, -1)) return false;
    XHudConfigInput::CloseConfigInputWindow();
    if (code == 0) return true;  // cancelled: the binding stays
    // The old code must be read before anything is written, because rows of a sharing group that
    // hold the new code receive it. If this row has 5 and captures 9, a grouped row holding 9 gets
    // 5 and this row then gets 9; a row outside the group keeps its 9.
    const int32_t old = options->GetValue(own.m_OptionKey);
    for (int r = 0; r < kControlBindingRows; ++r) {
        const XControlBindingRow& other = g_ControlBindingTable[r];
        if (r == row || !(other.m_Group & own.m_Group) || options->GetValue(other.m_OptionKey) != code) continue;
        options->SetValue(other.m_OptionKey, old);
        RefreshBindingText(r);
    }
    options->SetValue(own.m_OptionKey, code);
    RefreshBindingText(row);
    return true;
}

// Works as a state machine over m_ConfigRow: -1 is idle, the first call sets up row 0, and each
// captured input moves one row on. False asks for another call.
bool XMenuScreen::ConfigureAllStep(bool& cancelled)
{
    cancelled = false;
    XGameOptions* options = Options();
    if (!options) return true;
    const uint32_t device = uint32_t(options->GetValue(XGameOptions::kControlDevice));
    if (m_ConfigRow == -1) {
        // A keyboard asks for no input: its bindings are reset and the pass is over in its first
        // call.
        if ((device >> 16) == XHudConfigInput::kKeyboard) {
            options->ResetBindings();
            RefreshBindingTexts();
            return true;
        }
        m_ConfigRow = 0;
        ClearBindingBuffer(m_CapturedCodes);
        return false;
    }
    const uint32_t action = g_ControlBindingTable[m_ConfigRow].m_Action;
    int32_t code = 0;
    if (!XHudConfigInput::ShowConfigInput(device, int32_t(action), code, m_CapturedCodes, m_ConfigRow)) return false;
    // The captured codes have not reached the options yet, so a cancel drops them by ending the
    // pass. m_ConfigRow must go back to -1, or the next pass would resume in the middle.
    if (code == 0) {
        m_ConfigRow = -1;
        XHudConfigInput::CloseConfigInputWindow();
        cancelled = true;
        return true;
    }
    XHudConfigInput::ResetConfigInput();
    // Codes are filed by action, not by row, and the loop after the last row reads them back the
    // same way. Writing them together there means a half-finished pass changes no binding.
    m_CapturedCodes[action] = code;
    if (++m_ConfigRow < kControlBindingRows) return false;
    for (const XControlBindingRow& r : g_ControlBindingTable) options->SetValue(r.m_OptionKey, m_CapturedCodes[r.m_Action]);
    RefreshBindingTexts();
    m_ConfigRow = -1;
    XHudConfigInput::CloseConfigInputWindow();
    return true;
}

// ----- Element hooks -----

void XMenuScreen::JumpSlider(XHudChildLink& link, uint32_t option)
{
    XGameOptions* options = Options();
    if (!link.element || !options) return;
    // A volume of 75 moves the slider to key 0.75. The qualified call runs the base version even
    // if the child's class overrides GoToKey.
    link.element->XHudScriptWnd::GoToKey(float(options->GetValue(option)) * 0.01f, true);
}

void XMenuScreen::JumpSliders()
{
    for (int row : {kMusicRow, kSoundRow})
        if (XHudChildLink* link = FindChildLink(kRowBindings[row])) JumpSlider(*link, kOptionRowTable[row].m_Option);
}

void XMenuScreen::Update()
{
    if (IsOptionScreen()) JumpSliders();
    XHudInteractiveWnd::Update();
}

void XMenuScreen::OnScriptLoaded()
{
    XHudInteractiveWnd::OnScriptLoaded();
    if (IsOptionScreen()) {
        while (m_Items.GetCount() > kOptionRows) RemoveItemAt(m_Items.GetCount() - 1);
        for (int row : {kMusicRow, kSoundRow}) AttachChild(kRowBindings[row]);
    } else if (IsControlScreen()) {
        while (m_Items.GetCount() > 18) RemoveItemAt(m_Items.GetCount() - 1);
    }
}

void XMenuScreen::OnClear()
{
    XGameApp* app = XGameApp::Get();
    // The rebuild is done only in the level state; otherwise the flag stays set, so a later clear
    // can still do it.
    if (app && app->m_CurrentState == XGameApp::kStateLevel && app->m_InputRebuildPending) {
        app->CreateInputDevice();
        app->m_InputRebuildPending = 0;
    }
}

void XMenuScreen::OnChildAttached(XHudChildLink& link)
{
    const int row = IndexIn(kRowBindings, kRowSlots, link.id);
    if (IsVolumeRow(row)) JumpSlider(link, kOptionRowTable[row].m_Option);
}

bool XMenuScreen::OnObjectEnter(XHudObjectBinding& binding)
{
    if (IsControlScreen()) {
        if (binding.id == kDeviceBinding) RefreshDeviceTexts();
        else RefreshBindingText(RowOfBinding(binding.id));
    }
    return true;
}

bool XMenuScreen::OnModelEnter(XHudModelBinding& binding)
{
    const int row = RowOfBinding(binding.id);
    if (IsControlScreen()) {
        if (binding.id == kDeviceBinding) RefreshDeviceTexts();
        else if (row < kOptionRows) RefreshBindingText(row);
    }
    if (IsOptionScreen() && row >= 0 && row < kOptionRows) {
        const uint32_t option = kOptionRowTable[row].m_Option;
        if (option != kConfigInputOption)
            if (XGameOptions* options = Options()) ShowOptionValue(option, options->GetValue(option));
    }
    return true;
}

bool XMenuScreen::OnTextEnter(XHudTextChannel& text)
{
    // A text outside the value table gives -1, which also passes the comparison in this branch's
    // last return, so only value texts past the binding rows are refused.
    if (IsControlScreen()) {
        if (text.m_Id == kDeviceNameText) {
            RefreshDeviceTexts();
            return true;
        }
        const int nameRow = IndexIn(kNameTexts, kControlBindingRows, text.m_Id);
        if (nameRow >= 0) text.SetText(int32_t(g_ControlBindingTable[nameRow].m_TextId), nullptr, true);
        // Only the rows that list a binding show a value.
        return IndexIn(kValueTexts, kRowSlots, text.m_Id) < kControlBindingRows;
    }
    if (!IsOptionScreen()) return true;
    const int nameRow = IndexIn(kNameTexts, kRowSlots, text.m_Id);
    if (nameRow >= 0 && nameRow < kOptionRows) {
        int32_t textId = kConfigInputText;
        const char* label = kConfigInputLabel;
        if (nameRow != 0)
            if (XGameOptions* options = Options()) options->GetOptionInfo(kOptionRowTable[nameRow].m_Option, textId, label);
        if (textId != -1) text.SetText(textId, nullptr, true);
        else text.SetLiteralText(label);
        if (nameRow == kShadowsRow && g_Display && !g_Display->m_UseShaders) text.SetAlpha(0.5f);
        return true;
    }
    const int valueRow = IndexIn(kValueTexts, kRowSlots, text.m_Id);
    // Row 0 and the volume rows return false, because a model or a slider stands in for their
    // value text.
    if (valueRow >= 0) return valueRow != 0 && !IsVolumeRow(valueRow);
    return true;
}

bool XMenuScreen::FilterTextId(XHudTextChannel& text, int32_t& textId)
{
    (void)text;
    for (const auto& pair : kTextMap)
        if (pair[0] == textId) {
            textId = pair[1];
            break;
        }
    return true;
}

void XMenuScreen::OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window)
{
    (void)window;
    if (IsControlScreen()) SetText(kHelpText, item->id == kDeviceRow ? kHelpText : kRowZeroHelp);
    if (!IsOptionScreen()) return;
    const int row = OptionRowOfEvent(item->id);
    // FindVoice keeps the looping sample from starting twice when the row is selected again while
    // it plays; OnItemDeselected stops it.
    if (row == kSoundRow && !m_Sound.FindVoice(kSelectionSound)) PlayMenuSound(kSelectionSound);
    SetText(kHelpText, row == 0 ? kRowZeroHelp : kHelpText);
}

void XMenuScreen::OnItemDeselected(XHudMenuItem* item, XHudScriptWnd* window)
{
    (void)window;
    if (IsOptionScreen() && OptionRowOfEvent(item->id) == kSoundRow) StopSelectionSound();
}

// True tells the caller that the action was consumed. False does not mean that nothing happened:
// the device row and row 0 act and still return false, so XPauseScreen goes on to its own
// handling.
bool XMenuScreen::OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window)
{
    (void)window;
    if (ControlRowOfEvent(item->id) >= 0) {
        if (action != kActionSelect) return false;
        BeginItemAction(item, 0);
        return true;
    }
    if (item->id == kDeviceRow) {
        if (action == kActionLeft || action == kActionRight) ChangeDevice(action == kActionRight ? 1 : -1);
        return false;
    }
    if (item->id == kConfigureAllItem) {
        if (action != kActionSelect) return false;
        BeginItemAction(item, 0);
        // The lock must be set before UpdateItem runs the first step: a keyboard pass ends inside
        // that call and unlocks input, and a lock set afterwards would stay.
        m_InputLocked = true;
        UpdateItem(item, 1, this);
        return true;
    }
    const int row = OptionRowOfEvent(item->id);
    if (row < 0) return false;
    if (row == 0) {
        if (action != kActionSelect) return false;
        XGameApp* app = XGameApp::Get();
        const bool frontEnd = app && app->m_CurrentState == XGameApp::kStateFrontEnd;
        ChangeScript(int32_t(frontEnd ? kFrontEndControlsScript : kLevelControlsScript), false, kExitKey);
        GoToKeyById(kExitKey, false);
        PlayMenuSound(kConfirmSound);
        HidePressHighlight();
        return false;
    }
    if (action != kActionLeft && action != kActionRight) return false;
    StepOption(kOptionRowTable[row].m_Option, action == kActionRight ? 1 : -1);
    PlayMenuSound(IsVolumeRow(row) ? kVolumeSound : kStepSound);
    return true;
}

void XMenuScreen::UpdateItem(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window)
{
    (void)arg, (void)window;
    // This method has two jobs: it moves a busy capture on by one step, and for volume rows it
    // repeats the step while IsActionRepeated reports left or right.
    if (item == m_pBusyItem) {
        const int controlRow = ControlRowOfEvent(item->id);
        if (controlRow >= 0) {
            if (ConfigureBinding(controlRow)) EndItemAction(item);
            return;
        }
        if (item->id == kConfigureAllItem) {
            bool cancelled = false;
            if (!ConfigureAllStep(cancelled)) return;
            EndItemAction(item);
            m_InputLocked = false;
            // m_SavedScheme holds a device only when ChangeDevice began the pass. When the player
            // picks configure-all directly it is -1, and a cancel keeps the current device.
            if (cancelled && m_SavedScheme != -1)
                if (XGameOptions* options = Options()) options->SetValue(XGameOptions::kControlDevice, m_SavedScheme);
            RefreshDeviceTexts();
            m_SavedScheme = -1;
            return;
        }
    }
    const int row = OptionRowOfEvent(item->id);
    if (!IsVolumeRow(row)) return;
    for (int32_t action : {kActionLeft, kActionRight}) {
        if (!IsActionRepeated(action)) continue;
        StepOption(kOptionRowTable[row].m_Option, action == kActionRight ? 1 : -1);
        PlayMenuSound(kVolumeSound);
    }
}

void XMenuScreen::ChangeDevice(int32_t delta)
{
    XGameOptions* options = Options();
    if (!options) return;
    const int32_t old = options->GetValue(XGameOptions::kControlDevice);
    const int32_t next = options->StepValue(XGameOptions::kControlDevice, old, delta);
    bool exists = false;
    const int item = FindItemByKeyId(kConfigureAllItem);
    if (item >= 0 && next != old && options->HasNoStoredBindings(next, exists)) {
        // A device without bindings of its own is configured at once.
        m_SavedScheme = old;
        // The old device is saved and the new one stored before the action starts, since
        // ConfigureAllStep reads the current device and a pass that ends at once clears
        // m_SavedScheme.
        StepOption(XGameOptions::kControlDevice, delta);
        OnItemAction(GetItem(item), kActionSelect, this);
        return;
    }
    StepOption(XGameOptions::kControlDevice, delta);
    RefreshDeviceTexts();
    RefreshBindingTexts();
}
