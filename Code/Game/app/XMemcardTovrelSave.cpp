/*
 * Turns continue-point state into a fixed-size save image and back. Saving serializes a manager
 * into a stream and copies it to the area; loading parses the area into a temporary manager and
 * hands that on only when the parse succeeds. The live manager and the app's replay flag are
 * shared state: ApplyLoad sets the flag, and PrepareSave reads it to choose between overwriting
 * and merging.
 */
#include "Code/Game/app/XMemcardTovrelSave.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XLevelTable.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr HashCode kEntryVariable = 0x58000001;
constexpr HashCode kLevelVariable = 0x58000006;

void* CreateTovrelSave() { return new XMemcardTovrelSave(); }

XGameApp* GameApp() { return dynamic_cast<XGameApp*>(g_App); }

void AppendText(KWWideString& text, int32_t id, const char* fallback)
{
    if (XGameApp* app = GameApp())
        app->GetText(id, text, fallback);
    else if (fallback)
        text.AppendText(fallback);
}

// The title of the stored level and a line break, or "ERROR LEVEL?\n".
void AppendLevelTitle(KWWideString& text, const XContinuePointManager& stored, bool lineBreak)
{
    // A stream without a level variable is titled as the first level of the table.
    const HashCode level = stored.GetVariable(kLevelVariable, GetLevelTableRow(0)->m_Level);
    const XLevelTableRow* row = GetLevelTableRow(GetLevelTableIndex(level));
    if (!row) {
        text.AppendText("ERROR LEVEL?\n");
        return;
    }
    AppendText(text, row->m_Title, row->m_Name);
    if (lineBreak) text.AppendText("\n");
}

}  // namespace

const KWClassRecord XMemcardTovrelSave::s_Class = {&XMemcardGameSave::s_Class, "XMemcardTovrelSave",
                                                   int32_t(sizeof(XMemcardTovrelSave)), &CreateTovrelSave, nullptr};

XMemcardTovrelSave::XMemcardTovrelSave()
{
    m_Image.m_Tag = 0;
    std::memset(m_Image.m_Area, 0xFA, sizeof m_Image.m_Area);
}

bool XMemcardTovrelSave::CopyStream(const XBinaryBuffer& stream)
{
    // A stream of 51199 bytes fits and one of 51200 is refused. A shorter stream replaces only its
    // own length, so the bytes behind it keep what the area held before.
    if (stream.GetSize() > kLongestStream) return false;
    std::memcpy(m_Image.m_Area, stream.GetData(), size_t(stream.GetSize()));
    return true;
}

bool XMemcardTovrelSave::ReadInto(XContinuePointManager& target) const
{
    XContinuePointManager parsed;
    int64_t end = 0;
    if (!parsed.ReadContinuePoint(m_Image.m_Area, kAreaSize, end)) return false;
    // Saved values are outside input: an option out of its range falls back to its
    // registered default.
    XGameOptions::RejectOutOfRangeVariables(parsed);
    target.CopyFrom(parsed);
    return true;
}

bool XMemcardTovrelSave::HoldsReadableData() const
{
    // The parsed manager is thrown away; only the parse result matters. IsValid compares just the
    // tag, so an image can pass there and still fail here.
    XContinuePointManager parsed;
    int64_t end = 0;
    return parsed.ReadContinuePoint(m_Image.m_Area, kAreaSize, end);
}

void XMemcardTovrelSave::NewImage(int32_t arg)
{
    (void)arg;
    // The stream is copied to the same offset afterwards, so a stored stream of four bytes or more
    // overwrites the marker.
    std::memset(m_Image.m_Area, 0xFB, sizeof m_Image.m_Area);
    const uint32_t marker = 0x00ABCDEFu;
    std::memcpy(m_Image.m_Area, &marker, 4);
    m_Image.m_Tag = kTag;
    XContinuePointManager fresh;
    // The reset runs on a copy, so the current options carry over while the running game's manager
    // stays untouched.
    fresh.CopyFrom(g_ContinuePointManager);
    fresh.StartNewGame(false);
    XBinaryBuffer stream;
    fresh.WriteContinuePoint(stream);
    CopyStream(stream);
}

bool XMemcardTovrelSave::PrepareSave(int32_t slot)
{
    (void)slot;
    XBinaryBuffer stream;
    XGameApp* app = GameApp();
    if (app && app->m_Replay) {
        // Progress of the earlier save is kept; persistent collectables and options
        // follow the player. A work image that does not parse is not merged into (it
        // would be saved half-read): the save is refused and nothing is written.
        XContinuePointManager stored;
        int64_t end = 0;
        if (!stored.ReadContinuePoint(m_Image.m_Area, kAreaSize, end)) return false;
        stored.MergeFrom(g_ContinuePointManager);
        stored.WriteContinuePoint(stream);
    } else {
        g_ContinuePointManager.WriteContinuePoint(stream);
    }
    // The tag is written only after the stream fits, so a refused save leaves both tag and area as
    // they were.
    if (!CopyStream(stream)) return false;
    m_Image.m_Tag = kTag;
    return true;
}

void XMemcardTovrelSave::StartNewGame()
{
    g_ContinuePointManager.StartNewGame(false);
    if (XGameApp* app = GameApp())
        app->RequestLevelChange(XGameApp::kStateLevel, GetLevelTableRow(0)->m_Level, 0, false);
}

bool XMemcardTovrelSave::ApplyLoad(bool readImage, int32_t levelRow)
{
    // This must come first: a failed parse returns before the replay flag, the entry variable or
    // the requested level is touched. Without readImage the live manager is used as it stands.
    if (readImage && !ReadInto(g_ContinuePointManager)) return false;
    XGameApp* app = GameApp();
    // All bits set stands for "no level stored" and leads to the first level of the table.
    HashCode level = g_ContinuePointManager.GetVariable(kLevelVariable, 0xFFFFFFFFu);
    if (level == 0xFFFFFFFFu) level = GetLevelTableRow(0)->m_Level;
    int32_t entry = int32_t(g_ContinuePointManager.GetVariable(kEntryVariable, 0));
    const XLevelTableRow* row = levelRow >= 0 ? GetLevelTableRow(levelRow) : nullptr;
    // Say the save names the level of row 5 at entry 2. A levelRow of 3 sets the replay flag and
    // asks for row 3's level at entry 0; a levelRow of 5 or -1 clears the flag and asks for the
    // saved level at entry 2.
    if (row && row->m_Level != level) {
        if (app) app->m_Replay = 1;
        g_ContinuePointManager.SetVariable(kEntryVariable, 0);
        level = row->m_Level;
        entry = 0;
    } else if (app) {
        app->m_Replay = 0;
    }
    if (app) app->RequestLevelChange(XGameApp::kStateLevel, level, entry, false);
    return true;
}

void XMemcardTovrelSave::GetDescription(KWWideString& text, int32_t status)
{
    if (status != kStatusValid) {
        // The qualified call matters: a plain GetDescription call would dispatch back to this
        // override and recurse without end.
        XMemcardGameSave::GetDescription(text, status);
        return;
    }
    XContinuePointManager stored;
    // A slot reported as valid can still hold a stream that does not parse; it is then described
    // as damaged.
    if (!ReadInto(stored)) {
        XMemcardGameSave::GetDescription(text, kStatusDamaged);
        return;
    }
    AppendLevelTitle(text, stored, true);
    AppendText(text, 0x49000070, "SCRAP:");
    XInventoryItemTable pickups;
    // The inventory is restored into a local table just to read the count, so the player's own
    // tables are not involved.
    stored.RestoreInventoryTable(pickups, 0);
    char count[16];
    // The longest int takes 11 characters; with the line break and terminator that is 13 of the 16
    // bytes.
    std::snprintf(count, sizeof count, "%d\n", pickups.GetCount(XInventoryItemTable::kScrap));
    text.AppendText(count);
}

void XMemcardTovrelSave::GetShortDescription(KWWideString& text, int32_t status)
{
    if (status != kStatusValid) {
        XMemcardGameSave::GetDescription(text, status);
        return;
    }
    XContinuePointManager stored;
    if (!ReadInto(stored)) XMemcardGameSave::GetDescription(text, kStatusDamaged);
    AppendLevelTitle(text, stored, false);
}
