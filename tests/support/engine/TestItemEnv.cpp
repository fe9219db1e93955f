/*
 * Builds a geometry image with one map per spec, gives it a file object and links the two. Maps
 * are later found by code through the image's own table. The file object and the image point at
 * each other, which fixes the order of both setup and teardown.
 */
#include "tests/support/engine/TestItemEnv.h"

#include <vector>

#include "Kordwell/world/KWGeoFileHeader.h"
#include "Platform/Address32.h"

namespace TestSupport {

MapFileFixture::MapFileFixture(int maps, const char* name)
{
    Make(std::vector<MapSpec>(size_t(maps), MapSpec::Row(2)), name, {});
}

MapFileFixture::MapFileFixture(const std::vector<MapSpec>& maps, const char* name,
                               const std::function<void(GeoFileBuilder&)>& extra)
{
    Make(maps, name, extra);
}

void MapFileFixture::Make(const std::vector<MapSpec>& maps, const char* name,
                          const std::function<void(GeoFileBuilder&)>& extra)
{
    GeoFileBuilder b;
    // Runs before the maps are added, so what it adds comes ahead of them in the builder.
    if (extra) extra(b);
    // The entry code follows the position in the list: the third spec gets 0x05000002, which
    // Map(2) looks up.
    for (size_t k = 0; k < maps.size(); ++k) b.AddEntry(kGeoMaps, Code(int(k)), b.AddMap(0, maps[k]));
    m_Image = std::make_unique<GeoImageFixture>(b.Build());
    // The file before the link, so that the entities know their file (face hits read
    // their material through it).
    m_pFile = new KWGeoFile;
    m_pFile->SetName(name);
    m_pFile->m_pImage = m_Image->Header();
    m_Image->Header()->m_Owner = Platform::ToAddr32(m_pFile);
    m_Linked = m_Image->Link(name);
}

MapFileFixture::~MapFileFixture()
{
    // Detached first, because the image is owned by m_Image and is released only after the file
    // object is gone.
    m_pFile->m_pImage = nullptr;
    delete m_pFile;
    m_Image.reset();
}

KWGeoMap* MapFileFixture::Map(int k)
{
    // A code that has no entry gives null.
    const KWGeoTableEntry* e = m_Image->Header()->FindMap(Code(k));
    return e ? e->Target<KWGeoMap>() : nullptr;
}

}  // namespace TestSupport
