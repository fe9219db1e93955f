/*
 * Shows engine state as text, one view at a time: a heap with the block under the pointer, files,
 * timing histograms, loaded maps or the display's windows. m_ViewType selects the view and decides
 * what OnUpdate and OnDraw do and how a command number is read. Menu choices arrive at
 * OnMenuCommand, which switches views or passes commands from kCommandBase up to OnViewCommand,
 * then saves the settings. The file and window views fill a tree whose nodes point into the
 * strings of m_Labels, so clearing that array must go together with clearing or refreshing the
 * tree.
 */
#include "Kordwell/pc/ResourceWnd.h"

#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWStatHistogram.h"
#include "Kordwell/files/KWFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/pc/PCToolPlacement.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/tools/KWInfoTree.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWMapState.h"
#include "Platform/Address32.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kSection = "ResourceWnd";
constexpr int32_t kCommandBase = 0x30000000;

// Keypad keys of the heap view's shortcuts.
constexpr uint32_t kKeypad1 = 0x59, kKeypad2 = 0x5a, kKeypad3 = 0x5b, kKeypad4 = 0x5c, kKeypad7 = 0x5f,
                   kKeypad8 = 0x60;

bool KeyPressed(uint32_t key) { return g_Keyboard && g_Keyboard->IsKeyPressed(key); }

}  // namespace

ResourceWnd::ResourceWnd()
{
    m_Flags = 0x80004d9au;
    const int32_t dw = g_Display ? g_Display->m_Mode.screenWidth : 0;
    const int32_t dh = g_Display ? g_Display->m_Mode.screenHeight : 0;
    // A 1024 by 768 screen gives 1004 by 720. Without a display the minimum of 512 by 384 gives
    // 492 by 336.
    SetRectValues(10, 20, (dw > 512 ? dw : 512) - 20, (dh > 384 ? dh : 384) - 48);
    m_ClearColour = 0x7f202020u;
    m_Windows.SetCount(0, 4);
    auto* menu = new KWMenu;
    if (!menu) return;
    // The commands here are plain view numbers, which OnMenuCommand compares with m_ViewType; this
    // submenu stays at index 0 when the view changes.
    if (KWMenu* view = menu->AddSubMenu("View", 0)) {
        view->AddItem("Files", kFiles);
        view->AddItem("FileSystem", kFileSystem);
        view->AddItem("ItemEnInfo", kItemEnv);
        view->AddItem("Sound", kSound);
        view->AddItem("CpuHistograms", kHistograms);
        view->AddItem("Windows", kWindows);
    }
    m_pMenu = menu;
    menu->Open(this, 0, 0);
}

bool ResourceWnd::OnFirstUpdate()
{
    {
        KWSettingsSection section(kSection);
        m_ViewType = section.GetUnsigned("PCViewType", kHeap);
        m_MemSize = section.GetUnsigned("PCMEMSize", 64);
        m_DrawScale = section.GetUnsigned("PCMEMScale", 1);
    }
    // The file is outside input: values that would break the heap map read as defaults.
    if (m_ViewType < kHeap || m_ViewType > kItemEnv) m_ViewType = kHeap;
    // Both this and the scale become divisors in BlockAt, where a stored 0 would divide by zero.
    if (m_MemSize != 1 && m_MemSize != 4 && m_MemSize != 16 && m_MemSize != 64) m_MemSize = 64;
    if (m_DrawScale < 1 || m_DrawScale > 4) m_DrawScale = 1;
    m_FileDisplay = m_FileDisplayType = m_SoundDisplay = 0;
    BuildViewMenu();
    if (m_ViewType == kFiles) BuildFiles();
    return true;
}

// The chosen heap and the scroll position are not stored.
void ResourceWnd::WriteSettings()
{
    KWSettingsSection section(kSection);
    section.SetUnsigned("PCViewType", m_ViewType);
    section.SetUnsigned("PCMEMSize", m_MemSize);
    section.SetUnsigned("PCMEMScale", m_DrawScale);
}

// Appends the menu entries of the current view behind "View". The entries of the former view must
// have been removed, or they would pile up.
void ResourceWnd::BuildViewMenu()
{
    if (!m_pMenu) return;
    switch (m_ViewType) {
    case kHeap: {
        if (KWMenu* heap = m_pMenu->AddSubMenu("Heap", 0)) {
            for (int i = 0; i < KW_HEAP_TABLE_SIZE; ++i) {
                if (!g_HeapTable[i]) continue;
                char text[16];
                std::snprintf(text, sizeof text, "Heap %d", i);
                // The command carries the table index, so the table may have gaps: heap 3 is 0x13
                // above the base even when heap 2 is missing.
                heap->AddItem(text, kCommandBase + 0x10 + i);
            }
        }
        if (KWMenu* size = m_pMenu->AddSubMenu("Size", 0)) {
            size->AddItem("Size 1", kCommandBase + 0);
            size->AddItem("Size 4", kCommandBase + 1);
            size->AddItem("Size 16", kCommandBase + 2);
            size->AddItem("Size 64", kCommandBase + 3);
        }
        if (KWMenu* scale = m_pMenu->AddSubMenu("DrawScale", 0)) {
            // The labels give pixels per cell: command 8 sets m_DrawScale to 1, which BlockAt
            // multiplies by 4.
            scale->AddItem(" x4", kCommandBase + 8);
            scale->AddItem(" x8", kCommandBase + 9);
            scale->AddItem(" x12", kCommandBase + 10);
            scale->AddItem(" x16", kCommandBase + 11);
        }
        break;
    }
    case kReset:
    case kHistograms: m_pMenu->AddItem("Reset", kCommandBase + 0x20); break;
    case kSound:
        if (KWMenu* display = m_pMenu->AddSubMenu("Display", 0)) {
            display->AddItem("Activity", kCommandBase + 0x40);
            display->AddItem("Memory", kCommandBase + 0x41);
        }
        break;
    case kFileSystem:
        if (KWMenu* display = m_pMenu->AddSubMenu("Display", 0)) {
            display->AddItem("Activity", kCommandBase + 0x30);
            display->AddItem("Open Files", kCommandBase + 0x31);
        }
        if (KWMenu* type = m_pMenu->AddSubMenu("Display Type", 0)) {
            type->AddItem("Bar", kCommandBase + 0x32);
            type->AddItem("Line", kCommandBase + 0x33);
        }
        break;
    default: break;
    }
}

void ResourceWnd::SetMemSize(uint32_t size)
{
    // Rescales with the old size before replacing it, so the same heap address stays at the top:
    // row 8 at size 64 becomes row 32 at size 16.
    m_Scroll = m_Scroll * float(m_MemSize) / float(size);
    m_MemSize = size;
}

void ResourceWnd::OnViewCommand(int32_t command)
{
    const int32_t c = command - kCommandBase;
    switch (m_ViewType) {
    case kHeap:
        if (c >= 0 && c <= 3) {
            static const uint32_t sizes[4] = {1, 4, 16, 64};
            SetMemSize(sizes[c]);
        } else if (c >= 8 && c <= 11) {
            m_DrawScale = uint32_t(c - 7);
        } else if (c >= 0x10 && c < 0x10 + KW_HEAP_TABLE_SIZE) {
            // A heap that does not exist is never chosen (the menu lists only existing ones).
            if (!g_HeapTable[c - 0x10]) break;
            m_HeapIndex = uint32_t(c - 0x10);
            // Another heap starts from its beginning at the coarsest size, so there is no scroll
            // position to convert and SetMemSize is not needed.
            m_MemSize = 64;
            m_Scroll = 0;
        }
        break;
    case kSound:
        if (c == 0x40 || c == 0x41) m_SoundDisplay = uint32_t(c - 0x40);
        break;
    case kHistograms:
        if (c == 0x20) {
            g_FpsStatistic.Reset();
            g_FrameStatistic.Reset();
        }
        break;
    case kFileSystem:
        if (c == 0x30 || c == 0x31) m_FileDisplay = uint32_t(c - 0x30);
        if (c == 0x32 || c == 0x33) m_FileDisplayType = uint32_t(c - 0x32);
        break;
    default: break;
    }
}

bool ResourceWnd::OnMenuCommand(int32_t command)
{
    // The unsigned comparison puts negative numbers on this side too; -1 changes nothing and leads
    // just to a save.
    if (uint32_t(command) >= uint32_t(kCommandBase)) {
        if (command != -1) OnViewCommand(command);
        WriteSettings();
        return true;
    }
    if (uint32_t(command) != m_ViewType) {
        // Takes out entry 1 until none is left, which keeps the "View" submenu at index 0.
        if (m_pMenu)
            while (m_pMenu->RemoveItemAt(1)) {
            }
        // The tree goes before the labels because its nodes point at their texts.
        if (m_pTree) m_pTree->Clear();
        m_Labels.Clear();
        // Runs while m_ViewType still holds the old view; the menu and the file tree below need
        // the new one.
        OnViewChanging();
        m_ViewType = uint32_t(command);
        BuildViewMenu();
        if (m_ViewType == kFiles) BuildFiles();
    }
    WriteSettings();
    return true;
}

void ResourceWnd::OnMouseDown(uint32_t buttons)
{
    if (buttons == 32 || buttons == 64) {
        // A notch moves 16 rows of the heap map, limited to 0 to 65536, and the press is still
        // passed on to the base class.
        m_Scroll += buttons == 32 ? -16.0f : 16.0f;
        if (m_Scroll < 0) m_Scroll = 0;
        if (m_Scroll > 65536.0f) m_Scroll = 65536.0f;
    }
    PCInfoTreeWnd::OnMouseDown(buttons);
}

bool ResourceWnd::OnUpdate()
{
    if (m_ViewType == kHeap) {
        struct {
            uint32_t key;
            int32_t command;
        } static const shortcuts[] = {{kKeypad7, 0x10}, {kKeypad8, 0x11}, {kKeypad4, 0}, {kKeypad3, 1},
                                      {kKeypad2, 2},    {kKeypad1, 3}};
        // These go straight to OnViewCommand, so unlike a menu choice they do not write the
        // settings. Keypad 7 and 8 pick heaps 0 and 1; 4, 3, 2 and 1 pick the sizes 1, 4, 16 and
        // 64.
        for (const auto& s : shortcuts)
            if (KeyPressed(s.key)) OnViewCommand(kCommandBase + s.command);
    } else if (m_ViewType == kWindows) {
        RefreshWindows();
    }
    return true;
}

bool ResourceWnd::OnDraw()
{
    switch (m_ViewType) {
    case kHeap: DrawHeap(); break;
    case kFiles:
    case kWindows: DrawTree("InfoTree"); break;
    case kHistograms: DrawHistograms(); break;
    case kItemEnv: DrawItemEnv(); break;
    default: break;
    }
    return true;
}

ResourceWnd::HeapCounters ResourceWnd::CountHeap(KWHeap& heap)
{
    HeapCounters c{};
    c.size = heap.m_Size;
    // Walks from header to header up to the heap's end; a used block of size 0 is counted and then
    // ends the walk early.
    for (KWBlockHeader* h = heap.m_pFirst; h && h < heap.m_pEnd; h = h->Next()) {
        if (h->IsFree())
            c.freeBytes += h->Size();
        else
            ++c.alloc;
        if (h->Size() == 0 && !h->IsFree()) break;
    }
    c.largestFree = heap.GetLargestFreeBlock();
    c.deferred = uint32_t(heap.CountTags(2));
    c.cached = uint32_t(heap.CountTags(0) + heap.CountTags(1));
    return c;
}

// Maps a screen point to a cell of the heap map and then searches for the used block that covers
// it. The map starts 132 pixels in from the window's left edge, and 24 or, with a menu, 36 pixels
// from the top. Null means that the point is off the map or that the cell holds no used block.
KWBlockHeader* ResourceWnd::BlockAt(KWHeap& heap, int32_t x, int32_t y) const
{
    const bool menu = m_pMenu != nullptr;
    const int32_t cellPx = int32_t(m_DrawScale) * 4;
    // A window 500 pixels wide leaves 360, which at scale 1 is 90 cells of 4 pixels per row.
    const int32_t width = m_Rect[2] - 140 > 8 ? m_Rect[2] - 140 : 8;
    const int32_t perRow = width / cellPx;
    const int32_t height = (m_Rect[3] - 112 > 16 ? m_Rect[3] - 112 : 16) - (menu ? 12 : 0);
    const int32_t x0 = m_ScreenRect[0] + 132, y0 = m_ScreenRect[1] + (menu ? 36 : 24);
    // At scales 3 and 4 the minimum width of 8 pixels is narrower than a cell and perRow becomes
    // 0.
    if (x < x0 || y < y0 || y >= y0 + height || perRow <= 0) return nullptr;
    const int32_t col = (x - x0) / cellPx;
    if (col >= perRow) return nullptr;
    // Cells are numbered row by row from the start of the heap: with 90 per row and a scroll of 2,
    // row 1, column 5 is cell 3 * 90 + 5 = 275.
    const uint64_t cell = uint64_t((y - y0) / cellPx + int32_t(m_Scroll)) * uint64_t(perRow) + uint64_t(col);
    // At size 64 a cell stands for 2048 bytes, so cell 275 starts at byte 563,200.
    const uint64_t cellBytes = uint64_t(m_MemSize) * 32;
    uint64_t offset = 0;
    for (KWBlockHeader* h = heap.m_pFirst; h && h < heap.m_pEnd; h = h->Next()) {
        const uint64_t span = uint64_t(h->Size()) + 16;
        // A block counts from its first to its last cell, both included. Small blocks can share a
        // cell; the first used one in address order wins.
        if (!h->IsFree() && cell >= offset / cellBytes && cell <= (offset + span - 1) / cellBytes) return h;
        offset += span;
    }
    return nullptr;
}

void ResourceWnd::DrawHeap()
{
    if (m_HeapIndex >= KW_HEAP_TABLE_SIZE || !g_HeapTable[m_HeapIndex]) return;
    KWHeap& heap = *g_HeapTable[m_HeapIndex];
    KWBlockHeader* hovered = nullptr;
    int32_t px, py;
    if (PCToolPlacement::PointerScreen(&px, &py)) hovered = BlockAt(heap, px, py);
    const HeapCounters c = CountHeap(heap);
    Printf(this, " Heap %d :: %s\n", int(m_HeapIndex), heap.m_Name ? heap.m_Name : "");
    Printf(this, "\n");
    Printf(this, " Heap Size\n %d\n", int(c.size));
    Printf(this, "\n");
    Printf(this, " Free  \n %d\n[%d]\n\n", int(c.freeBytes), int(c.largestFree));
    Printf(this, " Alloc \n %d\n\n", int(c.alloc));
    Printf(this, " DAlloc\n %d\n\n", int(c.deferred));
    Printf(this, " Cached\n %d\n\n", int(c.cached));
    if (!hovered) return;
    // Puts the block details near the bottom: a height of 720 gives row 60 - 16 = 44, while low
    // windows use row 18.
    const int32_t row = m_Rect[3] / 12 - 16 > 18 ? m_Rect[3] / 12 - 16 : 18;
    SetTextCursor(0, uint32_t(row));
    const uint8_t* data = hovered->Data();
    Printf(this, " Addr \n %8.8x\n", Platform::ToAddr32(data));
    Printf(this, " Size \n %8.8x\n", hovered->Size());
    Printf(this, " Alignment\n %s\n", GetAlignmentName(hovered->m_PrevSizeFlags & KW_BLOCK_ALIGN_MASK));
    Printf(this, " Flags\n %8.8x\n", hovered->m_SizeFlags & KW_BLOCK_FLAG_MASK);
    Printf(this, "\n\n");
    // Only what the block holds is shown: a smaller block shows fewer words.
    const uint32_t size = hovered->Size();
    // Whole words only: a block of 10 bytes shows two.
    for (uint32_t i = 0; i < 8 && i * 4 + 4 <= size; ++i) {
        uint32_t w;
        std::memcpy(&w, data + i * 4, 4);
        Printf(this, " %8.8x", w);
        if (i % 4 == 3) Printf(this, "\n");
    }
    Printf(this, " ");
    char text[33];
    uint32_t n = 0;
    for (; n < 32 && n < size; ++n) {
        // The top bit is dropped before the test, so 0xC1 prints as A; control codes become dots.
        const uint8_t b = data[n] & 0x7f;
        text[n] = b < 32 ? '.' : char(b);
    }
    text[n] = 0;
    Printf(this, "%s", text);
}

void ResourceWnd::DrawHistograms()
{
    KWStatHistogram& cpu = g_FpsStatistic;
    KWStatHistogram& gpu = g_FrameStatistic;
    Printf(this, "           CPU (%7d) / GPU (%7d)\n", int(cpu.m_SampleCount), int(gpu.m_SampleCount));
    // Rows follow the CPU buckets and pair the GPU bucket of the same index; the bounds shown are
    // the CPU's, and a missing GPU bucket counts as 0 percent.
    for (int i = 0; i < cpu.m_BucketCount; ++i) {
        int32_t lo, hi, count, cpuPercent, gpuPercent = 0;
        cpu.GetBucket(i, lo, hi, count, cpuPercent);
        if (i < gpu.m_BucketCount) {
            int32_t l2, h2, c2;
            gpu.GetBucket(i, l2, h2, c2, gpuPercent);
        }
        if (i + 1 < cpu.m_BucketCount)
            Printf(this, "%4d <= N <  %4d : %3d%% / %3d%%\n", int(lo), int(hi), int(cpuPercent), int(gpuPercent));
        else
            Printf(this, "%4d <= N <= %4d : %3d%% / %3d%%\n", int(lo), int(hi), int(cpuPercent), int(gpuPercent));
    }
    Printf(this, "Averages : CPU=%3.1f GPU=%3.1f\n", double(cpu.GetAverage()), double(gpu.GetAverage()));
}

void ResourceWnd::DrawItemEnv()
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return;
    Printf(this, "Num Loaded Maps %d\n", env->GetMapCount());
    for (int i = 0; i < env->GetMapCount(); ++i) {
        const KWItemAnimator_Map* map = env->GetMapAt(i);
        const char* name = map && map->m_State.m_pFile ? map->m_State.m_pFile->GetName() : "";
        // Leaves name behind the last separator of either kind: a\b/c.geo becomes c.geo.
        for (const char* p = name; *p; ++p)
            if (*p == '\\' || *p == '/') name = p + 1;
        Printf(this, " Map %d, %s 0x%8.8x\n", i, name, map ? uint32_t(map->m_State.m_Code) : 0u);
    }
    Printf(this, "\nNum Active Views %d\n", env->GetViewCount());
    for (int i = 0; i < env->GetViewCount(); ++i) {
        Printf(this, "[ItemEnvView %d]\n", i);
        // The maps a view shows are those of the zones it saw, each once with the first
        // (nearest) zone seen in it.
        const KWItemEnvView* view = env->GetView(i);
        // One bit for each map number from 0 to 255.
        uint8_t listed[32] = {};
        for (int z = 0; view && z < view->m_PortalZones.GetCount(); ++z) {
            const KWMapZoneState* zone = view->m_PortalZones.GetData()[z];
            if (!zone || zone->m_Code < 0) continue;
            // Bits 8 to 15 of the code are the map and the low byte the zone: 0x0203 is zone 3 of
            // map 2, marked by bit 2 of listed[0].
            const int map = (zone->m_Code >> 8) & 0xff;
            if (listed[map >> 3] & (1u << (map & 7))) continue;
            listed[map >> 3] |= uint8_t(1u << (map & 7));
            const KWItemAnimator_Map* animator = map < env->GetMapCount() ? env->GetMapAt(map) : nullptr;
            const char* name = animator && animator->m_State.m_pFile ? animator->m_State.m_pFile->GetName() : "";
            for (const char* p = name; *p; ++p)
                if (*p == '\\' || *p == '/') name = p + 1;
            Printf(this, " MapOn %3d %3d '%.12s'\n", map, zone->m_Code & 0xff, name);
        }
    }
}

const char* ResourceWnd::Label(const char* text)
{
    // The array keeps a copy, so text may be a reused local buffer; the returned pointer is good
    // until m_Labels is cleared. If adding fails, an empty string is returned.
    const int i = m_Labels.Add(KWString(text));
    return i >= 0 ? m_Labels[i].Text() : "";
}

void ResourceWnd::BuildFiles()
{
    if (!m_pTree || !g_LoadQueue) return;
    KWInfoTree& tree = *m_pTree;
    // The tree points at the labels' texts, which stay where they are while the array
    // grows (only the string records move).
    m_Labels.Clear();
    GrowableArray<const char*> seen{0, 16};
    // Compares texts, not pointers, across both lists: a path shown under Loaded is left out under
    // Queued.
    auto firstTime = [&seen](const char* name) {
        for (int i = 0; i < seen.GetCount(); ++i)
            if (std::strcmp(seen.GetData()[i], name) == 0) return false;
        seen.Add(name);
        return true;
    };
    char text[64];
    uint32_t loaded = 0;
    int subFiles = 0;
    for (KWListNode* n = g_LoadQueue->m_Loaded.m_pFirst; n; n = n->m_pNext) {
        KWFile* file = KWFile::FromListNode(n);
        const char* path = Label(file->GetName());
        if (!firstTime(path)) continue;
        if (!loaded) loaded = tree.InsertSection("Loaded", 0, KWWatchTree::FindOrAdd);
        // Files carry platform paths: components are split at both separators.
        const char* last = path;
        for (const char* p = path; *p; ++p)
            if (*p == '\\' || *p == '/') last = p + 1;
        const uint32_t s = tree.InsertSection(last, loaded, KWWatchTree::AlwaysAdd);
        if (!s) continue;
        tree.AddText("path", s, path, false, KWWatchTree::AlwaysAdd);
        if (file->GetClass() == &KWGeoFile::s_Class) AddSubFileLabels(static_cast<KWGeoFile*>(file), s, &subFiles);
    }
    uint32_t queued = 0;
    int position = 0;
    for (KWListNode* n = g_LoadQueue->m_Pending.m_pFirst; n; n = n->m_pNext, ++position) {
        KWFile* file = KWFile::FromListNode(n);
        const char* name = Label(file->GetName());
        if (!firstTime(name)) continue;
        if (!queued) queued = tree.InsertSection("Queued", 0, KWWatchTree::FindOrAdd);
        // position also counts files skipped as already listed, so it is the place in the queue
        // itself.
        std::snprintf(text, sizeof text, "%2d:", position);
        tree.AddText(Label(text), queued, name, true, KWWatchTree::AlwaysAdd);
    }
    for (int i = 0; i < g_LoadQueue->m_Indexes.GetCount(); ++i) {
        KWPackedFileIndex& index = *g_LoadQueue->m_Indexes.GetData()[i];
        std::snprintf(text, sizeof text, "FileList %d", i);
        const uint32_t s = tree.InsertSection(Label(text), 0, KWWatchTree::AlwaysAdd);
        if (!s) continue;
        std::snprintf(text, sizeof text, "~C330%s~C333", index.GetVolumeName(0) ? index.GetVolumeName(0) : "");
        std::snprintf(text + 32, sizeof text - 32, "FList%d", i);
        tree.AddText(Label(text + 32), s, text, false, KWWatchTree::AlwaysAdd);
        // Listed in name order; the index itself keeps its order for its lookups.
        const int count = index.GetEntryCount();
        GrowableArray<const KWPackedFileEntry*> order{0, 16};
        for (int e = 0; e < count; ++e) order.Add(&index.GetEntry(e));
        // Taken after the last Add, as growing the array can move its storage.
        const KWPackedFileEntry** entries = order.GetData();
        // Insertion sort over pointers: a new entry moves back until its neighbour is not greater,
        // so equal names keep their index order. A null name sorts as an empty string.
        for (int a = 1; a < count; ++a)
            for (int b = a; b > 0; --b) {
                const char* x = entries[b - 1]->m_pName ? entries[b - 1]->m_pName : "";
                const char* y = entries[b]->m_pName ? entries[b]->m_pName : "";
                if (std::strcmp(x, y) <= 0) break;
                const KWPackedFileEntry* t = entries[b - 1];
                entries[b - 1] = entries[b];
                entries[b] = t;
            }
        for (int e = 0; e < count; ++e) {
            // The number is the place in name order, not the entry's number in the index.
            std::snprintf(text, sizeof text, "~C033File%d~C333", e);
            tree.AddText(Label(text), s, entries[e]->m_pName ? entries[e]->m_pName : "", false, KWWatchTree::AlwaysAdd);
        }
    }
}

void ResourceWnd::AddSubFileLabels(KWGeoFile* file, uint32_t section, int* counter)
{
    // Only a linked image is read: its sub-file table has been checked.
    const KWGeoFileHeader* header = file->GetImage();
    if (!header) return;
    char text[64];
    // Entry 0 is the main part; the sub-files proper follow it.
    for (uint32_t i = 1; i < header->SubFileCount(); ++i) {
        if (header->GetSubFileState(i, false) != KWFile::Loaded) continue;
        const HashCode code = header->SubFileEntry(i)->m_Code;
        // The type is tested first, so a code of type 0x23 prints as a number; codes from
        // 0x08020000 to 0x0802ffff are looked up by name as groups, the rest as sections.
        if (HashCodeType(code) == 0x23)
            std::snprintf(text, sizeof text, " SubZone 0x%8.8x", unsigned(code));
        else if (code >= 0x08020000u && code <= 0x0802ffffu)
            std::snprintf(text, sizeof text, " Group %s", GetHashCodeName(code));
        else
            std::snprintf(text, sizeof text, " Section %s", GetHashCodeName(code));
        const char* label = Label(text);
        // text can be reused because Label has already copied it. The counter runs on across
        // files, so the sf numbers stay distinct in the whole tree.
        std::snprintf(text, sizeof text, "sf%d", (*counter)++);
        m_pTree->AddText(Label(text), section, label, false, KWWatchTree::AlwaysAdd);
    }
}

void ResourceWnd::CollectWindows(KWWnd* window)
{
    // Skips a window already collected, which also ends the recursion if a window is met again
    // below itself.
    if (m_Windows.Find(window) >= 0) return;
    m_Windows.Add(window);
    for (KWListNode* n = window->m_Children.m_pFirst; n; n = n->m_pNext) CollectWindows(KWWnd::FromListNode(n));
}

void ResourceWnd::RefreshWindows()
{
    if (!m_pTree) return;
    m_Windows.SetCount(0, 4);
    if (g_Display)
        for (KWListNode* n = g_Display->m_Windows.m_pFirst; n; n = n->m_pNext) CollectWindows(KWWnd::FromListNode(n));
    // Section names point into the labels, which are rebuilt each frame: Refresh re-points
    // every section kept, and stale ones are removed below in this same frame.
    m_Labels.Clear();
    char text[64];
    // All labels are made before a section uses one, and label i belongs to window i; both loops
    // must keep that order.
    for (int i = 0; i < m_Windows.GetCount(); ++i) {
        KWWnd* w = m_Windows.GetData()[i];
        std::snprintf(text, sizeof text, "Wnd 0x%8.8x", Platform::ToAddr32(w));
        m_Labels.Add(KWString(text));
    }
    for (int i = 0; i < m_Windows.GetCount(); ++i) {
        KWWnd* w = m_Windows.GetData()[i];
        const uint32_t s = m_pTree->InsertSection(m_Labels[i].Text(), 0, KWWatchTree::Refresh);
        if (!s) continue;
        m_pTree->AddText("m_Name", s, "", true, KWWatchTree::Refresh);
        std::snprintf(text, sizeof text, "0x%8.8x", w->m_pParent ? Platform::ToAddr32(w->m_pParent) : 0u);
        m_pTree->AddText("m_Parent", s, text, true, KWWatchTree::Refresh);
        std::snprintf(text, sizeof text, "0x%8.8x", w->m_Flags);
        m_pTree->AddText("m_Flags", s, text, true, KWWatchTree::Refresh);
        std::snprintf(text, sizeof text, "0x%8.8x", w->m_Effects);
        m_pTree->AddText("m_Effects", s, text, true, KWWatchTree::Refresh);
        std::snprintf(text, sizeof text, "0x%8.8x", w->m_pMenu ? Platform::ToAddr32(w->m_pMenu) : 0u);
        m_pTree->AddText("m_pMenu", s, text, true, KWWatchTree::Refresh);
        std::snprintf(text, sizeof text, "% 2.2f,% 2.2f", double(w->m_Origin[0]), double(w->m_Origin[1]));
        m_pTree->AddText("m_Origin", s, text, true, KWWatchTree::Refresh);
        std::snprintf(text, sizeof text, "%d,%d,%d,%d", int(w->m_Rect[0]), int(w->m_Rect[1]), int(w->m_Rect[2]),
                      int(w->m_Rect[3]));
        m_pTree->AddText("m_Rect", s, text, true, KWWatchTree::Refresh);
        std::snprintf(text, sizeof text, "%d,%d,%d,%d", int(w->m_SprClipRect[0]), int(w->m_SprClipRect[1]),
                      int(w->m_SprClipRect[2]), int(w->m_SprClipRect[3]));
        m_pTree->AddText("m_SprClipRect", s, text, true, KWWatchTree::Refresh);
    }
    // Remove the sections of windows that are gone (scan again after each removal).
    for (bool removed = true; removed;) {
        removed = false;
        for (KWWatchSection* s = m_pTree->Section(0).m_pFirstChild; s; s = s->m_pNext) {
            if (std::strncmp(s->m_Name, "Wnd 0x", 6) != 0) continue;
            bool live = false;
            // A section is live when its name matches one of this frame's labels; the addresses in
            // the names tell windows apart.
            for (int i = 0; i < m_Labels.GetCount() && !live; ++i) live = std::strcmp(m_Labels[i].Text(), s->m_Name) == 0;
            if (live) continue;
            m_pTree->RemoveSection(m_pTree->IndexOf(s));
            removed = true;
            // RemoveSection may invalidate s and its links, so the scan starts over.
            break;
        }
    }
}
