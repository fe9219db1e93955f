#pragma once
// Geometry files: KWGeoFile loads a geometry file's image through the load queue,
// checks and links it (KWGeoFileHeader) and keeps it alive; the registry (sorted by
// the image's own hash code) finds loaded files; the per-frame update counts down
// releases, relinks after parts come and go or after the heap moved a block, and
// animates textures. Animation key data is streamed into the animation cache in
// chunks after the image has loaded (KWGeoAnimDataFile); the file is unusable (no
// image) until the last chunk has arrived.
//
// File objects come from a pool and are never deleted while the program runs: the
// packed index entry of a file keeps its object, so one hash code always yields the
// same object.
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/files/KWFile.h"

struct KWGeoFileHeader;

class KWGeoFile : public KWFile {
public:
    static const KWClassRecord s_Class;
    static constexpr uint8_t kReleaseFrames = 4;

    explicit KWGeoFile(HashCode code = 0) : m_Code(code) {}
    ~KWGeoFile() override;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Allocates the read buffer in the Large Data Heap and starts the read.
    bool Read() override;
    // Takes the image, checks and links it, registers the file, starts streaming.
    bool OnLoaded() override;
    // Gives up the image and everything made for it.
    bool Release() override;

    // By state: NotLoaded: queued (async) or loaded at once; Loading: waited for when
    // not async (false); Loaded: true; DeLoading: back to Loaded and relinked.
    bool Load(bool async, int32_t priority);
    // A Loaded file starts its countdown (DeLoading, image null); otherwise, or with
    // immediate, the load queue cancels it at once.
    bool Release(bool immediate);
    void Relink(uint32_t tableFlags, bool newGeneration);
    void Update(bool relinkOnly);

    // The linked image, null while the file is not usable.
    KWGeoFileHeader* GetImage() const { return m_pImage; }
    // The header of the data, whether or not the file is usable (null without data).
    KWGeoFileHeader* GetHeader() const { return static_cast<KWGeoFileHeader*>(GetData()); }
    int32_t GetGeneration() const { return m_Generation; }

    HashCode m_Code;
    uint16_t m_PartsCountingDown = 0;
    uint8_t m_Countdown = 0;
    uint8_t m_RelinkNeeded = 0;
    KWGeoFileHeader* m_pImage = nullptr;
    int32_t m_Generation = -1;
    bool m_Linked = false;
    // The sub-zone parts (0x08000000 | n) the map residency requested and has not yet
    // seen unloaded; lives as long as the image.
    KWBitSet128 m_LoadedSubZones;
    // Why the last load ended without an image (the link check's report); empty after
    // a load that succeeded.
    KWString m_LoadError;

private:
    bool StartAnimStream();
};

// An optional part of a geometry file (a byte range of the same packed file).
class KWGeoSubFile : public KWFile {
public:
    KWGeoSubFile(KWGeoFile* owner, uint16_t index) : m_PartIndex(index), m_pOwner(owner) {}

    bool Read() override;
    bool OnLoaded() override;
    bool Release() override;

    uint16_t m_PartIndex;
    KWGeoFile* m_pOwner;
    uint8_t m_Countdown = 0;
    uint8_t m_Marked = 0;
};

// One chunk of a file's animation key data.
class KWGeoAnimDataFile : public KWFile {
public:
    KWGeoAnimDataFile(KWGeoFile* owner, int32_t firstRange) : m_pOwner(owner), m_FirstRange(firstRange) {}

    bool Read() override;
    bool OnLoaded() override;

    KWGeoFile* m_pOwner;
    int32_t m_FirstRange;
};

// ----- Finding and loading files -----
// The registered file of the code, else GetGeoFileFromFileList.
KWGeoFile* GetGeoFile(HashCode code);
// Null without a load queue or when no present index entry holds the code; else the
// entry's file object, made on first use (the same object on every call).
KWGeoFile* GetGeoFileFromFileList(HashCode code);
KWGeoFile* LoadGeoFile(HashCode code, bool async, int32_t priority);
// As LoadGeoFile, but loads only while the automatic-loading switch is on.
KWGeoFile* GetGeoFileAndLoadIfFlagged(HashCode code, bool async);
bool ReleaseGeoFileByHash(HashCode code, bool immediate);
// The per-frame update of every registered file (last to first); files found
// NotLoaded leave the registry.
void UpdateGeoFiles(bool relinkOnly);

// The automatic-loading switch (off at start) and the sub-file release switch (on).
extern bool g_GeoAutoLoad;
extern bool g_GeoSubFileRelease;

// Puts a file whose image is in place into the registry under the image's code, or
// takes it out (tools and tests that set images up themselves).
void RegisterGeoFile(KWGeoFile* file);
void UnregisterGeoFile(KWGeoFile* file);
// The registry's files, in code order (for tests and tools).
int32_t GetGeoRegistryCount();
KWGeoFile* GetGeoRegistryFile(int32_t i);
// The move callback of image blocks: after compaction moved a file's block the image
// follows it and the file relinks in its next update.
void OnGeoImageMoved(void* data, int phase);
// Releases every file object and empties the registry (engine shutdown, tests).
void DestroyGeoFiles();
