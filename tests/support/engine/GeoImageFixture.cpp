/*
 * Keeps a heap copy of a built geometry image, with an optional file object and sub-file objects
 * that a test sets up by hand. Link records whether linking worked, and the destructor unlinks
 * only if it did. SetPart and DropPart keep m_Parts and the addresses in the image's sub-file
 * table in step. Teardown runs from the inside out: sub-files, image link, part objects, file
 * object, then the image memory.
 */
#include "tests/support/engine/GeoImageFixture.h"

#include "Kordwell/world/KWGeoFile.h"

#include <cstring>

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "Platform/Address32.h"

namespace TestSupport {

GeoImageFixture::GeoImageFixture(const GeoFileBuilder::Built& built) : m_Built(built)
{
    m_Image = static_cast<uint8_t*>(MemAlloc(uint32_t(built.size), KW_ALLOC_ALIGN128));
    std::memcpy(m_Image, m_Built.image.Data(), built.size);
    m_Parts.assign(built.parts.size(), nullptr);
}

GeoImageFixture::~GeoImageFixture()
{
    if (m_Linked) {
        KWGeoFileHeader* h = Header();
        for (size_t p = 1; p < m_Parts.size(); ++p)
            if (m_Parts[p] && m_Parts[p]->GetData()) h->UnlinkSubFile(uint32_t(p), KW_GEOFLAG_ALL);
        UnlinkGeoImage(h);
    }
    for (size_t p = 1; p < m_Parts.size(); ++p) DropPart(int(p));
    if (m_pGeoFile) {
        // The fixture frees the image itself below, so the file object is detached from it before
        // it is deleted.
        m_pGeoFile->m_pImage = nullptr;
        delete m_pGeoFile;
    }
    MemFree(m_Image);
}

KWGeoFile* GeoImageFixture::GeoFile()
{
    if (!m_pGeoFile) {
        m_pGeoFile = new KWGeoFile;
        m_pGeoFile->m_pImage = Header();
        Header()->m_Owner = Platform::ToAddr32(m_pGeoFile);
    }
    return m_pGeoFile;
}

bool GeoImageFixture::Link(const char* name)
{
    m_Linked = LinkGeoImage(Header(), uint32_t(m_Built.size), uint32_t(m_Built.size), name);
    return m_Linked;
}

KWGeoSubFile* GeoImageFixture::SetPart(int part, int32_t state)
{
    KWGeoSubFile*& f = m_Parts[size_t(part)];
    if (!f) {
        f = new KWGeoSubFile(nullptr, uint16_t(part));
        // Entries are 16 bytes with the object's address at offset 12, so part 2 is written 2 * 16
        // + 12 = 44 bytes past the table start.
        const size_t entry = m_Built.tableEntries[kGeoSubFiles] + 16 * size_t(part);
        *reinterpret_cast<uint32_t*>(m_Image + entry + 12) = Platform::ToAddr32(f);
    }
    f->m_State = state;
    // The bytes come from the builder's image, as linking may have changed m_Image. Data already
    // present is kept.
    if (state == KWGeoSubFile::Loaded && !f->m_pData) {
        const auto [start, end] = m_Built.parts[size_t(part)];
        f->m_pData = MemAlloc(uint32_t(end - start), KW_ALLOC_ALIGN128);
        std::memcpy(f->m_pData, m_Built.image.Data() + start, size_t(end - start));
        MemSetOwner(f->m_pData, &f->m_pData);
    }
    return f;
}

void GeoImageFixture::DropPart(int part)
{
    KWGeoSubFile*& f = m_Parts[size_t(part)];
    if (!f) return;
    f->FreeData();
    delete f;
    f = nullptr;
    const size_t entry = m_Built.tableEntries[kGeoSubFiles] + 16 * size_t(part);
    *reinterpret_cast<uint32_t*>(m_Image + entry + 12) = 0;
}

}  // namespace TestSupport
