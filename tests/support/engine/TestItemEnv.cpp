#include "tests/support/engine/TestItemEnv.h"

#include <vector>

#include "Kordwell/world/KWGeoFileHeader.h"
#include "Platform/Address32.h"

namespace TestSupport {

MapFileFixture::MapFileFixture(int maps, const char* name)
{
    GeoFileBuilder b;
    for (int k = 0; k < maps; ++k) {
        std::vector<uint8_t> bytes(16, 0);
        bytes[0] = 0x00;  // class code 0x500: the map class
        bytes[1] = 0x05;
        b.AddEntry(kGeoMaps, Code(k), b.AddBlob(0, bytes));
    }
    m_Image = std::make_unique<GeoImageFixture>(b.Build());
    m_Image->Link(name);
    m_pFile = new KWGeoFile;
    m_pFile->SetName(name);
    m_pFile->m_pImage = m_Image->Header();
    m_Image->Header()->m_Owner = Platform::ToAddr32(m_pFile);
}

MapFileFixture::~MapFileFixture()
{
    m_pFile->m_pImage = nullptr;
    delete m_pFile;
    m_Image.reset();
}

const KWGeoMap* MapFileFixture::Map(int k)
{
    const KWGeoTableEntry* e = m_Image->Header()->FindMap(Code(k));
    return e ? e->Target<const KWGeoMap>() : nullptr;
}

}  // namespace TestSupport
