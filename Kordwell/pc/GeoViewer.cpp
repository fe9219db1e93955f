/*
 * Loads one geometry file at a time, lists its assets in menus and draws the chosen one as a
 * preview item, a texture sprite or a map. Menu ids carry the choice: OnCommand reads them as
 * commands, file hash codes or an asset kind with an index. Mouse events mostly gather state that
 * OnUpdate turns into camera or model movement. A change of m_AssetIndex is a request: OnDraw
 * compares it with m_ShownIndex, drops the old preview and lets DrawPreview make the next. The
 * viewer owns the preview and releases it before the file it came from.
 */
#include "Kordwell/pc/GeoViewer.h"

#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/pc/GeoViewerInfoWnd.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCToolPlacement.h"
#include "Kordwell/pc/PCToolWindows.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/tools/KWInfoTree.h"
#include "Kordwell/tools/KWWatcher.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Platform/Address32.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = kPi / 180.0f;
// Held in m_FileHash it means that no file is open; GetFile then gives null without a lookup.
constexpr uint32_t kNoFile = 0xffffffffu;
// The render-state flag of a state that carries a lighting block in its texture word.
constexpr uint16_t kStateLighting = 0x40;
constexpr const char* kHistorySection = "FileHistory";

// Engine key codes (keyboard usages).
enum : uint32_t {
    // UpdateKeys adds a history slot number to kKey1, which relies on the digit keys having
    // consecutive codes: slot 0 is the "1" key, slot 1 the "2" key.
    kKeyA = 0x04, kKeyE = 0x08, kKeyF = 0x09, kKeyI = 0x0c, kKeyM = 0x10, kKeyP = 0x13, kKeyS = 0x16,
    kKeyT = 0x17, kKeyW = 0x1a, kKey1 = 0x1e, kKeyMinus = 0x2d, kKeyEquals = 0x2e, kKeyLeftBracket = 0x2f,
    kKeyRightBracket = 0x30, kKeyComma = 0x36, kKeyPeriod = 0x37, kKeyRight = 0x4f, kKeyLeft = 0x50,
    kKeyLeftCtrl = 0xe0, kKeyLeftAlt = 0xe2, kKeyRightCtrl = 0xe4, kKeyRightAlt = 0xe6,
};
// Controller 0's button bits the viewer reads.
constexpr uint32_t kPadPrevious = 0x100000, kPadNext = 0x400000, kPadAway = 2, kPadToward = 1;
// Camera moves a frame along the view direction (events 32 and 64, the controller).
constexpr float kCameraStep = 0.25f, kModelStep = 0.05f;

// These four helpers report no input while the keyboard or pad object does not exist, so the
// update code needs no null checks of its own.
bool Pressed(uint32_t key) { return g_Keyboard && g_Keyboard->IsKeyPressed(key); }
bool Down(uint32_t key) { return g_Keyboard && g_Keyboard->IsKeyDown(key); }
float Axis(int i) { return g_PadInput ? g_PadInput->m_Analog[0][i] : 0.0f; }
uint32_t PadButtons() { return g_PadInput ? g_PadInput->m_Raw[0] : 0u; }

// The text after the last "\" (loaded names may carry "/" too).
const char* LastComponent(const char* name)
{
    if (!name) return "";
    const char* last = name;
    // Both separators count, so "a\b/c" gives "c"; a name that ends in a separator gives an empty
    // text.
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') last = p + 1;
    return last;
}

// The result points into the entry's own name rather than to a copy, and is an empty text when
// there is no load queue, no such entry or no name.
const char* EntryName(HashCode code)
{
    const KWPackedFileEntry* e = g_LoadQueue ? g_LoadQueue->FindEntryByHash(code) : nullptr;
    return e ? LastComponent(e->m_pName) : "";
}

// The table of an asset kind.
int KindTable(uint32_t kind)
{
    // The -1 for other kinds must be tested before it is used as a table index, as KindCodeBase
    // and CountAssets do.
    switch (kind) {
    case GeoViewer::kEntity: return KW_GEOTABLE_ENTITY;
    case GeoViewer::kAnim: return KW_GEOTABLE_ANIM;
    case GeoViewer::kScript: return KW_GEOTABLE_SCRIPT;
    case GeoViewer::kMap: return KW_GEOTABLE_MAP;
    case GeoViewer::kSkin: return KW_GEOTABLE_ANIM_SKIN;
    case GeoViewer::kParticle: return KW_GEOTABLE_PARTICLE;
    case GeoViewer::kTexture: return KW_GEOTABLE_TEXTURE;
    case GeoViewer::kSwoosh: return KW_GEOTABLE_SWOOSH;
    default: return -1;
    }
}

// The hash-code type byte (with bit 31) of a kind's assets: an asset's code is this
// shifted into the top byte, ORed with its index.
uint32_t KindCodeBase(uint32_t kind)
{
    const int table = KindTable(kind);
    // A type byte of 0x06 gives 0x86000000, and ORing in index 3 gives the code 0x86000003. A kind
    // without a table gives 0.
    return table < 0 ? 0u : 0x80000000u | (GetGeoTableInfo(table).m_HashType << 24);
}

// The first mounted index's entries, ordered by name (the index keeps its own order).
void SortedEntries(GrowableArray<const KWPackedFileEntry*>& out)
{
    // The list is emptied first, so without a queue or a mounted index the caller gets no entries
    // rather than old ones.
    out.SetCount(0, 16);
    if (!g_LoadQueue || g_LoadQueue->m_Indexes.GetCount() == 0) return;
    const KWPackedFileIndex& index = *g_LoadQueue->m_Indexes.GetData()[0];
    // The list holds addresses of the index's own entries, so it must not be kept beyond the
    // index.
    for (int i = 0; i < index.GetEntryCount(); ++i) out.Add(&index.GetEntry(i));
    // A missing name sorts as an empty one, ahead of the rest. The stable sort leaves equal names
    // in index order, so the file menus and StepFile go through the files in the same order each
    // time.
    std::stable_sort(out.GetData(), out.GetData() + out.GetCount(),
                     [](const KWPackedFileEntry* a, const KWPackedFileEntry* b) {
                         return std::strcmp(a->m_pName ? a->m_pName : "", b->m_pName ? b->m_pName : "") < 0;
                     });
}

// A range test: OnCommand would ignore a new kind whose value lies outside kEntity to kSwoosh.
bool IsKnownKind(uint32_t kind) { return kind >= GeoViewer::kEntity && kind <= GeoViewer::kSwoosh; }

// With a single non-zero angle the axis order behind selector 4 has no effect on the result.
KWMatrix RotationY(float radians) { return KWMatrix::FromRotation({0, radians, 0, 0}, KWEulerOrder(4)); }
KWMatrix RotationX(float radians) { return KWMatrix::FromRotation({radians, 0, 0, 0}, KWEulerOrder(4)); }

// Uses the 3 x 3 part only: row 3 and v.w are left out, so a direction or an offset is turned
// without being moved. Any scale in the matrix still applies.
KWVector Rotate(const KWVector& v, const KWMatrix& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

}  // namespace

// ---- Construction --------------------------------------------------------------

GeoViewer::GeoViewer()
{
    m_Flags = 0x30011e;
    m_RenderState = KWRenderState::Default();
    m_BaseMatrix = m_InputMatrix = m_ModelMatrix = KWMatrix::Identity();
    m_Fov = 52.0f;

    // Both switches are global to the loader, so their values from before the viewer are kept for
    // the destructor to put back.
    m_SavedAutoLoad = g_GeoAutoLoad;
    m_SavedSubFileRelease = g_GeoSubFileRelease;
    g_GeoAutoLoad = true;
    g_GeoSubFileRelease = false;

    // The menu bar.
    if (auto* bar = new KWMenu) {
        m_pMenu = bar;
        m_pFileMenu = bar->AddSubMenu("File", 0);
        m_pViewMenu = bar->AddSubMenu("View", 0);
        m_pDisplayMenu = bar->AddSubMenu("Display", 0);
        if (m_pFileMenu) {
            // A name's position is the list index that BuildFileLists uses, so the order must
            // follow the list constants. The null slot gets no submenu, which is why the code that
            // fills the lists tests each pointer.
            static const char* const lists[kListCount] = {"All Files", "Anm Files", "Map Files", "ABC Files",
                                                          "Err Files", "Old Files", nullptr,     "Sfx Files"};
            for (int i = 0; i < kListCount; ++i)
                if (lists[i]) m_pFileLists[i] = m_pFileMenu->AddSubMenu(lists[i], 0);
            m_pFileMenu->AddItem("---------", 0);
            m_pFileMenu->AddItem("Game", kCmdGame);
            m_pFileMenu->AddItem("Restart", kCmdRestart);
            m_pFileMenu->AddItem("---------", 0);
        }
        if (m_pDisplayMenu) m_pDisplayMenu->AddItem("Reset", kCmdReset);
    }

    CreateEnvView(0);

    if (g_Watcher) {
        // The destructor removes the watch items but not their section, so a section that is
        // already there is looked for first and used again.
        uint32_t section = g_Watcher->FindNode("GeoViewer", 1);
        if (!section) section = g_Watcher->AddSectionByName("GeoViewer", 0, "-Engine-", 1);
        static const char* const names[3] = {"Apply Motion", "Display Motion", "Apply Lights"};
        uint8_t* bytes[3] = {&m_ApplyMotion, &m_DisplayMotion, &m_ApplyLights};
        for (int i = 0; i < 3 && section; ++i) {
            m_WatchItems[i] = g_Watcher->AddItem(names[i], section, KWWatcher::kBool, bytes[i]);
            g_Watcher->SetItemPersistent(m_WatchItems[i], true);
        }
    }

    BuildFileLists();
    BuildAssetMenus();
    {
        KWSettingsSection section(kHistorySection);
        char key[32];
        for (int i = 0; i < kHistorySize; ++i) {
            std::snprintf(key, sizeof key, "FileHistory%d", i);
            // A missing key reads as the default 0, which marks an empty slot throughout the
            // history code.
            m_History[i] = section.GetUnsigned(key, 0);
        }
    }
    BuildHistoryItems();
}

GeoViewer::~GeoViewer()
{
    // Open report windows outlive the viewer: they must not call back into it.
    if (m_pInfoWnd) m_pInfoWnd->m_pViewer = nullptr;
    if (m_pFileInfoWnd) m_pFileInfoWnd->m_pViewer = nullptr;
    m_pInfoWnd = m_pFileInfoWnd = nullptr;
    // The watch items point into this object.
    if (g_Watcher)
        for (uint32_t& item : m_WatchItems) {
            if (item) g_Watcher->RemoveItem(item);
            item = 0;
        }
    ReleasePreview();
    m_Labels.Clear();
    g_GeoAutoLoad = m_SavedAutoLoad;
    g_GeoSubFileRelease = m_SavedSubFileRelease;
}

bool GeoViewer::OnFirstUpdate()
{
    if (m_pMenu && !(m_Flags & 1) && !m_pMenu->IsOpen()) m_pMenu->Open(this, 0, 0);
    return true;
}

// Gives a text a lifetime beyond the caller's buffer: the copy stays in m_Labels until ReportFile
// or the destructor clears it. A failed add gives an empty text instead of null.
const char* GeoViewer::Label(const char* text)
{
    const int i = m_Labels.Add(KWString(text));
    return i >= 0 ? m_Labels[i].Text() : "";
}

// Dropping the pointer stops ReportFile and OnDraw from using the window, and lets the report be
// opened again, since both open functions return early while their pointer is set.
void GeoViewer::ForgetInfoWnd(GeoViewerInfoWnd* window)
{
    if (m_pInfoWnd == window) m_pInfoWnd = nullptr;
    if (m_pFileInfoWnd == window) m_pFileInfoWnd = nullptr;
}

// ---- Files ---------------------------------------------------------------------

KWGeoFile* GeoViewer::GetFile() const { return m_FileHash == kNoFile ? nullptr : GetGeoFile(m_FileHash); }

KWGeoFileHeader* GeoViewer::GetImage() const
{
    // The file is looked up by its hash on each call, so null covers both no open file and a file
    // whose load gave no image.
    KWGeoFile* file = GetFile();
    return file ? file->GetImage() : nullptr;
}

// Sorts the first index's entries into the submenus of "File". Type 0x21 goes to the Sfx list and
// type 0x01 to the geometry lists; other types are left out. A geometry file can appear in several
// lists at once: all files, its letter, animation or map, and errors. The item id is the file's
// hash code, which OnCommand hands to LoadFile.
void GeoViewer::BuildFileLists()
{
    KWMenu* all = m_pFileLists[kAllFiles];
    for (KWMenu* list : m_pFileLists)
        if (list) list->RemoveAll();
    // The text names the list that the click switches to, not the one on show.
    if (all) all->AddItem(m_FullList ? "+Small List" : "+Full List", kCmdFullList);
    GrowableArray<const KWPackedFileEntry*> entries{0, 16};
    SortedEntries(entries);
    // A letter's submenu is made when the first file needs it, so letters without files get none.
    KWMenu* letters[26] = {};
    char text[64];
    for (int i = 0; i < entries.GetCount(); ++i) {
        const KWPackedFileEntry& e = *entries.GetData()[i];
        if (!e.m_pName || e.m_Kind == 0) continue;
        const HashCode code = e.m_HashCode;
        const char* name = LastComponent(e.m_pName);
        const uint32_t type = HashCodeType(code);
        if (type == 0x21) {
            // The mask checks the type byte and bits 12-15 and ignores the language in bits 16-23:
            // 0x2105e012 passes, 0x21051012 does not.
            if ((code & 0xff00f000u) == 0x2100e000u && m_pFileLists[kSfxFiles])
                m_pFileLists[kSfxFiles]->AddItem(name, int32_t(code));
            continue;
        }
        // Entries with bit 30 set in their type word appear in the full list only.
        if (type != 0x01 || (!m_FullList && (e.m_TypeWord & 0x40000000u))) continue;
        // Geometry files of any other kind are listed with that number, but under id 0, so
        // choosing one does nothing.
        if (e.m_Kind != 248) {
            std::snprintf(text, sizeof text, "%-12.12s - %4.4d", name, int(e.m_Kind));
            if (m_pFileLists[kOldFiles]) m_pFileLists[kOldFiles]->AddItem(text, 0);
            continue;
        }
        if (all) all->AddItem(name, int32_t(code));
        if (KWMenu* list = m_pFileLists[(e.m_TypeWord & 4) ? kMapFiles : kAnmFiles]) list->AddItem(name, int32_t(code));
        if ((e.m_TypeWord & 0x10) && m_pFileLists[kErrFiles]) m_pFileLists[kErrFiles]->AddItem(name, int32_t(code));
        // The cast keeps characters above 127 from reaching toupper as negative values, which it
        // does not accept. The letters take the 26 slots without collision: 'A' (65) goes to slot
        // 13, 'N' (78) to slot 0 and 'Z' (90) to slot 12.
        const int c = std::toupper(static_cast<unsigned char>(name[0]));
        KWMenu*& letter = letters[c % 26];
        if (!letter && m_pFileLists[kAbcFiles]) {
            std::snprintf(text, sizeof text, "'%c' List", c);
            letter = m_pFileLists[kAbcFiles]->AddSubMenu(text, 0);
        }
        if (letter) letter->AddItem(name, int32_t(code));
    }
}

void GeoViewer::AddHistoryItem(HashCode code)
{
    if (!m_pFileMenu || !g_LoadQueue) return;
    const KWPackedFileEntry* e = g_LoadQueue->FindEntryByHash(code);
    // A remembered file that is no longer present gets no item, though its slot stays until
    // WriteHistory next runs.
    if (!e || !e->IsPresent()) return;
    m_pFileMenu->AddItem(LastComponent(e->m_pName), int32_t(code));
}

void GeoViewer::BuildHistoryItems()
{
    if (!m_pFileMenu) return;
    // The history items are the plain items with file codes at the end of "File".
    for (bool removed = true; removed;) {
        // The walk starts again from the first item after each removal, because the removed node
        // can no longer be followed. A removal that reports failure ends the loop instead of
        // repeating for ever.
        removed = false;
        for (KWListNode* n = m_pFileMenu->m_Items.m_pFirst; n; n = n->m_pNext) {
            const KWMenuItem* item = KWMenuItem::FromNode(n);
            if (item->m_pData && !item->m_pSubMenu && uint32_t(item->m_Id) >= uint32_t(kFirstFileCode) &&
                item->m_Id != kCmdClose) {
                removed = m_pFileMenu->RemoveItem(item->m_Id, false);
                break;
            }
        }
    }
    for (HashCode code : m_History)
        if (code) AddHistoryItem(code);
}

void GeoViewer::AddToHistory(HashCode code)
{
    int at = kHistorySize - 1;
    for (int i = 0; i < kHistorySize; ++i)
        if (m_History[i] == code) {
            at = i;
            break;
        }
    // Moves the entries ahead of the code down one slot and puts the code first. With A B C D,
    // opening C gives C A B D; a code that is not in the list pushes the last one out.
    for (int i = at; i > 0; --i) m_History[i] = m_History[i - 1];
    m_History[0] = code;
    WriteHistory();
    BuildHistoryItems();
}

void GeoViewer::WriteHistory()
{
    // Codes that name no present file are dropped.
    HashCode kept[kHistorySize] = {};
    int n = 0;
    for (HashCode code : m_History) {
        const KWPackedFileEntry* e = code && g_LoadQueue ? g_LoadQueue->FindEntryByHash(code) : nullptr;
        // Kept codes close up, so A, a missing file, B becomes A, B, 0. The loop below writes the
        // result to the settings and back to m_History, which keeps the two alike.
        if (e && e->IsPresent()) kept[n++] = code;
    }
    KWSettingsSection section(kHistorySection);
    char key[32];
    for (int i = 0; i < kHistorySize; ++i) {
        m_History[i] = kept[i];
        std::snprintf(key, sizeof key, "FileHistory%d", i);
        section.SetUnsigned(key, kept[i]);
    }
}

// Replaces the open file. Whatever may refer to the old one goes first: window resources, maps and
// the preview, then the file itself. Once the new file has loaded, menus, report and view are set
// up from it. Callers pass withHistory false for stepping and for the history keys, so that the
// slots do not move under the user's fingers.
void GeoViewer::LoadFile(HashCode code, bool withHistory)
{
    if (HashCodeType(code) == 0x21) {
        // A stream entry: its sound bank, in the language its code names.
        if (g_SoundClient) {
            // For the code 0x2105e012 the language is 5 and the sound bank 0x1ae00012.
            g_SoundClient->SetLanguage(int32_t((code >> 16) & 0xff));
            g_SoundClient->LoadSoundBank((code & 0xfff) | 0x1ae00000u);
            g_SoundClient->FadeSfxUp(100);
            g_SoundClient->FadeMusicUp(100);
        }
        return;
    }
    if (g_Display) g_Display->ReleaseWindowResources();
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->ReleaseMaps();
    ReleasePreview();
    if (m_FileHash != kNoFile) ReleaseGeoFileByHash(m_FileHash, false);
    MemUpdate(0, 1);
    m_FileHash = code;
    // The wait that follows matters: the asset menus and the file report read the image straight
    // afterwards. If the load fails there is no image, the menus stay empty and OnDraw prints the
    // reason.
    LoadGeoFile(code, false, 0);
    // No companion data file is ever opened, so there are no animation companions
    // whose pending counters would move into their totals here.
    if (g_LoadQueue) WaitForLoadQueue(false);
    if (withHistory) AddToHistory(code);
    BuildAssetMenus();
    ReportFile();
    ResetView();
    // Setting both indexes keeps OnDraw from taking the change of file for a step to another
    // asset. The asset kind is kept, so the new file opens on the same kind.
    m_AssetIndex = m_ShownIndex = m_SkinIndex = 0;
}

void GeoViewer::StepFile(int step)
{
    GrowableArray<const KWPackedFileEntry*> entries{0, 16};
    SortedEntries(entries);
    const int n = entries.GetCount();
    if (n == 0 || step == 0) return;
    // With no open file the search starts just outside the list, so a step forward tries entry 0
    // first and a step back entry n - 1.
    int at = step > 0 ? -1 : n;
    for (int i = 0; i < n; ++i)
        if (m_FileHash != kNoFile && entries.GetData()[i]->m_HashCode == m_FileHash) {
            at = i;
            break;
        }
    // One turn of the index at most: an index without a present geometry file loads nothing.
    for (int k = 1; k <= n; ++k) {
        // Adding n before the second remainder wraps negative positions: with n = 5, one step back
        // from 0 gives -1, then 4. At k = n a single step comes back to the start, so a lone file
        // is loaded again.
        const int i = (((at + step * k) % n) + n) % n;
        const KWPackedFileEntry* e = entries.GetData()[i];
        if (HashCodeType(e->m_HashCode) == 0x01 && e->IsPresent()) {
            LoadFile(e->m_HashCode, false);
            return;
        }
    }
}

// ---- Assets --------------------------------------------------------------------

int32_t GeoViewer::CountAssets(uint32_t kind) const
{
    // A result of 0 covers no image, a kind without a table and an empty or negative count, so
    // callers need one test before they index.
    const KWGeoFileHeader* image = GetImage();
    const int table = KindTable(kind);
    if (!image || table < 0) return 0;
    const int32_t count = image->m_Tables[table].m_Count;
    return count > 0 ? count : 0;
}

// Rebuilds "View" from the open file's tables, one submenu for each kind that has assets. It must
// run after each load, because the items stand for indexes in that file; without an image the menu
// is left empty.
void GeoViewer::BuildAssetMenus()
{
    if (!m_pViewMenu) return;
    m_pViewMenu->RemoveAll();
    const KWGeoFileHeader* image = GetImage();
    if (!image) return;
    m_pViewMenu->AddItem("Load Elf", kCmdLoadElf);
    // "Open Wnd" needs the selected asset's companion record, which no file has here.
    struct Kind {
        uint32_t kind;
        const char* menu;
        const char* plain;
    };
    static const Kind kinds[] = {{kEntity, "Entity", "Entity_"},       {kAnim, "Anim", "Anim_"},
                                 {kScript, "Script", "Script_"},       {kParticle, "Particle", "Particle_"},
                                 {kSwoosh, "Swoosh", "Swoosh_"},       {kTexture, "Texture", "Texture_"},
                                 {kMap, "Map", "Map_"}};
    char text[64];
    for (const Kind& k : kinds) {
        // An item id holds the index in its low 12 bits below the kind, so 0x1000 entries (0 to
        // 0xfff) are as many as can be told apart.
        const int32_t count = std::min<int32_t>(CountAssets(k.kind), 0x1000);
        if (count == 0) continue;
        KWMenu* menu = m_pViewMenu->AddSubMenu(k.menu, 0);
        if (!menu) continue;
        const int table = KindTable(k.kind);
        const uint32_t stride = GetGeoTableInfo(table).m_EntrySize;
        const uint8_t* entries = image->m_Tables[table].Entries();
        if (k.kind == kAnim) {
            if (KWMenu* skins = menu->AddSubMenu(">> Select Skin <<", 0)) {
                skins->AddItem("Default", int32_t(kSkin));
                const int skinTable = KindTable(kSkin);
                const uint32_t skinStride = GetGeoTableInfo(skinTable).m_EntrySize;
                const uint8_t* skinEntries = image->m_Tables[skinTable].Entries();
                // One fewer than for other kinds, because the ids store the skin index plus 1 and
                // keep 0 for "Default".
                const int32_t skinCount = std::min<int32_t>(CountAssets(kSkin), 0xfff);
                for (int32_t s = 0; s < skinCount; ++s) {
                    HashCode code;
                    // The code is the first word of an entry. Entries are stepped by the table's
                    // own entry size, and memcpy makes no demand on their alignment.
                    std::memcpy(&code, skinEntries + size_t(s) * skinStride, 4);
                    // A star marks a code without bit 31.
                    std::snprintf(text, sizeof text, "%cAnimskin%d", (code & 0x80000000u) ? ' ' : '*', int(s + 1));
                    skins->AddItem(text, int32_t(kSkin | uint32_t(s + 1)));
                }
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            HashCode code;
            std::memcpy(&code, entries + size_t(i) * stride, 4);
            // Debug names come from companion records; without one the plain name is shown.
            if (k.kind == kMap)
                std::snprintf(text, sizeof text, "%s%d", k.plain, int(i));
            else
                std::snprintf(text, sizeof text, "%c%s%d", (code & 0x80000000u) ? ' ' : '*', k.plain, int(i));
            // OnCommand takes the id apart again with the masks 0xf000 for the kind and 0xfff for
            // the index.
            menu->AddItem(text, int32_t(k.kind | uint32_t(i)));
        }
    }
}

void GeoViewer::SelectAsset(uint32_t kind)
{
    // A bare kind is an asset id with index 0, so this selects the first asset. A kind without
    // assets leaves the present selection alone.
    if (CountAssets(kind) > 0) OnCommand(int32_t(kind));
}

void GeoViewer::ReleasePreview()
{
    if (m_pPreview) DeleteItemAnimator(m_pPreview);
    // The null pointer is also the signal for MakePreviewItem to create a new item at the next
    // draw.
    m_pPreview = nullptr;
}

// Only records the wish, without a range check: OnDraw sees that the index differs from
// m_ShownIndex and raises negative values to 0, and DrawPreview limits it to the last asset.
void GeoViewer::StepAsset(int32_t by) { m_AssetIndex += by; }

// ---- Commands ------------------------------------------------------------------

bool GeoViewer::OnCommand(int32_t id)
{
    // Ids are tried in order: the fixed commands, the render modes, file codes from kFirstFileCode
    // upwards, and what is left as asset ids. The order matters where a command's value would also
    // fit a later range.
    switch (id) {
    case kCmdReset: ResetView(); return true;
    case kCmdRebuildLists: BuildFileLists(); return true;
    case kCmdFullList:
        m_FullList ^= 1;
        BuildFileLists();
        return true;
    case kCmdLoadElf:
    case kCmdOpenWnd: return true;
    case kCmdFileReport: OpenFileReport(); return true;
    case kCmdAssetReport: OpenAssetReport(); return true;
    case kCmdWatchWnd:
    case kCmdResourceWnd:
    case kCmdStatsWnd:
        PCToolWindows::Open(id == kCmdWatchWnd      ? PCToolWindows::kWatch
                            : id == kCmdResourceWnd ? PCToolWindows::kResource
                                                    : PCToolWindows::kStatistics);
        return true;
    case kCmdClose:
        if (g_Display) g_Display->CloseWindow(this);
        return true;
    default: break;
    }
    if (id >= kCmdRenderMode && id <= kCmdRenderMode + 6) {
        // {mode, flag bit 0: 0 off, 1 on, 2 unchanged}
        static const uint8_t modes[7][2] = {{0, 0}, {6, 1}, {1, 0}, {0, 1}, {2, 0}, {3, 1}, {7, 2}};
        // kCmdRenderMode + 1 selects mode 6 and sets the flag bit, + 2 selects mode 1 and clears
        // it, and + 6 selects mode 7 and leaves the bit as it was.
        const uint8_t* m = modes[id - kCmdRenderMode];
        g_ParentRenderState.mode = m[0];
        if (m[1] == 1) g_ParentRenderState.flags |= 1;
        if (m[1] == 0) g_ParentRenderState.flags &= uint16_t(~1u);
        return true;
    }
    // Compared unsigned, so an id with bit 31 set counts as a large file code and not as a
    // negative number.
    if (uint32_t(id) >= uint32_t(kFirstFileCode)) {
        LoadFile(HashCode(id), true);
        return true;
    }
    // An asset id. Ids of no asset kind (0 for the separators and "Old Files") do nothing.
    const uint32_t kind = uint32_t(id) & 0xf000u;
    if (!IsKnownKind(kind) || (uint32_t(id) & ~0xffffu)) return true;
    // A skin means something only on an animation, so the choice is ignored while another kind is
    // on show.
    if (kind == kSkin && m_AssetKind != kAnim) return true;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->ReleaseMaps();
    ReleasePreview();
    if (kind == kSkin) {
        // The skin is bound when a preview is created, so the release just above is what makes the
        // new choice take effect at the next draw.
        m_SkinIndex = id & 0xfff;
        return true;
    }
    const bool changed = kind != m_AssetKind;
    m_AssetKind = kind;
    // The old preview is already gone, so both indexes are set alike and OnDraw does not treat
    // this as a step.
    m_AssetIndex = m_ShownIndex = id & 0xfff;
    // The view is kept between assets of one kind, so that they can be compared from the same
    // angle.
    if (changed) ResetView();
    return true;
}

// ---- Pointer -------------------------------------------------------------------

void GeoViewer::OnMouseDown(uint32_t buttons)
{
    // The whole value is compared, so an event is expected to carry one button; a combination
    // would match no case.
    switch (buttons) {
    case 1: m_Buttons |= kHeld1; break;
    case 4: {
        m_Buttons |= kHeld4;
        int32_t x, y;
        // PanDelta measures from this position. If the pointer cannot be read the earlier one
        // stays.
        if (PCToolPlacement::PointerScreen(&x, &y)) {
            m_PressPos[0] = x;
            m_PressPos[1] = y;
        }
        break;
    }
    case 32: m_Buttons |= kHeld32; break;
    case 64: m_Buttons |= kHeld64; break;
    case 2: m_Paused ^= 1; break;
    case 8:
        if (!m_Paused) StepAsset(-1);
        break;
    case 16:
        if (!m_Paused) StepAsset(1);
        break;
    default: break;
    }
}

void GeoViewer::OnMouseUp(uint32_t buttons)
{
    switch (buttons) {
    case 1: m_Buttons &= ~kHeld1; break;
    case 4: m_Buttons &= ~kHeld4; break;
    case 32: m_Buttons &= ~kHeld32; break;
    case 64: m_Buttons &= ~kHeld64; break;
    default: break;
    }
}

void GeoViewer::OnMouseMove(int32_t dx, int32_t dy)
{
    // Several events may come in one frame, so they are added up until OnUpdate has used them and
    // sets the sums back to 0.
    m_MouseDelta[0] += dx;
    m_MouseDelta[1] += dy;
}

// ---- View and input ------------------------------------------------------------

KWMatrix GeoViewer::CameraWorld() const
{
    KWMatrix view;
    const KWVector up{0, 1, 0, 0};
    MatrixLookAtLH(&view, &m_Camera.m_Position, &m_Camera.m_Target, &up);
    // A view matrix is a rotation plus a translation, so the rigid inverse is enough and no
    // general inverse is needed.
    return view.InverseRigid();
}

// Puts the model, the preview and the camera back to their start. The preview needs its own reset
// because ApplyMotion moves the item itself, apart from the model matrix.
void GeoViewer::ResetView()
{
    m_BaseMatrix = m_InputMatrix = m_ModelMatrix = KWMatrix::Identity();
    // An animation turned to face the camera.
    if (m_AssetKind == kAnim) m_BaseMatrix = m_ModelMatrix = RotationY(kPi);
    if (m_pPreview) {
        m_pPreview->SetPosition({0, 0, 0, 0});
        m_pPreview->SetRotation({0, 0, 0, 0});
    }
    // The camera stands 5 units from its target and looks along +z at height 1.
    m_Camera.m_Position = {0, 1, -5, 0};
    m_Camera.m_Target = {0, 1, 0, 0};
    char text[96];
    std::snprintf(text, sizeof text, "SetPosition(%f,%f,%f,%f)", 0.0, 1.0, -5.0, 0.0);
    m_Camera.LogCommand(1, text);
    std::snprintf(text, sizeof text, "SetTarget(%f,%f,%f,%f)", 0.0, 1.0, 0.0, 0.0);
    m_Camera.LogCommand(1, text);
    m_Zoom = 1.0f;
}

bool GeoViewer::OnUpdate()
{
    if (m_AssetKind == kTexture) {
        // In the texture view the two wheel buttons zoom, half a unit for each frame they are
        // held, between 1 and 25 times.
        if (m_Buttons & kHeld64)
            m_Zoom = std::min(m_Zoom + 0.5f, 25.0f);
        else if (m_Buttons & kHeld32)
            m_Zoom = std::max(m_Zoom - 0.5f, 1.0f);
    }
    // A map is explored by moving the camera. For the other kinds the camera stays still and the
    // model is moved, so the same input acts on one or the other.
    if (m_AssetKind == kMap)
        UpdateCamera();
    else
        UpdateModel();
    UpdateKeys();
    m_MouseDelta[0] = m_MouseDelta[1] = 0;
    // Wheel notches arrive as presses without releases: held for the frame they came in.
    m_Buttons &= ~(kHeld32 | kHeld64);
    return true;
}

namespace {

// The pointer's movement since the press, as a world-space move at the depth:
// twice the difference of the two positions unprojected at that depth.
bool PanDelta(GeoViewer& v, float depth, float* dx, float* dy)
{
    int32_t x, y;
    if (!PCToolPlacement::PointerScreen(&x, &y)) return false;
    // A window without height counts as one pixel high, which avoids a division by zero.
    const float height = v.m_ScreenRect[3] > 0 ? float(v.m_ScreenRect[3]) : 1.0f;
    // The view is 2 x depth x tan(fov / 2) high at this depth. With 52 degrees, depth 5 and 600
    // pixels that is about 4.88 / 600 = 0.0081 a pixel, so a move of 10 pixels gives about 0.16
    // after doubling.
    const float perPixel = 2.0f * depth * std::tan(v.m_Fov * kDegToRad * 0.5f) / height;
    *dx = 2.0f * float(x - v.m_PressPos[0]) * perPixel;
    *dy = -2.0f * float(y - v.m_PressPos[1]) * perPixel;
    // The reference point moves along, so the next call returns only the movement since this one.
    v.m_PressPos[0] = x;
    v.m_PressPos[1] = y;
    return true;
}

// Whole degrees of a pointer movement over a window extent.
int32_t PointerDegrees(int32_t delta, int32_t scale, int32_t extent) { return extent > 0 ? delta * scale / extent : 0; }

}  // namespace

void GeoViewer::UpdateCamera()
{
    KWVector& pos = m_Camera.m_Position;
    // The view is taken apart into a unit direction and a distance. The direction is turned, and
    // the target is then set again at the old distance from the new position.
    KWVector dir = m_Camera.m_Target - pos;
    dir.w = 0;
    const float depth = Length3(dir);
    if (depth > 1e-5f) dir = dir * (1.0f / depth);
    else dir = {0, 0, 1, 0};
    if (m_Buttons & kHeld4) {
        float dx, dy;
        if (PanDelta(*this, depth, &dx, &dy)) {
            // The camera moves against the pointer, so the map appears to follow it.
            pos.x -= dx;
            pos.y -= dy;
        }
    } else {
        pos.x += Axis(0) * kCameraStep;
        pos.y -= Axis(1) * kCameraStep;
    }
    float yaw, pitch;
    if (m_Buttons & kHeld1) {
        // The full window width is worth 180 degrees. The division is in integers: 100 pixels of
        // 800 give 18000 / 800 = 22 degrees, and very small movements give 0.
        yaw = float(PointerDegrees(m_MouseDelta[0], 180, m_Rect[2]));
        pitch = float(PointerDegrees(m_MouseDelta[1], -180, m_Rect[3]));
    } else {
        yaw = Axis(2) * 3.0f;
        pitch = Axis(3) * 3.0f;
    }
    if (yaw != 0.0f || pitch != 0.0f) {
        const KWVector up{0, 1, 0, 0};
        KWVector right = Cross3(up, dir);
        const float rl = Length3(right);
        // Looking straight up or down, the cross product with the up vector vanishes, and the x
        // axis stands in as the pitch axis.
        right = rl > 1e-5f ? right * (1.0f / rl) : KWVector{1, 0, 0, 0};
        // Pitch turns about the camera's own right axis and yaw about the world's y axis, which
        // keeps the horizon level.
        dir = Rotate(dir, KWMatrix::FromAxisAngle({right.x, right.y, right.z, -pitch * kDegToRad}));
        dir = Rotate(dir, RotationY(yaw * kDegToRad));
    }
    // Uses the direction after the turn, so the step goes where the camera now looks.
    if (m_Buttons & kHeld32) pos = pos + dir * kCameraStep;
    if (m_Buttons & kHeld64) pos = pos - dir * kCameraStep;
    pos.w = 0;
    // A target that lay on the camera is placed 1 unit ahead, so the next frame has a direction to
    // work from.
    m_Camera.m_Target = pos + dir * (depth > 1e-5f ? depth : 1.0f);
    m_Camera.m_Target.w = 0;
    char text[96];
    std::snprintf(text, sizeof text, "SetPosition(%f,%f,%f,%f)", double(pos.x), double(pos.y), double(pos.z), 0.0);
    m_Camera.LogCommand(1, text);
    const KWVector& t = m_Camera.m_Target;
    std::snprintf(text, sizeof text, "SetTarget(%f,%f,%f,%f)", double(t.x), double(t.y), double(t.z), 0.0);
    m_Camera.LogCommand(1, text);
}

// The camera stays still here and the model moves, so several signs are the reverse of those in
// UpdateCamera. The user's turns and moves gather in m_InputMatrix from frame to frame until
// ResetView.
void GeoViewer::UpdateModel()
{
    KWVector move{0, 0, 0, 0};
    if (m_Buttons & kHeld4) {
        KWVector toTarget = m_Camera.m_Target - m_Camera.m_Position;
        float dx, dy;
        // The depth is the distance from camera to target, 5 after a reset, so the model keeps
        // pace with the pointer as if it stood at the target.
        if (PanDelta(*this, Length3(toTarget), &dx, &dy)) {
            move.x += dx;
            move.y += dy;
        }
    } else {
        move.x += Axis(0) * kModelStep;
        move.y += Axis(1) * -kModelStep;
        const uint32_t pad = PadButtons();
        if (pad & kPadAway) move.z -= kModelStep;
        if (pad & kPadToward) move.z += kModelStep;
    }
    float yaw, pitch;
    if (m_Buttons & kHeld1) {
        yaw = float(PointerDegrees(m_MouseDelta[0], -180, m_Rect[2]));
        pitch = float(PointerDegrees(m_MouseDelta[1], -180, m_Rect[3]));
    } else {
        yaw = Axis(2) * -2.0f;
        pitch = Axis(3) * -2.0f;
    }
    // The camera looks along +z: towards it is -z.
    if (m_Buttons & kHeld32) move.z -= kModelStep;
    if (m_Buttons & kHeld64) move.z += kModelStep;
    // Turns about the model's own position, then the move.
    KWVector at = m_InputMatrix.GetRow(3);
    // The translation is taken out for the turn and put back with the move added. Left in, the
    // turn would swing the model round the world origin.
    m_InputMatrix.SetRow(3, {0, 0, 0, 1});
    // The new turns are multiplied on the right, so they apply after the earlier ones and about
    // the world's axes, whichever way the model already faces.
    if (yaw != 0.0f || pitch != 0.0f) m_InputMatrix = m_InputMatrix * RotationY(yaw * kDegToRad) * RotationX(pitch * kDegToRad);
    m_InputMatrix.SetRow(3, {at.x + move.x, at.y + move.y, at.z + move.z, 1});
    // The base matrix applies first, so the half turn of an animation comes before the user's own
    // movement.
    m_ModelMatrix = m_BaseMatrix * m_InputMatrix;
}

void GeoViewer::UpdateKeys()
{
    const bool ctrl = Down(kKeyLeftCtrl) || Down(kKeyRightCtrl);
    const bool alt = Down(kKeyLeftAlt) || Down(kKeyRightAlt);
    if (ctrl && Pressed(kKeyF)) OpenFileReport();
    if (ctrl && Pressed(kKeyI)) OpenAssetReport();
    if (Down(kKeyLeftCtrl))
        for (int n = 0; n < kHistorySize; ++n)
            // An empty slot does nothing.
            if (Pressed(kKey1 + uint32_t(n)) && m_History[n]) LoadFile(m_History[n], false);
    if (Pressed(kKeyLeftBracket)) StepFile(-1);
    if (Pressed(kKeyRightBracket)) StepFile(1);
    if (alt) {
        static const struct {
            uint32_t key, kind;
        } select[] = {{kKeyE, kEntity}, {kKeyA, kAnim},    {kKeyS, kScript}, {kKeyP, kParticle},
                      {kKeyT, kTexture}, {kKeyM, kMap}, {kKeyW, kSwoosh}};
        for (const auto& s : select)
            if (Pressed(s.key)) SelectAsset(s.kind);
    }
    // Comma and period change one of two selectors, chosen by Ctrl.
    float& selector = ctrl ? m_VsSelect : m_LsSelect;
    // The lower limit is kept here; the upper one is applied by MakePreviewItem from m_MaxLs and
    // m_MaxVs.
    if (Pressed(kKeyComma)) selector = std::max(0.0f, selector - 0.25f);
    if (Pressed(kKeyPeriod)) selector += 0.25f;

    // "-" / "=" (or the pad's buttons): one step at the press, then after 30 frames an
    // accelerating run.
    const bool held[2] = {Down(kKeyMinus) || (PadButtons() & kPadPrevious),
                          Down(kKeyEquals) || (PadButtons() & kPadNext)};
    for (int d = 0; d < 2; ++d) {
        if (!held[d]) {
            // Letting go clears both counters, so the next press starts again with a single step.
            m_StepHeld[d] = 0;
            m_StepRun[d] = 0;
            continue;
        }
        const int32_t by = d == 0 ? -1 : 1;
        const int32_t frames = ++m_StepHeld[d];
        if (frames == 1) StepAsset(by);
        if (frames > 30) {
            const float before = std::floor(m_StepRun[d]);
            // The rate grows with the square of the time held: 16 frames past the delay f is 1 and
            // the run grows by 0.0625 a frame, at 64 frames f is 4 and it grows by 1, a full step
            // a frame.
            const float f = float(frames - 30) * 0.0625f;
            m_StepRun[d] += f * f * 0.0625f;
            // Only whole numbers passed in this frame become steps; the fraction stays in
            // m_StepRun for later frames.
            const int32_t whole = int32_t(std::floor(m_StepRun[d]) - before);
            if (whole) StepAsset(by * whole);
        }
    }
}

// ---- Drawing -------------------------------------------------------------------

void GeoViewer::PrintLoadError()
{
    KWGeoFile* file = GetFile();
    // The recorded reason is used if there is one; a missing file object or an empty text gives
    // the general wording.
    const char* reason = file && !file->m_LoadError.IsEmpty() ? file->m_LoadError.Text() : "could not be read";
    SetTextCursor(0, 1);
    Printf(this, "~C300%s : %s~C333\n", EntryName(m_FileHash), reason);
}

bool GeoViewer::OnDraw()
{
    // The camera and the environment view are brought up to date before the early returns below,
    // so this happens even when there is no file to show.
    m_Camera.SetClipSize(400, 400, 0);
    m_Camera.SetOrigin(m_Origin[0], m_Origin[1]);
    m_Camera.SetVFOVFromIntRect(m_ScreenRect, m_Fov * kDegToRad);
    m_Camera.UpdateDisplay(0);
    const KWMatrix cameraWorld = CameraWorld();
    UpdateEnvView(&m_Camera, cameraWorld);

    if (m_FileHash == kNoFile) return true;
    KWGeoFile* file = GetFile();
    if (!file) return true;
    KWGeoFileHeader* image = file->GetImage();
    if (!image) {
        // A load that ended without an image: its name and why, until another loads.
        PrintLoadError();
        return true;
    }
    // MakePreviewItem clamps the selectors to these limits less 1, so they must be set before
    // DrawPreview runs.
    m_MaxLs = m_MaxVs = 100;
    KWRenderState::SetCurrent(&m_RenderState);

    KWItemEnv* env = KWItemEnv::GetInstance();
    // A step was asked for since the last draw. The preview and the maps go before the sub-files
    // are unloaded, because they may use their data. MakePreviewItem or DrawMap loads the needed
    // part again.
    if (m_AssetIndex != m_ShownIndex) {
        ReleasePreview();
        if (m_AssetIndex < 0) m_AssetIndex = 0;
        m_ShownIndex = m_AssetIndex;
        m_ScriptFrame = m_LsSelect = m_VsSelect = 0;
        if (env) env->ReleaseMaps();
        image->UnloadSubFiles();
        // The next map is set up by the following draw, which finds the two indexes equal and goes
        // on.
        if (m_AssetKind == kMap) return true;
    }

    // Frame stepping of a paused animation or script.
    const bool left = Down(kKeyLeft), right = Down(kKeyRight);
    m_StepRepeat = (left || right) ? m_StepRepeat + 1 : 0;
    // An arrow key steps once when pressed and then once a frame from the 21st frame it is held.
    const bool step = (left || right) && (m_StepRepeat == 1 || m_StepRepeat > 20);
    if (m_pPreview && m_AssetKind == kAnim) {
        // A paused animation is stepped by letting it run for one frame at speed 1 or -1, and then
        // standing at 0 again.
        m_pPreview->m_Speed = !m_Paused ? 1.0f : step ? (right ? 1.0f : -1.0f) : 0.0f;
    } else if (m_pPreview && m_AssetKind == kScript) {
        // The cast relies on the preview matching m_AssetKind, which holds because OnCommand
        // releases the preview before it changes the kind.
        auto* script = static_cast<KWItemAnimator_Script*>(m_pPreview);
        if (m_Paused) {
            script->m_Speed = 0;
            // Unlike an animation, a script is stepped by setting its frame number while its speed
            // stays 0.
            if (step) {
                m_ScriptFrame += right ? 1.0f : -1.0f;
                if (m_ScriptFrame < 0) m_ScriptFrame = 0;
                script->SetFrame(m_ScriptFrame);
            }
        } else {
            script->m_Speed = 1.0f;
            // The counter follows the playing script, so stepping after a pause carries on from
            // the frame on show.
            m_ScriptFrame = script->GetFrame();
        }
    }
    if (m_ApplyMotion && m_AssetKind == kAnim && m_pPreview) ApplyMotion();
    ApplyLights();
    // Selected after ApplyLights, which has just changed this state's flags and texture word.
    KWRenderState::SetCurrent(&m_RenderState);
    if (m_pPreview) {
        // A selector names two neighbouring keys and the blend between them: 2.25 gives keys 2 and
        // 3 with blend 0.25 x 256 = 64. An item that DrawPreview creates further down gets these
        // values at the next draw.
        const float ls = std::max(0.0f, m_LsSelect), vs = std::max(0.0f, m_VsSelect);
        KWRenderState& rs = m_pPreview->m_RenderState;
        rs.keyA[0] = uint16_t(ls);
        rs.keyA[1] = uint16_t(ls + 1);
        rs.blendA = uint8_t(int32_t((ls - std::floor(ls)) * 256.0f) & 0xff);
        rs.keyB[0] = uint16_t(vs);
        rs.keyB[1] = uint16_t(vs + 1);
        rs.blendB = uint8_t(int32_t((vs - std::floor(vs)) * 256.0f) & 0xff);
        // Both bits are cleared first and then set only for a selector above 0, so a selector back
        // at 0 switches its blending off.
        rs.flags = uint16_t((rs.flags & ~0x1800u) | (ls > 0 ? 0x800u : 0u) | (vs > 0 ? 0x1000u : 0u));
        m_pPreview->m_Flags |= 3;
        m_pPreview->m_Scale = {1, 1, 1, 1};
    }

    Printf(m_pInfoWnd, "~C222 Name    ~C333: %s\n", EntryName(m_FileHash));
    Printf(m_pInfoWnd, "~C222 HashRef ~C333: %s\n", GetHashCodeName(m_FileHash));

    // The test keeps a window of fewer than 7 rows from wrapping round to a huge unsigned row
    // number.
    SetTextCursor(0, m_Rows > 7 ? m_Rows - 7u : 0u);
    DrawPreview();
    // DrawPreview may have created the item just now, so it is tested again here. Maps and
    // textures have none, having been drawn by their own functions.
    if (m_pPreview) {
        m_pPreview->Refresh();
        m_pPreview->RenderItemIfVisible(&m_ModelMatrix, &m_RenderState);
    }
    return true;
}

// Carries the animation's root movement over to the item, so that it travels and turns instead of
// playing on the spot.
void GeoViewer::ApplyMotion()
{
    KWBonePose motion;
    static_cast<KWItemAnimator_Anim*>(m_pPreview)->GetMotion(&motion, 3, 7);
    const KWMatrix orientation = KWMatrix::FromRotation(m_pPreview->m_Rotation, m_pPreview->m_RotationOrder);
    // The movement is given in the model's own frame. It is turned by the orientation from before
    // this frame's rotation, which is why the position is set first.
    const KWVector moved = Rotate(motion.m_Translation, orientation);
    KWVector position = m_pPreview->m_Position + moved;
    position.w = 0;
    m_pPreview->SetPosition(position);
    // The left factor applies first, so the new turn happens in the model's frame, followed by the
    // orientation it already had.
    const KWMatrix turned = KWMatrix::FromQuat(motion.m_Rotation) * orientation;
    // The result goes back in the item's own rotation order, the same one that was used to read
    // it.
    m_pPreview->SetRotation(turned.ToRotation(m_pPreview->m_RotationOrder));
}

void GeoViewer::DrawCycleMotion()
{
    // The root's travel over one whole cycle of the playing anims, as a line from the
    // model's origin to where one cycle takes it.
    KWBonePose cycle;
    if (!static_cast<KWItemAnimator_Anim*>(m_pPreview)->GetCycleMotion(&cycle)) return;
    const KWVector origin = m_ModelMatrix.GetRow(3);
    // Only the rotation part is used, because the translation is already in origin.
    const KWVector moved = Rotate(cycle.m_Translation, m_ModelMatrix);
    DrawLine3D(0xff00ff00u, {origin.x, origin.y, origin.z, 1}, {origin.x + moved.x, origin.y + moved.y, origin.z + moved.z, 1});
}

void GeoViewer::ApplyLights()
{
    // The flag and the texture word are cleared together, since the word designates the lighting
    // block only while the flag is set.
    if (!m_ApplyLights) {
        m_RenderState.flags = uint16_t(m_RenderState.flags & ~kStateLighting);
        m_RenderState.texture = 0;
        return;
    }
    // All three lights point along +z with colour 0.2. With the ambient 0.4 set below the colours
    // add up to 0.4 + 3 x 0.2 = 1.0.
    for (int i = 0; i < 3; ++i) {
        const KWVector d = NormaliseIfLonger4({0, 0, 1, 0}, 0.00001f);
        float* direction = m_LightRecord.m_Directions[i];
        float* colour = m_LightRecord.m_Colours[i];
        direction[0] = d.x;
        direction[1] = d.y;
        direction[2] = d.z;
        direction[3] = d.w;
        colour[0] = colour[1] = colour[2] = 0.2f;
        colour[3] = 1.0f;
    }
    float* ambient = m_LightRecord.m_Ambient;
    ambient[0] = ambient[1] = ambient[2] = 0.4f;
    ambient[3] = 0.0f;
    // The draw path copies the block a state's texture word designates while its
    // lighting flag is set (the viewer lives in the engine heap, below 4 GiB).
    m_RenderState.texture = Platform::ToAddr32(&m_LightRecord);
    m_RenderState.flags = uint16_t(m_RenderState.flags | kStateLighting);
}

// Creates the preview item if there is none and prints the status line on every successful call.
// True means that m_pPreview can be used; on failure it stays null and the next draw tries again.
bool GeoViewer::MakePreviewItem(HashCode code)
{
    KWGeoFile* file = GetFile();
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    if (!image) return false;
    if (!m_pPreview) {
        if (const KWGeoTableEntry* entry = image->FindEntry(code)) {
            // Part 0 needs no extra load. Any other part is a sub-file that is loaded before the
            // item is created from it, as OnDraw unloads the sub-files at each step.
            const uint32_t part = entry->PartIndex();
            if (part && image->GetSubFileState(part, false) != KWFile::Loaded) image->LoadSubFile(part, false, 0);
        }
        m_pPreview = CreateItemAnimator(file, code);
        if (!m_pPreview) return false;
        // An animation shows the skin chosen in the menu ("Default", index 0, keeps
        // the animation's own).
        if (m_AssetKind == kAnim && m_SkinIndex > 0 && m_pPreview->GetClass()->IsKindOf(&KWItemAnimator_Anim::s_Class)) {
            // Menu indexes start at 1 because 0 is "Default", so "Animskin3" is table index 2.
            const HashCode skin = KindCodeBase(kSkin) | uint32_t(m_SkinIndex - 1);
            if (const KWGeoTableEntry* entry = image->FindEntry(skin)) {
                const uint32_t part = entry->PartIndex();
                if (part && image->GetSubFileState(part, false) != KWFile::Loaded) image->LoadSubFile(part, false, 0);
            }
            static_cast<KWItemAnimator_Anim*>(m_pPreview)->BindSkin(file, skin);
        }
        m_pPreview->Refresh();
        m_pPreview->SetPosition({0, 0, 0, 0});
        m_pPreview->SetRotation({0, 0, 0, 0});
    }
    // The companion record's name and code line need companion data, which no file has.
    m_LsSelect = std::clamp(m_LsSelect, 0.0f, float(m_MaxLs - 1));
    // With the limits of 100 both selectors stay within 0 and 99, which also undoes any overrun
    // from the period key.
    m_VsSelect = std::clamp(m_VsSelect, 0.0f, float(m_MaxVs - 1));
    float zdist;
    // The distance shown comes from the PC display's eye offset when there is such a display, and
    // otherwise from the viewer's own camera.
    if (auto* pc = dynamic_cast<PCDisplay*>(g_Display))
        zdist = Length3(pc->m_EyeOffset);
    else
        zdist = Length3(m_Camera.m_Position - m_Camera.m_Target);
    Printf(this, " Zdist : %2.4f  : Ls %.2f : Vs %.2f \n", double(zdist), double(m_LsSelect), double(m_VsSelect));
    return true;
}

void GeoViewer::DrawPreview()
{
    const int32_t count = CountAssets(m_AssetKind);
    if (count == 0) return;
    // Brings an index past the end back to the last asset: with 10 assets, 10 becomes 9.
    // m_ShownIndex is set with it, so the correction does not look like another step at the next
    // draw.
    m_AssetIndex = std::clamp(m_AssetIndex, 0, count - 1);
    m_ShownIndex = m_AssetIndex;
    const int32_t index = m_AssetIndex;
    const uint32_t code = KindCodeBase(m_AssetKind) | uint32_t(index);
    switch (m_AssetKind) {
    case kEntity:
        Printf(this, " Draw Entity : %d/%d\n\n", int(index + 1), int(count));
        MakePreviewItem(code);
        break;
    case kAnim:
        Printf(this, " Draw Animation : %d/%d\n\n", int(index + 1), int(count));
        if (MakePreviewItem(code)) {
            if (m_DisplayMotion) DrawCycleMotion();
            // The frame counter goes into the last 14 columns, with the same guard against small
            // windows as for the rows.
            SetTextCursor(m_Columns > 14 ? m_Columns - 14u : 0u, m_Rows > 7 ? m_Rows - 7u : 0u);
            Printf(this, m_Paused ? "Paused %.1f\n" : "Frame  %.1f\n", double(m_pPreview->GetTime()));
        }
        break;
    case kScript:
        Printf(this, " Draw Script : %d/%d\n\n", int(index + 1), int(count));
        if (MakePreviewItem(code)) {
            SetTextCursor(m_Columns > 14 ? m_Columns - 14u : 0u, m_Rows > 7 ? m_Rows - 7u : 0u);
            // Shows the viewer's own counter, which OnDraw keeps in step with the script.
            Printf(this, m_Paused ? "Paused %.1f\n" : "Frame  %.1f\n", double(m_ScriptFrame));
        }
        break;
    case kMap: DrawMap(index, count); break;
    case kParticle:
        Printf(this, " Draw Particle : %d/%d\n\n", int(index + 1), int(count));
        MakePreviewItem(code);
        break;
    case kSwoosh:
        Printf(this, " Draw Swoosh : %d/%d\n\n", int(index + 1), int(count));
        MakePreviewItem(code);
        break;
    case kTexture: DrawTexture(index, count); break;
    default: break;
    }
}

void GeoViewer::DrawTexture(int32_t index, int32_t count)
{
    KWGeoFile* file = GetFile();
    // File and image need no test: DrawPreview comes here only after CountAssets has found entries
    // in the image.
    KWGeoFileHeader* image = file->GetImage();
    const HashCode code = KindCodeBase(kTexture) | uint32_t(index);
    KWTexture* texture = image->GetTexture(code);
    Printf(this, " Draw Texture: %d/%d", int(index + 1), int(count));
    if (texture && texture->GetFrameCount() > 1)
        Printf(this, "    [ %s%s%s]", (texture->m_Flags & KWTexture::kPaused) ? "PAUSE " : "",
               (texture->m_Flags & KWTexture::kAtFirst) ? "FIRST " : "",
               (texture->m_Flags & KWTexture::kAtLast) ? "LAST " : "");
    Printf(this, "\n\n");
    if (!texture || !texture->m_pRecord) return;
    const int32_t w = int32_t(float(texture->m_pRecord->m_Width) * m_Zoom);
    const int32_t h = int32_t(float(texture->m_pRecord->m_Height) * m_Zoom);
    if (!DrawTextureByHash(file, code, true, false)) return;
    KWSpriteRect sprite{};
    sprite.colour = 0x80808080u;
    // Centred in the window: a texture 64 wide at zoom 2 is 128, and in a window of 640 it starts
    // at (640 - 128) / 2 = 256. One larger than the window starts at a negative position and loses
    // both edges equally.
    sprite.x = int16_t((m_Rect[2] - w) / 2);
    sprite.y = int16_t((m_Rect[3] - h) / 2);
    sprite.w = uint16_t(w);
    sprite.h = uint16_t(h);
    sprite.u0 = sprite.v0 = 0.0f;
    sprite.u1 = sprite.v1 = 1.0f;
    AddDrawSprite(sprite);
}

void GeoViewer::DrawMap(int32_t index, int32_t count)
{
    Printf(this, " Draw Map : %d/%d\n\n", int(index + 1), int(count));
    KWItemEnv* env = KWItemEnv::GetInstance();
    KWGeoFile* file = GetFile();
    KWGeoFileHeader* image = file->GetImage();
    if (!env) return;
    const HashCode code = KindCodeBase(kMap) | uint32_t(index);
    if (const KWGeoTableEntry* entry = image->FindMap(code)) {
        const uint32_t part = entry->PartIndex();
        // If the part cannot be loaded nothing more is drawn, and the next draw tries again.
        if (part && image->GetSubFileState(part, false) != KWFile::Loaded && !image->LoadSubFile(part, false, 0)) return;
    }
    // A map is added once and then found here in later draws, until ReleaseMaps is called for a
    // step, a new selection or another file. The rebuild is therefore needed only after an add.
    if (!env->FindMapItemByRef(file, code)) {
        if (!env->AddMap(file, code, nullptr)) return;
        env->RebuildMaps();
    }
    KWRenderDefaults::SetStartValues();
    DrawEnvView(&m_Camera, CameraWorld());
}

// ---- Report windows ------------------------------------------------------------

void GeoViewer::OpenFileReport()
{
    if (m_pFileInfoWnd) return;
    GeoViewerInfoWnd* window;
    try {
        window = new GeoViewerInfoWnd(this, GeoViewerInfoWnd::kFileReport);
    } catch (const std::bad_alloc&) {
        return;
    }
    // The pointer must be set before ReportFile is called, which returns at once without it.
    m_pFileInfoWnd = window;
    if (g_Display) g_Display->AddWindow(window);
    ReportFile();
}

// Nothing is filled in here: OnDraw prints the file's name and hash code into this window on each
// draw.
void GeoViewer::OpenAssetReport()
{
    if (m_pInfoWnd) return;
    GeoViewerInfoWnd* window;
    try {
        window = new GeoViewerInfoWnd(this, GeoViewerInfoWnd::kAssetReport);
    } catch (const std::bad_alloc&) {
        return;
    }
    m_pInfoWnd = window;
    if (g_Display) g_Display->AddWindow(window);
}

uint32_t GeoViewer::SumCompanionSizes(uint32_t type, int32_t subFile) const
{
    // Sizes live in the assets' companion records; no companion data file is opened by
    // this program, so every asset lacks one and the sum stays 0.
    (void)type;
    (void)subFile;
    return 0;
}

void GeoViewer::ReportFile()
{
    if (!m_pFileInfoWnd || !m_pFileInfoWnd->m_pTree) return;
    KWInfoTree& tree = *m_pFileInfoWnd->m_pTree;
    // The tree is emptied before the labels, because its nodes were given pointers to them.
    tree.Clear();
    m_Labels.Clear();
    const KWGeoFileHeader* image = GetImage();
    if (!image) return;
    constexpr int add = KWWatchTree::AlwaysAdd;
    const uint32_t header = tree.InsertSection("Header Info", 0, add);
    const uint32_t general = tree.InsertSection("General Info", 0, add);
    const uint32_t sizes = tree.InsertSection("Section Sizes", 0, add);
    const uint32_t sections = tree.InsertSection("Section Info", 0, add);
    const KWPackedFileEntry* entry = g_LoadQueue ? g_LoadQueue->FindEntryByHash(m_FileHash) : nullptr;
    tree.AddValue("Version", header, image->m_Unused0, true, add);
    tree.AddValue("HashCode", header, image->m_Code, true, add);
    tree.AddValue("File Size", header, entry ? uint32_t(entry->m_Size) : 0u, true, add);
    tree.AddValue("File Time", header, image->m_Unused8, true, add);
    tree.AddValue("Num Sections", header, image->SubFileCount(), true, add);
    // From the header's companion record (none: empty).
    tree.AddText("Output User", header, "", true, add);
    tree.AddText("Elf Name", header, "", true, add);

    static const struct {
        const char* name;
        int table;
    } counts[] = {{"Num Entity's", KW_GEOTABLE_ENTITY},  {"Num Animations", KW_GEOTABLE_ANIM},
                  {"Num Anim Skins", KW_GEOTABLE_ANIM_SKIN}, {"Num Scripts", KW_GEOTABLE_SCRIPT},
                  {"Num Maps", KW_GEOTABLE_MAP},           {"Num AnimModes", KW_GEOTABLE_TYPE9},
                  {"Num AnimSets", KW_GEOTABLE_TYPE10},     {"Num Particles", KW_GEOTABLE_PARTICLE},
                  {"Num Swooshs", KW_GEOTABLE_SWOOSH},     {"Num SpreadSt's", KW_GEOTABLE_TYPE20},
                  {"Num Fonts", KW_GEOTABLE_TYPE7},         {"Num Textures", KW_GEOTABLE_TEXTURE},
                  {"Num Materials", KW_GEOTABLE_TYPE37},    {"Num ForceFeed", KW_GEOTABLE_FORCE_FEEDBACK}};
    for (const auto& c : counts) {
        const int32_t n = image->m_Tables[c.table].m_Count;
        // A negative count is shown as 0, as in CountAssets.
        tree.AddValue(c.name, general, uint32_t(n > 0 ? n : 0), true, add);
    }
    tree.AddText("", general, "", false, add);
    static const struct {
        const char* name;
        uint32_t type;
    } memory[] = {{"Mem Entity's", 0x02},   {"Mem Anim Skins", 0x0d}, {"Mem Scripts", 0x04},   {"Mem AnimModes", 0x09},
                  {"Mem AnimSets", 0x0a},   {"Mem Particles", 0x11},  {"Mem Swooshs", 0x19},   {"Mem SpreadSt's", 0x14},
                  {"Mem Fonts", 0x07},      {"Mem Textures", 0x06},   {"Mem Materials", 0x25}, {"Mem ForceFeed", 0x24}};
    for (const auto& m : memory) tree.AddValue(m.name, general, SumCompanionSizes(m.type, -1), true, add);
    tree.AddValue("Mem DebugFile", general, uint32_t(image->m_ValueB - image->m_ValueA), true, add);
    // Dependencies are listed by the header's companion record (none here).

    char text[96];
    uint32_t subZones = 0;
    int32_t subZoneTotal = 0;
    int groups = 0, subZoneCount = 0;
    for (uint32_t i = 0; i < image->SubFileCount(); ++i) {
        const KWGeoSubFileEntry* e = image->SubFileEntry(i);
        // The code 0xffffffff marks an entry that is not in use.
        if (!e || e->m_Code == 0xffffffffu) continue;
        const int32_t size = e->m_End - e->m_Start;
        if (HashCodeType(e->m_Code) == 0x23) {
            // Map sub-zones share one section, made when the first is met, and their sizes are
            // summed into a single line at the end. Other sub-files each get a section and a size
            // line of their own.
            if (!subZones) subZones = tree.InsertSection("MapSubZone Info", sections, add);
            std::snprintf(text, sizeof text, "SubZone 0x%8.8x : (%d)", unsigned(e->m_Code), int(size));
            const char* label = Label(text);
            // The first text is already stored by Label, so the buffer can be used again for the
            // second.
            std::snprintf(text, sizeof text, "SubZone%d :", subZoneCount++);
            tree.AddText(Label(text), subZones, label, false, add);
            subZoneTotal += size;
            continue;
        }
        const char* label;
        uint32_t section;
        // Sub-files in this code range are shown under a running number, counted in the order they
        // are met, instead of a name.
        if (e->m_Code >= 0x08020000u && e->m_Code <= 0x0802ffffu) {
            std::snprintf(text, sizeof text, "SubFileGroup%2.2d", groups);
            section = tree.InsertSection(Label(text), sections, add);
            std::snprintf(text, sizeof text, "SubFileGroup_%3.3d    (%d)", groups, int(size));
            ++groups;
        } else {
            const char* name = i == 0 ? "Base Section" : GetHashCodeName(e->m_Code);
            section = tree.InsertSection(name, sections, add);
            std::snprintf(text, sizeof text, "%-16s    (%d)", i == 0 ? "Base Section" : name, int(size));
        }
        label = Label(text);
        if (section) ReportSectionMemory(i, section);
        // The number is the sub-file's index, which keeps the line names distinct even when two
        // sections share a name.
        std::snprintf(text, sizeof text, "SecSiz %d", int(i));
        tree.AddText(Label(text), sizes, label, false, add);
    }
    if (subZoneTotal) {
        std::snprintf(text, sizeof text, "MapSubZone Sections (%d)", int(subZoneTotal));
        tree.AddText("SubZoneSize", sizes, Label(text), false, add);
    }
}

// Adds a "Memory Usage" branch below one sub-file's section: its total size, the sizes by asset
// kind where they are not 0, and the maps stored in it.
void GeoViewer::ReportSectionMemory(uint32_t subFile, uint32_t section)
{
    if (!m_pFileInfoWnd || !m_pFileInfoWnd->m_pTree) return;
    KWInfoTree& tree = *m_pFileInfoWnd->m_pTree;
    const KWGeoFileHeader* image = GetImage();
    if (!image) return;
    constexpr int add = KWWatchTree::AlwaysAdd;
    char text[96];
    std::snprintf(text, sizeof text, "%d:Memory Usage", int(subFile));
    const uint32_t memory = tree.InsertSection(Label(text), section, add);
    if (!memory) return;
    if (const KWGeoSubFileEntry* e = image->SubFileEntry(subFile)) {
        std::snprintf(text, sizeof text, "~C222Section Total: ~C333%d", int(e->m_End - e->m_Start));
        const char* label = Label(text);
        std::snprintf(text, sizeof text, "%d: ", int(subFile));
        tree.AddText(Label(text), memory, label, false, add);
    }
    static const struct {
        uint32_t type;
        const char* name;
    } kinds[] = {{0x02, "Entity   "}, {0x03, "Animation"}, {0x0d, "AnimSkins"}, {0x04, "Script   "},
                 {0x11, "Particle "}, {0x06, "Texture  "}, {0x19, "Swoosh   "}, {0x24, "Feedback "}};
    for (int k = 0; k < 8; ++k) {
        const uint32_t size = SumCompanionSizes(kinds[k].type, int32_t(subFile));
        if (!size) continue;
        std::snprintf(text, sizeof text, "~C222%s    : ~C333%d", kinds[k].name, int(size));
        const char* label = Label(text);
        std::snprintf(text, sizeof text, "%d:%d ", int(subFile), k);
        tree.AddText(Label(text), memory, label, false, add);
    }
    // The maps of this sub-file (their names come from companion records: none here).
    const int32_t maps = image->m_Tables[KW_GEOTABLE_MAP].m_Count;
    const uint8_t* entries = image->m_Tables[KW_GEOTABLE_MAP].Entries();
    const uint32_t stride = GetGeoTableInfo(KW_GEOTABLE_MAP).m_EntrySize;
    // A missing entry array or a count of 0 or less ends the loop before the first entry is read.
    for (int32_t m = 0; entries && m < maps; ++m) {
        const auto* e = reinterpret_cast<const KWGeoTableEntry*>(entries + size_t(m) * stride);
        // Part numbers are sub-file indexes, so maps with part 0 are listed under the base
        // section.
        if (e->PartIndex() != subFile) continue;
        std::snprintf(text, sizeof text, "~C333M%3.3d~C333:", int(m));
        tree.AddText(Label(text), memory, "", true, add);
    }
}
