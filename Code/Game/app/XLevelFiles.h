#pragma once
// Level file management: helpers that load, release and list geometry files and
// sub-files by hash code, the lists the level change builds and works through, the
// emergency deload that frees unwanted files while the load queue cannot place one,
// and the loader of the game's data-table arrays.
//
// Level geometry files are the codes 0x01000001-0x0100ffff, sub-files 0x08000001-
// 0x0800ffff; 0x01000000 and 0x08000000 are the null codes. Every helper takes the
// requester's label for its messages.
#include "Code/Game/app/XFilePair.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWFixedString.h"

#include <cstdint>
#include <cstring>

class KWGeoFile;
class KWGeoFileHeader;

constexpr HashCode kNullGeoFile = 0x01000000;
constexpr HashCode kNullSubFile = 0x08000000;

constexpr bool IsLevelGeoFile(HashCode code) { return code > kNullGeoFile && code <= 0x0100ffff; }
constexpr bool IsLevelSubFile(HashCode code) { return code > kNullSubFile && code <= 0x0800ffff; }

// True for 0 and -1 and for a loaded file; otherwise requests it (and waits) and
// answers whether a file object came back. The async form only queues it.
class KWWnd;

bool EnsureGeoFileLoading(HashCode code, KWFixedString label);
bool EnsureGeoFileLoadingAsync(HashCode code, KWFixedString label);
// False when the file is not loaded or the sub-file is -1; true when the sub-file is
// loaded or on its way; otherwise starts its load and answers that call.
bool EnsureGeoSubFileLoading(HashCode file, HashCode subFile, KWFixedString label);
// The image of a file object that holds its loaded header; null for no object or none.
KWGeoFileHeader* GetLoadedGeoImage(const KWGeoFile* file);
// Null for 0 and -1; the loaded file; else EnsureGeoFileLoading and the file object.
KWGeoFile* GetOrLoadGeoFile(HashCode code, KWFixedString label);
// True (nothing done) for 0, -1, 0x01000000 and codes that are no level file; false
// for the current level's own file; otherwise releases its sub-files and the file.
bool UnloadGeoFile(HashCode code, KWFixedString label);
// Releases a sub-file of a loaded level file; false unless both codes are valid and
// the file is loaded.
bool ReleaseGeoSubFile(HashCode file, HashCode subFile);
// Releases every listed file that has a file object (its sub-files too) and empties
// the list; with oneOnly only the first element, which leaves the list either way.
void UnloadGeoFileList(GrowableArray<HashCode>& list, KWFixedString label, bool oneOnly);
// Releases every listed sub-file and empties the list; with oneOnly the first pair
// that was released, which leaves the list (pairs that cannot be released stay).
void UnloadGeoSubFileList(GrowableArray<XFilePair>& list, KWFixedString label, bool oneOnly);
void RemoveCodeFromList(GrowableArray<HashCode>& list, HashCode code);
void RemovePairFromList(GrowableArray<XFilePair>& list, const XFilePair& pair);
// The codes of every geometry file the load queue knows (loaded and pending).
void CollectLoadedGeoFiles(GrowableArray<HashCode>& out);
void AppendLoadedGeoFiles(GrowableArray<HashCode>& list);
// {file, sub-file} for each loaded sub-file (state not 0, valid sub-file code) of the
// loaded level files among the codes.
void CollectLoadedSubFiles(GrowableArray<XFilePair>& out, const HashCode* codes, int32_t count);
void BuildSubFileList(GrowableArray<XFilePair>& out, const GrowableArray<HashCode>& files);
// True while a load-queue slot holds a file in state 4; with includeSubFiles also while
// a loaded level file has a sub-file (index 1 on) in state 4.
bool IsAnythingLoading(bool includeSubFiles);
// True when the load queue is idle. While it is stopped (it could not place a file),
// releases one unwanted sub-file, else one unwanted file (after a heap recovery pass
// with recover); false otherwise.
bool EmergencyDeload(GrowableArray<HashCode>* files, GrowableArray<XFilePair>* subFiles, bool recover);
// Before a movie: true without a window, and when the queue is idle and the window is
// ready for a movie. A window not ready (the queue idle), or a stopped queue, releases
// one unwanted sub-file (else file) as EmergencyDeload does; false until then.
bool EmergencyMovieDeload(KWWnd* window, GrowableArray<HashCode>* files, GrowableArray<XFilePair>* subFiles,
                          bool recover);
// Removes every wanted file from the unwanted files and every wanted pair from the
// unwanted pairs (all occurrences), then the wanted entries that are -1 (either code).
void PruneLoadLists(GrowableArray<HashCode>& wantedFiles, GrowableArray<XFilePair>& wantedSubFiles,
                    GrowableArray<HashCode>& unwantedFiles, GrowableArray<XFilePair>& unwantedSubFiles);
// The resident files except the common ones, and their loaded sub-files (continue points).
void CollectLevelFileLists(GrowableArray<HashCode>& files, GrowableArray<XFilePair>& subFiles);

// Loads a data-table array from item `item` of {file, entity}: the records (the item's
// count of them) replace the array's elements, then every record whose first word is
// -1 is removed. False, and the array unchanged, when the entity or the item is
// missing, its count is not positive or its records do not fit its part.
template <typename Record>
bool LoadRecordTable(GrowableArray<Record>& array, HashCode file, HashCode entity, int32_t item)
{
    static_assert(sizeof(Record) == 12 || sizeof(Record) == 16 || sizeof(Record) == 28 || sizeof(Record) == 32 ||
                  sizeof(Record) == 68);
    XGeoFileHandle handle;
    bool loaded = false;
    if (handle.Open(file, entity, true)) {
        int32_t count = 0;
        const uint8_t* records = handle.GetItemRecords(item, uint32_t(sizeof(Record)), count);
        if (records && count > 0) {
            array.SetCount(count);
            if (array.GetCount() == count) {
                std::memcpy(static_cast<void*>(array.GetData()), records, size_t(count) * sizeof(Record));
                for (int32_t i = count - 1; i >= 0; --i) {
                    uint32_t first;
                    std::memcpy(&first, &array[i], 4);
                    if (first == 0xFFFFFFFFu) array.RemoveRange(i, 1);
                }
                loaded = true;
            }
        }
    }
    handle.Release();
    return loaded;
}
