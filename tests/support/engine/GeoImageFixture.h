#pragma once
// A geometry file image from the builder, copied into the engine heap (as the loader
// would have it) and linked; sub-file parts can be given data as if they had loaded.
// Unlinks everything and frees its memory when it goes.
#include <cstdint>
#include <vector>

#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"

class KWGeoFile;
class KWGeoSubFile;

namespace TestSupport {

class GeoImageFixture {
public:
    explicit GeoImageFixture(const GeoFileBuilder::Built& built);
    ~GeoImageFixture();
    GeoImageFixture(const GeoImageFixture&) = delete;
    GeoImageFixture& operator=(const GeoImageFixture&) = delete;

    // LinkGeoImage over the whole copy; the result is kept.
    bool Link(const char* name = "test.geo");
    KWGeoFileHeader* Header() { return reinterpret_cast<KWGeoFileHeader*>(m_Image); }
    uint8_t* Image() { return m_Image; }
    template <typename T>
    T* At(size_t fileOffset) { return reinterpret_cast<T*>(m_Image + fileOffset); }

    // Makes part p's object with the given state; Loaded parts get a copy of their
    // bytes as data. Returns the object.
    KWGeoSubFile* SetPart(int part, int32_t state);
    // Frees a part's data and object (after the caller unlinked it).
    void DropPart(int part);
    // A file object that owns the image, as the registry's would (made on first use),
    // for code that binds by file and hash code, such as the animator factory.
    KWGeoFile* GeoFile();

    GeoFileBuilder::Built m_Built;

private:
    uint8_t* m_Image = nullptr;
    bool m_Linked = false;
    std::vector<KWGeoSubFile*> m_Parts;
    KWGeoFile* m_pGeoFile = nullptr;
};

}  // namespace TestSupport
