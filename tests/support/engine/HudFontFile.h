#pragma once
// The HUD's font file for a test: geometry file 0x1000042 holding a texture, the text
// font 0x7000001 and the button font 0x7000007 (both in the main part), linked and
// registered while the object lives. The defaults: ASCII glyphs 10 x 13 (advance 10,
// line height 10); button glyphs U+FF01 and U+FF02 16 x 19 and the frame U+FF40 24 x 27.
#include "Code/Game/hud/XHudFontRef.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

#include <memory>

namespace TestSupport {

class HudFontFile {
public:
    static constexpr HashCode kFile = 0x01000042u, kTextFont = 0x07000001u, kButtonFont = 0x07000007u;
    static constexpr HashCode kTexture = 0x06000001u;

    static GeoFileBuilder::FontSpec TextFont() { return GeoFileBuilder::FontSpec::Ascii(10, 13); }
    static GeoFileBuilder::FontSpec ButtonFont()
    {
        GeoFileBuilder::FontSpec spec;
        spec.glyphs = {{u'\uFF01', 16, 19, 0}, {u'\uFF02', 16, 19, 0}, {u'\uFF40', 24, 27, 0}};
        return spec;
    }

    // texel: every byte of the fonts' 4 x 4 texture (0xFF: solid white).
    explicit HudFontFile(const GeoFileBuilder::FontSpec& text = TextFont(),
                         const GeoFileBuilder::FontSpec& button = ButtonFont(), uint8_t texel = 0x7F)
    {
        GeoFileBuilder b(kFile);
        GeoFileBuilder::Texture texture;
        texture.images = {std::vector<uint8_t>(texture.ImageBytes(), texel)};
        b.AddTexture(kTexture, texture);
        b.AddFont(kTextFont, text);
        b.AddFont(kButtonFont, button);
        m_Image = std::make_unique<GeoImageFixture>(b.Build());
        m_Linked = m_Image->Link("fonts.geo");
        if (!m_Linked) return;
        RegisterGeoFile(m_Image->GeoFile());
        XHudFontRef::ForgetChecks();
    }
    ~HudFontFile()
    {
        if (m_Linked) UnregisterGeoFile(m_Image->GeoFile());
        XHudFontRef::ForgetChecks();
    }
    HudFontFile(const HudFontFile&) = delete;
    HudFontFile& operator=(const HudFontFile&) = delete;

    bool Linked() const { return m_Linked; }
    KWGeoFileHeader* Header() { return m_Image->Header(); }
    KWTexture* Texture() { return Header()->GetTexture(kTexture); }

private:
    std::unique_ptr<GeoImageFixture> m_Image;
    bool m_Linked = false;
};

}  // namespace TestSupport
