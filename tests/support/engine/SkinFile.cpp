/*
 * Builds a geometry image in memory, links it and puts a file object in front of it. Skeletons are
 * then built through that file object, so they depend on this fixture staying alive.
 */
#include "tests/support/engine/SkinFile.h"

#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/world/KWGeoFile.h"

namespace TestSupport {

// The lambda makes the finished builder inside the delegating call, so both constructors share one
// linking path.
SkinFile::SkinFile(const GeoFileBuilder::SkinSpec& spec, const std::function<void(GeoFileBuilder&)>& more)
    : SkinFile([&] {
          GeoFileBuilder b;
          b.AddEntry(kGeoAnimSkins, kSkin, b.AddSkin(0, spec));
          if (more) more(b);
          return b;
      }())
{
}

SkinFile::SkinFile(const GeoFileBuilder& b)
{
    m_Image = std::make_unique<GeoImageFixture>(b.Build());
    m_pFile = new KWGeoFile(0x01000001u);
    m_Image->Header()->m_Owner = Platform::ToAddr32(m_pFile);
    m_Linked = m_Image->Link();
    // After a failed link the file object names no image.
    if (m_Linked) m_pFile->m_pImage = m_Image->Header();
}

SkinFile::~SkinFile()
{
    // The image belongs to m_Image, so the file object lets go of it before being deleted.
    m_pFile->m_pImage = nullptr;
    delete m_pFile;
    m_Image.reset();
}

KWItemRender_SkinAnim* SkinFile::BuildSkeleton(HashCode skin) const
{
    auto* s = static_cast<KWItemRender_SkinAnim*>(KWItemRender_SkinAnim::Create());
    if (s && !s->BuildSkeleton(m_pFile, skin)) {
        delete s;
        return nullptr;
    }
    return s;
}

}  // namespace TestSupport
