/*
 * Moves geometry files and their sub-files in and out of memory by hash code, on top of the load
 * queue and each file's image. The ensure functions request what is missing, while the unload
 * functions release sub-files through the image before the file itself. The collect functions walk
 * the queue's lists to record what is resident, and PruneLoadLists takes what is still wanted out
 * of the unwanted lists. The emergency functions then use up those unwanted lists one entry per
 * call, so they are meant to be called repeatedly until they return true.
 */
#include "Code/Game/app/XLevelFiles.h"

#include "Code/Game/app/XCurrentLevel.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr HashCode kNone = 0xFFFFFFFFu;

// A file object can exist before its header is there, so the image, not the object, decides
// whether a file counts as loaded.
bool IsLoaded(const KWGeoFile* file) { return file && file->GetImage(); }

// The common files every level loads: continue points do not record them.
constexpr HashCode kCommonFiles[] = {0x01000025, 0x01000042, 0x01000006, 0x01000003, 0x0100002b,
                                     0x01000038, 0x0100002c, 0x0100004a, 0x01000023, 0x0100005d,
                                     0x0100007d, 0x010000aa, 0x010000c2};

// Releases a file's sub-files and then the file (its countdown starts).
bool ReleaseFileAndSubFiles(KWGeoFile* file)
{
    // Sub-files are reached through the image, so they go first; a file still without an image has
    // none to release and goes straight to its own release.
    if (KWGeoFileHeader* image = file->GetImage()) image->ReleaseAllSubFiles();
    return file->Release(false);
}

KWGeoFile* GeoFileOf(KWListNode* node)
{
    // The queue's lists are walked as plain KWFile nodes, so the class is checked before the cast
    // and other kinds of file give null.
    KWFile* file = KWFile::FromListNode(node);
    return IsKindOf(file, &KWGeoFile::s_Class) ? static_cast<KWGeoFile*>(file) : nullptr;
}

}  // namespace

bool EnsureGeoFileLoading(HashCode code, KWFixedString label)
{
    (void)label;
    if (code == 0 || code == kNone || IsLoaded(GetGeoFile(code))) return true;
    return LoadGeoFile(code, false, 0) != nullptr;
}

bool EnsureGeoFileLoadingAsync(HashCode code, KWFixedString label)
{
    (void)label;
    if (code == 0 || code == kNone || IsLoaded(GetGeoFile(code))) return true;
    return LoadGeoFile(code, true, 0) != nullptr;
}

bool EnsureGeoSubFileLoading(HashCode file, HashCode subFile, KWFixedString label)
{
    (void)label;
    KWGeoFile* object = GetGeoFile(file);
    if (!IsLoaded(object) || subFile == kNone) return false;
    KWGeoFileHeader* image = object->GetImage();
    // Any state but 0 means the sub-file is loaded or under way, and a second request is not made.
    if (image->GetSubFileState(subFile, false) != 0) return true;
    return image->LoadSubFile(subFile, true, 0);
}

KWGeoFileHeader* GetLoadedGeoImage(const KWGeoFile* file) { return IsLoaded(file) ? file->GetImage() : nullptr; }

KWGeoFile* GetOrLoadGeoFile(HashCode code, KWFixedString label)
{
    if (code == 0 || code == kNone) return nullptr;
    KWGeoFile* file = GetGeoFile(code);
    if (IsLoaded(file)) return file;
    // The object is looked up again because the earlier lookup may have been null before the load
    // created it.
    return EnsureGeoFileLoading(code, label) ? GetGeoFile(code) : nullptr;
}

bool UnloadGeoFile(HashCode code, KWFixedString label)
{
    (void)label;
    if (!IsLevelGeoFile(code)) return true;
    // The level being played keeps its file; this refusal is reported as false, unlike the codes
    // above that need no work.
    if (code == GetCurrentLevelCode()) return false;
    KWGeoFile* file = GetGeoFile(code);
    return file ? ReleaseFileAndSubFiles(file) : false;
}

bool ReleaseGeoSubFile(HashCode file, HashCode subFile)
{
    if (!IsLevelGeoFile(file) || !IsLevelSubFile(subFile)) return false;
    KWGeoFile* object = GetGeoFile(file);
    return IsLoaded(object) && object->GetImage()->ReleaseSubFile(subFile);
}

void UnloadGeoFileList(GrowableArray<HashCode>& list, KWFixedString label, bool oneOnly)
{
    (void)label;
    for (int i = 0; i < list.GetCount(); ++i) {
        // Releases directly, without the range and current-level checks of UnloadGeoFile, so
        // whatever the caller lists is released.
        if (KWGeoFile* file = GetGeoFile(list[i])) ReleaseFileAndSubFiles(file);
        if (oneOnly) {
            // Reached with i at 0, and the entry is dropped even when no file object was found, so
            // repeated calls always get through the list.
            list.RemoveRange(i, 1);
            return;
        }
    }
    list.ClearGrowableArray(true);
}

void UnloadGeoSubFileList(GrowableArray<XFilePair>& list, KWFixedString label, bool oneOnly)
{
    (void)label;
    for (int i = 0; i < list.GetCount(); ++i) {
        const bool released = ReleaseGeoSubFile(list[i].m_File, list[i].m_SubFile);
        // A pair that could not be released is stepped over and the next one tried; when none can
        // be released the list stays as it was.
        if (oneOnly && released) {
            list.RemoveRange(i, 1);
            return;
        }
    }
    if (!oneOnly) list.ClearGrowableArray(true);
}

void RemoveCodeFromList(GrowableArray<HashCode>& list, HashCode code)
{
    // Runs from the end so that a removal shifts only entries already checked; going forward would
    // skip the second of two equal neighbours.
    for (int i = list.GetCount() - 1; i >= 0; --i)
        if (list[i] == code) list.RemoveRange(i, 1);
}

void RemovePairFromList(GrowableArray<XFilePair>& list, const XFilePair& pair)
{
    for (int i = list.GetCount() - 1; i >= 0; --i)
        if (list[i] == pair) list.RemoveRange(i, 1);
}

namespace {

// Packs the file code into the high half and the sub-file into the low half, so different pairs
// never share a key: {0x01000005, 0x08000002} becomes 0x0100000508000002.
uint64_t PairKey(const XFilePair& p) { return uint64_t(p.m_File) << 32 | p.m_SubFile; }

// Removes from `list` every element whose key is among the sorted keys, keeping the
// order of the rest (one pass).
template <typename T, typename Key>
void RemoveSorted(GrowableArray<T>& list, const GrowableArray<uint64_t>& sorted, Key key)
{
    // Survivors are copied down over removed entries and the tail is cut once. With A, B, C, D and
    // keys for B and D, C moves to slot 1, kept ends at 2 and the last two slots go. The keys must
    // be in ascending order for the binary search.
    const uint64_t* first = sorted.begin();
    const uint64_t* last = sorted.end();
    int kept = 0;
    for (int i = 0; i < list.GetCount(); ++i)
        if (!std::binary_search(first, last, key(list[i]))) list[kept++] = list[i];
    if (kept < list.GetCount()) list.RemoveRange(kept, list.GetCount() - kept);
}

}  // namespace

void PruneLoadLists(GrowableArray<HashCode>& wantedFiles, GrowableArray<XFilePair>& wantedSubFiles,
                    GrowableArray<HashCode>& unwantedFiles, GrowableArray<XFilePair>& unwantedSubFiles)
{
    // The wanted codes and pairs, sorted, so that each unwanted entry is looked up once.
    GrowableArray<uint64_t> sorted{0, 64};
    // The wanted lists still hold their -1 entries here, so a -1 among the unwanted files is
    // removed as well when the wanted files contain one.
    for (HashCode f : wantedFiles) sorted.Add(f);
    std::sort(sorted.begin(), sorted.end());
    RemoveSorted(unwantedFiles, sorted, [](HashCode f) { return uint64_t(f); });
    // Emptied before reuse, so the second search sees pair keys only.
    sorted.ClearGrowableArray(false);
    for (const XFilePair& p : wantedSubFiles) sorted.Add(PairKey(p));
    std::sort(sorted.begin(), sorted.end());
    RemoveSorted(unwantedSubFiles, sorted, PairKey);

    for (int i = wantedFiles.GetCount() - 1; i >= 0; --i)
        if (wantedFiles[i] == kNone) wantedFiles.RemoveRange(i, 1);
    for (int i = wantedSubFiles.GetCount() - 1; i >= 0; --i)
        if (wantedSubFiles[i].m_File == kNone || wantedSubFiles[i].m_SubFile == kNone)
            wantedSubFiles.RemoveRange(i, 1);
}

void CollectLoadedGeoFiles(GrowableArray<HashCode>& out)
{
    out.SetCount(0);
    AppendLoadedGeoFiles(out);
}

void AppendLoadedGeoFiles(GrowableArray<HashCode>& list)
{
    if (!g_LoadQueue) return;
    // Pending files are included, so a listed code may belong to a file that has no image yet;
    // CollectLoadedSubFiles passes over those.
    for (KWList* files : {&g_LoadQueue->m_Loaded, &g_LoadQueue->m_Pending})
        for (KWListNode* node = files->m_pFirst; node; node = node->m_pNext)
            if (const KWGeoFile* file = GeoFileOf(node)) list.Add(file->m_Code);
}

void CollectLoadedSubFiles(GrowableArray<XFilePair>& out, const HashCode* codes, int32_t count)
{
    // Appends to out without clearing it or looking for duplicates, so a code given twice has its
    // pairs listed twice.
    for (int32_t i = 0; i < count; ++i) {
        if (HashCodeType(codes[i]) != 0x01) continue;
        const KWGeoFile* file = GetGeoFile(codes[i]);
        if (!IsLoaded(file)) continue;
        const KWGeoFileHeader* image = file->GetImage();
        const uint32_t n = image->SubFileCount();
        for (uint32_t k = 0; k < n; ++k) {
            const KWGeoSubFileEntry* entry = image->SubFileEntry(k);
            if (!entry || !IsLevelSubFile(entry->m_Code)) continue;
            if (image->GetSubFileState(k, false) != 0) out.Add({codes[i], entry->m_Code});
        }
    }
}

void BuildSubFileList(GrowableArray<XFilePair>& out, const GrowableArray<HashCode>& files)
{
    CollectLoadedSubFiles(out, files.GetData(), files.GetCount());
}

bool IsAnythingLoading(bool includeSubFiles)
{
    if (!g_LoadQueue) return false;
    for (const KWFile* file : g_LoadQueue->m_Slots)
        if (file && file->GetState() == KWFile::DeLoading) return true;
    if (!includeSubFiles) return false;
    for (KWListNode* node = g_LoadQueue->m_Loaded.m_pFirst; node; node = node->m_pNext) {
        const KWGeoFile* file = GeoFileOf(node);
        if (!file || !IsLevelGeoFile(file->m_Code) || !IsLoaded(file)) continue;
        const KWGeoFileHeader* image = file->GetImage();
        // Starts at 1, so entry 0 is not examined and a file with one entry or none adds nothing
        // to the check.
        for (uint32_t k = 1; k < image->SubFileCount(); ++k) {
            const KWGeoSubFileEntry* entry = image->SubFileEntry(k);
            const KWGeoSubFile* part = entry ? entry->File() : nullptr;
            if (part && part->GetState() == KWFile::DeLoading) return true;
        }
    }
    return false;
}

namespace {

// Releases one unwanted sub-file, else one unwanted file, after the heap's recovery.
void ReleaseOneUnwanted(GrowableArray<HashCode>* files, GrowableArray<XFilePair>* subFiles, bool recover,
                        const char* label)
{
    if (recover) RecoverFromOutOfMemory(0);
    // Files are touched only once the sub-file list is null or empty, so the smaller pieces are
    // given up first.
    if (subFiles && subFiles->GetCount() > 0)
        UnloadGeoSubFileList(*subFiles, label, true);
    else if (files && files->GetCount() > 0)
        UnloadGeoFileList(*files, label, true);
}

}  // namespace

bool EmergencyDeload(GrowableArray<HashCode>* files, GrowableArray<XFilePair>* subFiles, bool recover)
{
    if (!g_LoadQueue || !g_LoadQueue->IsBusy()) return true;
    // A busy queue that is not stopped is left to carry on. Even after a release the answer is
    // false, and a later call finds out whether the queue has become idle.
    if (g_LoadQueue->m_State == KWLoadQueue::kStopped) ReleaseOneUnwanted(files, subFiles, recover, "Emergency deload");
    return false;
}

bool EmergencyMovieDeload(KWWnd* window, GrowableArray<HashCode>* files, GrowableArray<XFilePair>* subFiles,
                          bool recover)
{
    if (!window) return true;
    if (!g_LoadQueue || !g_LoadQueue->IsBusy()) {
        // With the queue idle, a window that is not ready is the reason to free something, so one
        // more entry is given up on each call until the window accepts.
        if (window->ReservedQuery()) return true;
        ReleaseOneUnwanted(files, subFiles, recover, "Emergency movie deload");
    } else if (g_LoadQueue->m_State == KWLoadQueue::kStopped) {
        ReleaseOneUnwanted(files, subFiles, recover, "Emergency movie deload");
    }
    return false;
}

void CollectLevelFileLists(GrowableArray<HashCode>& files, GrowableArray<XFilePair>& subFiles)
{
    // Marks where the new codes begin, so that sub-files are collected for those alone. Starting
    // from an empty list, 20 resident files of which 13 are common leave kept at 7.
    const int32_t first = files.GetCount();
    AppendLoadedGeoFiles(files);
    for (HashCode common : kCommonFiles) RemoveCodeFromList(files, common);
    const int32_t kept = files.GetCount() - first;
    // Passes a pointer into the files array, which stays valid because the call appends only to
    // subFiles.
    if (kept > 0) CollectLoadedSubFiles(subFiles, files.GetData() + first, kept);
}
