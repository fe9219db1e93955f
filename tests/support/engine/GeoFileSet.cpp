/*
 * Feeds geometry files to the load queue from memory. Construction installs the global reader
 * client and queue, Mount gives the queue an index and the reader the matching volume, and PumpAll
 * then drives the requests.
 */
#include "tests/support/engine/GeoFileSet.h"

#include <cstdio>
#include <cstring>

#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/engine/MemoryReaderClient.h"

namespace TestSupport {

GeoFileSet::GeoFileSet()
{
    m_Reader = new MemoryReaderClient();
    SetSoundClient(m_Reader);
    SetLoadQueue(new KWLoadQueue());
}

GeoFileSet::~GeoFileSet()
{
    // Teardown runs opposite to set-up: the file objects go first, then the queue, and last the
    // client that serves its reads.
    DestroyGeoFiles();
    DestroyLoadQueue();
    DestroySoundClient();
}

void GeoFileSet::Mount(const std::vector<File>& files)
{
    PackedIndexBuilder b;
    for (const File& f : files) {
        // Code 0x01000071 without a name becomes F01000071.GEO.
        char name[32];
        std::snprintf(name, sizeof name, "F%08X.GEO", f.code);
        const std::string entryName = f.name.empty() ? std::string(name) : f.name;
        // A size of zero or more describes the entry by size alone, ignoring f.bytes; a negative
        // one packs the bytes.
        if (f.size >= 0)
            b.AddEntry(entryName, f.code, f.kind, f.size, {{0, 0}}, f.typeWord);
        else
            b.AddFile(entryName, f.code, f.kind, f.bytes).TypeWord(f.typeWord);
    }
    std::vector<uint8_t> index = b.Build();
    auto* parsed = new KWPackedFileIndex();
    // A failed parse mounts nothing and reports nothing to the caller.
    if (!parsed->Parse(index.data(), uint32_t(index.size()), "GAME.BIN")) {
        delete parsed;
        return;
    }
    g_LoadQueue->m_Indexes.Add(parsed);
    m_Reader->AddFile(parsed->GetVolumeName(0), b.Volume(0));
}

std::vector<uint8_t> GeoFileSet::Bytes(const GeoFileBuilder& builder)
{
    const GeoFileBuilder::Built built = builder.Build();
    std::vector<uint8_t> v(built.size);
    std::memcpy(v.data(), built.image.words.data(), built.size);
    return v;
}

void GeoFileSet::PumpAll(int n)
{
    // Stops after n pumps even if the queue is still busy.
    for (int i = 0; i < n && g_LoadQueue->IsBusy(); ++i) g_LoadQueue->Pump();
}

}  // namespace TestSupport
