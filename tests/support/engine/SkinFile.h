#pragma once
// A linked geometry file holding one anim skin (from the builder's skin spec) and a
// file object that names its image, for skeleton instances to be built from.
#include <functional>
#include <memory>

#include "Kordwell/core/HashCode.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

class KWGeoFile;
class KWItemRender_SkinAnim;

namespace TestSupport {

class SkinFile {
public:
    static constexpr HashCode kSkin = 0x0D000001u;

    // `more` adds further entries to the file's main part before it is built.
    explicit SkinFile(const GeoFileBuilder::SkinSpec& spec, const std::function<void(GeoFileBuilder&)>& more = {});
    // A file of the builder's objects (skins drawn as models with their meshes).
    explicit SkinFile(const GeoFileBuilder& builder);
    ~SkinFile();
    SkinFile(const SkinFile&) = delete;
    SkinFile& operator=(const SkinFile&) = delete;

    bool Linked() const { return m_Linked; }
    KWGeoFile* File() const { return m_pFile; }
    GeoImageFixture& Image() { return *m_Image; }
    // A skeleton built from the skin (null when that fails); the caller deletes it.
    KWItemRender_SkinAnim* BuildSkeleton(HashCode skin = kSkin) const;

private:
    std::unique_ptr<GeoImageFixture> m_Image;
    KWGeoFile* m_pFile = nullptr;
    bool m_Linked = false;
};

}  // namespace TestSupport
