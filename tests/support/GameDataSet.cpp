#include "tests/support/GameDataSet.h"

#include <stdexcept>

#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/hud/XMenuScreen.h"
#include "Code/Game/player/XProjectileKindTable.h"


#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWGeoScript.h"

#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/AudioBankFileBuilder.h"
#include "tests/support/AudioMusicStreamBuilder.h"
#include "tests/support/AudioProjectFileBuilder.h"
#include "tests/support/AudioStreamInitBuilder.h"
#include "tests/support/EntityLocatorBlockBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/ImaAdpcmBuilder.h"
#include "tests/support/ItemEffectData.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/SoundBankDataBuilder.h"
#include "tests/support/TrackDataBuilder.h"
#include "tests/support/TriggerTableBuilder.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <iterator>
#include <utility>

namespace TestSupport {

namespace {

std::vector<uint8_t> Bytes(const GeoFileBuilder& builder)
{
    const GeoFileBuilder::Built built = builder.Build();
    std::vector<uint8_t> v(built.size);
    std::memcpy(v.data(), built.image.words.data(), built.size);
    return v;
}

// The data set's anims: ten frames at 60 a second under their own code (also their cache
// key), bones and root motion as the caller sets them.
GeoFileBuilder::AnimSpec TenFrameAnim(HashCode code, uint8_t bones)
{
    GeoFileBuilder::AnimSpec spec;
    spec.frameCount = 10;
    spec.frameRate = 60;
    spec.boneCount = bones;
    spec.key = code;
    return spec;
}

// A frame script: no keys, its bounds the rectangle {left, bottom} to {right, top} of
// its script's space (a text laid out in the screen rectangle of a binding that shows it
// lies there).
void AddFrameScript(GeoFileBuilder& b, uint32_t script, float left, float bottom, float right, float top)
{
    ScriptSpec s;
    s.events = {ScriptSpec::Short(18, 30)};
    const float bounds[8] = {left, bottom, 0, 0, right, top, 0, 0};
    std::copy(bounds, bounds + 8, s.bounds);
    b.AddScript(script, s);
}

// Key channels that hold zero for ten frames: three for the root's translation and three
// for each bone's rotation, nine at least.
std::vector<KeyChannel> StillChannels(uint8_t bones = 2)
{
    return std::vector<KeyChannel>(3u + 3u * std::max<uint8_t>(bones, 2), ConstantChannel(0, 10));
}

// The anim object in `part` with its key block over `channels`, entered under its key and
// played on `model`'s skeleton.
void AddModelAnim(GeoFileBuilder& b, int part, const GeoFileBuilder::AnimSpec& spec,
                  const std::vector<KeyChannel>& channels, HashCode model)
{
    const std::vector<uint8_t> keys = EncodeKeyBlock(channels, 0, spec.frameCount);
    b.AddAnimEntry(spec.key, b.AddAnim(part, spec), b.AddBlob(part, keys, 4), uint32_t(keys.size()));
    b.SetAnimModel(spec.key, model);
}

// A still anim of ten frames under `code`, played on `model`'s skeleton of `bones` bones.
void AddStillAnim(GeoFileBuilder& b, int part, HashCode code, uint8_t bones, HashCode model)
{
    AddModelAnim(b, part, TenFrameAnim(code, bones), StillChannels(bones), model);
}

// A skin under `code` that is also the skeleton its entry names.
void AddOwnSkin(GeoFileBuilder& b, HashCode code, const GeoFileBuilder::SkinSpec& skin)
{
    b.AddEntry(kGeoAnimSkins, code, b.AddSkin(0, skin));
    b.SetSkinEntry(code, {code});
}

// The event-posting animation `script` and the play list `list` that plays it,
// advancing (flag 0x2), so that its posts reach the handler.
void AddAdvancingAnim(GeoFileBuilder& b, HashCode script, HashCode list, const GeoFileBuilder::EventAnimSpec& spec)
{
    b.AddEventAnim(script, spec, 0);
    b.AddPlayList(0, list, {{0, 1.0f, {{script, 0x2}}}});
}

// An animation that plays `anim` for `frames` script frames and then posts its end
// (0x16000001), played through `list`.
void AddEndingAnim(GeoFileBuilder& b, HashCode script, HashCode list, HashCode anim, int16_t frames)
{
    GeoFileBuilder::EventAnimSpec spec;
    spec.anim = anim;
    spec.frames = frames;
    spec.posts = {{frames, 0x16000001}};
    AddAdvancingAnim(b, script, list, spec);
}

// Zone z's half of a two-zone level floor: two columns of 5-unit cells from x = 10 z, `rows`
// rows from z = `nearZ`, at the floor's height.
MeshSpec::FloorSpec ZoneFloorHalf(size_t z, int rows, float nearZ)
{
    MeshSpec::FloorSpec floor;
    floor.columns = 2;
    floor.rows = rows;
    floor.cell = 5.0f;
    floor.corner = {10.0f * float(z), GameDataSet::kFloorHeight, nearZ};
    return floor;
}

// A script of ten frames that does nothing but end (the end record, type 18).
ScriptSpec StillScript()
{
    ScriptSpec still;
    still.frameRate = 30.0f;
    still.events = {ScriptSpec::Short(18, 10)};
    return still;
}

// A texture of one colour (format 6: B, G, R, A).
GeoFileBuilder::Texture ColourTexture(uint8_t r, uint8_t g, uint8_t bl)
{
    GeoFileBuilder::Texture t;
    t.images = {std::vector<uint8_t>(t.ImageBytes(), 0)};
    for (size_t at = 0; at + 3 < t.images[0].size(); at += 4) {
        t.images[0][at] = bl;
        t.images[0][at + 1] = g;
        t.images[0][at + 2] = r;
        t.images[0][at + 3] = 0xFF;
    }
    return t;
}

// A box `size` across (x, y, z) whose centre is `rise` above the origin, drawn only (no
// faces: it answers no query): each side a strip of two triangles wound to face out, in
// the texture `texture`.
MeshSpec ColourBox(HashCode texture, const float (&size)[3], float rise)
{
    MeshSpec m;
    m.flags = 0x1;
    m.textureCodes = {texture};
    m.groups.clear();
    for (size_t k = 0; k < 3; ++k) {
        m.boxMin[k] = -0.5f * size[k];
        m.boxMax[k] = 0.5f * size[k];
    }
    m.boxMin[1] += rise;
    m.boxMax[1] += rise;
    const auto cross = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            std::array<float, 3> n = {0, 0, 0}, u = {0, 0, 0};
            n[size_t(axis)] = sign;
            u[size_t((axis + 1) % 3)] = 1.0f;
            // The strip a0 b0 a1 b1 faces along (b0 - a0) x (a1 - a0) = w x u = n.
            const std::array<float, 3> w = cross(u, n);
            const uint16_t first = uint16_t(m.vertices.size());
            for (float su : {-1.0f, 1.0f})
                for (float sw : {-1.0f, 1.0f}) {
                    std::array<float, 8> v = {0, rise, 0, n[0], n[1], n[2], su > 0 ? 1.0f : 0.0f, sw > 0 ? 1.0f : 0.0f};
                    for (size_t k = 0; k < 3; ++k) v[k] += 0.5f * size[k] * (n[k] + su * u[k] + sw * w[k]);
                    m.vertices.push_back(v);
                }
            for (uint16_t i = 0; i < 4; ++i) m.indices.push_back(uint16_t(first + i));
            MeshGroupSpec side;
            side.primitives = 2;
            m.groups.push_back(side);
        }
    }
    // Mid grey: the texture's colour as it is (as the level meshes are lit).
    m.colours.assign(m.vertices.size(), 0xFF808080u);
    return m;
}

constexpr size_t kBodyVertices = 24;  // four a side

// The skin's model record that draws `body` (added to the file by GameDataSet::AddBody)
// with every vertex on `bone`; the skin's box grows to hold it.
void AddSkinBody(GeoFileBuilder::SkinSpec& skin, const GameDataSet::Body& body, uint8_t bone = 0)
{
    GeoFileBuilder::SkinSpec::ModelEntity model;
    model.entityCode = body.mesh;
    model.boneLists = {{{bone}, std::vector<GeoFileBuilder::SkinSpec::Weight>(kBodyVertices)}};
    skin.entities.push_back(model);
    for (size_t k = 0; k < 3; ++k) {
        const float rise = k == 1 ? body.rise : 0.0f;
        skin.boxMin[k] = std::min(skin.boxMin[k], rise - 0.5f * body.size[k]);
        skin.boxMax[k] = std::max(skin.boxMax[k], rise + 0.5f * body.size[k]);
    }
}

// Shows `body` (added to the file by GameDataSet::AddBody) on a channel of its own of the
// script `s` over its frames 0 to `frames`.
void AddScriptBody(ScriptSpec& s, const GameDataSet::Body& body, int16_t frames)
{
    const auto channel = uint8_t(s.channelStates.size());
    const auto curve = uint16_t(s.curves.size());
    s.channelStates.push_back(0);
    s.curves.push_back({});
    s.events.insert(s.events.begin(), ScriptSpec::Resource(3, 0, uint16_t(frames), curve, channel, -1, body.mesh));
}

// A wall joined to a level mesh: a vertical quad from the point `from` to the point `to`
// (x, z) on the floor, `height` high, whose two faces carry the face kind `face` and face
// to the right of the way from `from` to `to` (a wall along +z faces +x). Corners a (from,
// floor), b (from, top), c (to, top), d (to, floor) draw as one strip a b d c of its own
// (texture-list entry 0), faces {a, b, d} and {d, b, c}.
void AddWall(MeshSpec& floor, std::array<float, 2> from, std::array<float, 2> to, float height, uint16_t face)
{
    const float y0 = GameDataSet::kFloorHeight, y1 = GameDataSet::kFloorHeight + height;
    const float length = std::hypot(to[0] - from[0], to[1] - from[1]);
    const float dx = (to[0] - from[0]) / length, dz = (to[1] - from[1]) / length;
    const uint16_t a = uint16_t(floor.vertices.size());
    for (const auto& [p, y] : {std::pair{from, y0}, std::pair{from, y1}, std::pair{to, y1}, std::pair{to, y0}})
        floor.vertices.push_back({p[0], y, p[1], dz, 0, -dx, dx * p[0] + dz * p[1], y});
    const uint16_t b = uint16_t(a + 1), c = uint16_t(a + 2), d = uint16_t(a + 3);
    const uint16_t first = uint16_t(floor.indices.size());
    floor.indices.insert(floor.indices.end(), {a, b, d, c});
    MeshGroupSpec strip;
    strip.primitives = 2;
    floor.groups.push_back(strip);
    floor.faceGroups[0].faces.push_back({{a, b, d}, face, first});
    floor.faceGroups[0].faces.push_back({{d, b, c}, face, uint16_t(first + 1)});
    floor.boxMax[1] = std::max(floor.boxMax[1], y1);
}

// Level entries carry the type bits that list them in the developer's "Level" menu.
constexpr uint32_t kLevelTypeWord = 0x80000000u | 0x4u;

// The executive boss parts' hatch script in the test levels' files (the parts' entity):
// it asks the part's conditions 6 (settle) and 5 (rise) in turn.
constexpr HashCode kExecPartScript = 0x040000A6;
void AddExecPartScript(GeoFileBuilder& b);

// Glyph shapes of the generated fonts: 5 x 7 pixels, a row a byte, bit 4 the left
// column. Lower-case letters use the capitals' shapes; other codes stay blank.
struct GlyphShape {
    char code;
    uint8_t rows[7];
};
constexpr GlyphShape kGlyphShapes[] = {
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}}, {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'\'', {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
};

// The button font's glyphs for the keys the key table names by a glyph, as far as the
// default bindings use them (the arrows, Tab, and Left Shift and Left Ctrl as keyboards
// of most languages name them): each drawn as a key, its shape inside an outline, in two
// cells side by side of the texture's first row (cells 2-15 hold no ASCII glyph, and the
// cells below them none either, so that no glyph's edge takes in a key's outline), as
// high as a text glyph so that it stays on the line it is centred on.
struct KeyGlyph {
    char16_t code;
    uint8_t cell;  // the first of its two cells, in the first row
    uint8_t rows[7];
};
constexpr KeyGlyph kKeyGlyphs[] = {
    {u'\uFF20', 2, {0x00, 0x04, 0x0C, 0x1F, 0x0C, 0x04, 0x00}},  // Left
    {u'\uFF21', 4, {0x00, 0x04, 0x06, 0x1F, 0x06, 0x04, 0x00}},  // Right
    {u'\uFF27', 6, {0x04, 0x0E, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}},  // Up
    {u'\uFF28', 8, {0x0E, 0x0E, 0x0E, 0x0E, 0x1F, 0x0E, 0x04}},  // Down
    {u'\uFF2A', 10, {0x01, 0x05, 0x03, 0x1F, 0x03, 0x05, 0x01}},  // Tab
    {u'\uFF2D', 12, {0x04, 0x0A, 0x11, 0x1B, 0x0A, 0x0A, 0x0E}},  // Left Shift
    {u'\uFF31', 14, {0x00, 0x04, 0x0E, 0x1B, 0x11, 0x00, 0x00}},  // Left Ctrl
};
// A key glyph's width in texels: two cells.
constexpr uint16_t kKeyGlyphWidth = 2 * GameDataSet::kGlyphWidth;

// The glyph texture of the generated fonts (format 6, four bytes a texel): a 16 x 8 grid
// of kGlyphWidth x kGlyphHeight cells, cell c for code c as FontSpec::Ascii maps them.
// A shape's ink is opaque white in columns 1-5 and rows 1-7 of its cell; the rest is
// transparent, so the cell's last three rows stay blank below the line. Cell 0 (no
// ASCII glyph) is solid 0x7F and backs the button glyphs; cell 1 is a key's outline (its
// border opaque white) and backs the frame, inside which a key's name stays readable.
GeoFileBuilder::Texture HudFontTexture()
{
    constexpr uint32_t kColumns = 16, kRows = 8, w = GameDataSet::kGlyphWidth, h = GameDataSet::kGlyphHeight;
    GeoFileBuilder::Texture texture;
    texture.width = uint16_t(kColumns * w);
    texture.height = uint16_t(kRows * h);
    std::vector<uint8_t> image(texture.ImageBytes(), 0);
    auto texel = [&](uint32_t cell, uint32_t x, uint32_t y) {
        return image.data() + 4 * (size_t(cell / kColumns * h + y) * texture.width + cell % kColumns * w + x);
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            std::memset(texel(0, x, y), 0x7F, 4);
            if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) std::memset(texel(1, x, y), 0xFF, 4);
        }
    auto ink = [&](uint32_t cell, const uint8_t (&rows)[7]) {
        for (uint32_t y = 0; y < 7; ++y)
            for (uint32_t x = 0; x < 5; ++x)
                if (rows[y] & (0x10 >> x)) std::memset(texel(cell, 1 + x, 1 + y), 0xFF, 4);
    };
    for (const GlyphShape& shape : kGlyphShapes)
        for (char code : {shape.code, char(std::tolower(static_cast<unsigned char>(shape.code)))})
            ink(uint8_t(code), shape.rows);
    // A key: its outline round both cells, its shape in the middle.
    for (const KeyGlyph& key : kKeyGlyphs) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < kKeyGlyphWidth; ++x)
                if (x == 0 || y == 0 || x + 1 == kKeyGlyphWidth || y + 1 == h)
                    std::memset(texel(key.cell + x / w, x % w, y), 0xFF, 4);
        for (uint32_t y = 0; y < 7; ++y)
            for (uint32_t x = 0; x < 5; ++x)
                if (key.rows[y] & (0x10 >> x)) std::memset(texel(key.cell + (5 + x) / w, (5 + x) % w, 2 + y), 0xFF, 4);
    }
    texture.images = {std::move(image)};
    return texture;
}

// The HUD's fonts: the button font in sub-file 0x08000001 over texture 0x06000001 and
// the text font in sub-file 0x08000005 over texture 0x06000005 (texture-table indices 0
// and 1), each an ASCII page and page 0xFF with the frame, two button glyphs and the
// key glyphs; the table font beside the text font, over its texture.
void AddHudFonts(GeoFileBuilder& b)
{
    auto glyphs = [](uint32_t textureIndex) {
        GeoFileBuilder::FontSpec spec =
            GeoFileBuilder::FontSpec::Ascii(GameDataSet::kGlyphWidth, GameDataSet::kGlyphHeight);
        spec.textureIndex = textureIndex;
        // The frame (as high as a text glyph, so that the glyph it holds stays on its
        // line) draws the outline cell 1, the buttons the solid cell 0.
        const float u1 = 1.0f / 16.0f, v1 = 1.0f / 8.0f;
        spec.glyphs.push_back({u'\uFF40', 12, GameDataSet::kGlyphHeight, 0, u1, 0.0f, 2.0f * u1, v1});
        spec.glyphs.push_back({u'\uFF41', 16, 16, 0, 0.0f, 0.0f, u1, v1});
        spec.glyphs.push_back({u'\uFF42', 16, 16, 0, 0.0f, 0.0f, u1, v1});
        for (const KeyGlyph& key : kKeyGlyphs) {
            const float u = float(key.cell) * u1;
            spec.glyphs.push_back({key.code, kKeyGlyphWidth, GameDataSet::kGlyphHeight, 0, u, 0.0f, u + 2.0f * u1, v1});
        }
        return spec;
    };
    auto font = [&](HashCode code, HashCode textureCode, uint32_t textureIndex, int part) {
        b.AddTexture(textureCode, HudFontTexture(), part);
        b.AddFont(code, glyphs(textureIndex), part);
    };
    font(GameDataSet::kButtonFont, 0x06000001, 0, 1);
    font(GameDataSet::kTextFont, 0x06000005, 1, 5);
    // The space's cell is blank, so a taller space draws nothing and only lifts its line.
    GeoFileBuilder::FontSpec table = glyphs(1);
    for (GeoFileBuilder::FontGlyph& g : table.glyphs)
        if (g.code == u' ') g.height = GameDataSet::kTableSpaceHeight;
    b.AddFont(GameDataSet::kTableFont, table, 5);
}

std::vector<uint8_t> FontFile()
{
    GeoFileBuilder b(GameDataSet::kFontFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    // Parts 1-5 are the sub-files 0x08000001-0x08000005.
    for (int i = 0; i < 5; ++i) b.AddEntityEntry(0x02000010 + uint32_t(i), b.AddEntity(b.AddPart()));
    AddHudFonts(b);
    return Bytes(b);
}


// ---- Sound ----------------------------------------------------------------------

// Sound files are found by the key in the low bits of their 0x21 code.
constexpr HashCode SoundFile(uint32_t key) { return 0x21000000u | key; }
// The final-boss level's own bank, with the sound of a sweeper machine destroyed.
constexpr HashCode kFinalBossBank = 0x1ae0000b, kMachineDestroyedSound = 0x1af0044a;
constexpr uint32_t kEffectRate = 22050;
constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Synthesise(double seconds, const std::function<double(double)>& wave)
{
    std::vector<int16_t> pcm(size_t(seconds * kEffectRate));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::lround(wave(double(i) / kEffectRate)));
    return pcm;
}

// A click: 12 ms of a 2 kHz tone falling off at once.
std::vector<int16_t> Click()
{
    return Synthesise(0.012, [](double t) { return 14000.0 * std::exp(-t / 0.003) * std::sin(2 * kPi * 2000.0 * t); });
}

// A chime: the chime pitch with a softer fifth above, dying away over a second.
std::vector<int16_t> Chime()
{
    return Synthesise(GameDataSet::kChimeSeconds, [](double t) {
        const double f = GameDataSet::kChimeHz;
        return 12000.0 * std::exp(-t / 0.25) * (std::sin(2 * kPi * f * t) + 0.3 * std::sin(2 * kPi * 1.5 * f * t)) / 1.3;
    });
}

// A short noise burst: a quarter second of white noise (a fixed generator) fading out.
std::vector<int16_t> NoiseBurst()
{
    uint32_t state = 0x2545f491u;
    return Synthesise(0.25, [&](double t) {
        state = state * 1664525u + 1013904223u;
        const double white = double(state >> 16) / 32768.0 - 1.0;
        return 10000.0 * (1.0 - t / 0.25) * white;
    });
}

AudioBankFileBuilder::Sample OneShot(const std::vector<int16_t>& pcm)
{
    AudioBankFileBuilder::Sample s;
    s.data = ImaAdpcmBuilder::Encode(pcm, 1);
    s.rate = kEffectRate;
    s.playLength = uint32_t(pcm.size() * 1000 / kEffectRate);
    return s;
}

// A bank of plain (unplaced) effects, one sample each. The chime starts again two to
// four seconds after it has ended, for as long as its voice lives.
std::vector<uint8_t> Bank(const std::vector<std::pair<HashCode, std::vector<int16_t>>>& sounds)
{
    AudioBankFileBuilder bank;
    for (size_t i = 0; i < sounds.size(); ++i) {
        bank.AddSample(OneShot(sounds[i].second));
        AudioBankFileBuilder::Effect& e = bank.AddEffect(sounds[i].first & 0xFFFFFF).Add({int16_t(i)});
        if (sounds[i].first == GameDataSet::kChimeSound) e.Byte(22, 1).Delays(2000, 4000);
    }
    return bank.Build();
}

// The sample information of every sound, at the low 20 bits of its id, with its length.
std::vector<uint8_t> SampleInfo()
{
    SoundBankDataBuilder info;
    const std::pair<HashCode, float> sounds[] = {{GameDataSet::kClickSound, 0.012f},
                                                 {GameDataSet::kChimeSound, GameDataSet::kChimeSeconds},
                                                 {GameDataSet::kNoiseSound, 0.25f},
                                                 {kMachineDestroyedSound, 0.25f}};
    for (const auto& [id, seconds] : sounds) info.SetEntry(id & 0xFFFFF, {10, 200, 0, 1, 0, 0, seconds});
    return info.Bytes();
}

// A chord held for four seconds (a whole number of periods of each tone, so the loop
// joins without a click), jumping back to its start at the end.
std::vector<uint8_t> Music(const double (&chord)[3])
{
    AudioMusicStreamBuilder music;
    music.Chord({chord[0], chord[1], chord[2]}, 4 * GameDataSet::kMusicRate, 5000);
    const uint32_t end = uint32_t(music.StreamData().size());
    music.header.markers = {{0, end, AudioStreamHeaderBlock::kJump, 0, 0}};
    return music.Build();
}

std::vector<GameDataSet::File> SoundFiles()
{
    // The bank memory: two slots of one bank of 256 KiB, the first for the common bank,
    // the second for the level's own (a level's bank takes the place of the one before).
    const std::vector<uint8_t> project = AudioProjectFileBuilder()
                                             .Slot(1, 256, 1)
                                             .Slot(2, 256, 1)
                                             .Pair(GameDataSet::kCommonBank & 0xFFFFF, 1)
                                             .Pair(GameDataSet::kLevelBank & 0xFFFFF, 2)
                                             .Pair(kFinalBossBank & 0xFFFFF, 2)
                                             .Pair(GameDataSet::kFirstLevelBank & 0xFFFFF, 2)
                                             .Build();
    return {
        {SoundFile(0xc000), project, 0},
        // No effect streams: one empty entry.
        {SoundFile(0xd000), AudioStreamInitBuilder().Stream().Build(), 0},
        {SoundFile(0xb000), SampleInfo(), 0},
        {SoundFile(0xe000 | (GameDataSet::kCommonBank & 0xFFF)),
         Bank({{GameDataSet::kClickSound, Click()}, {GameDataSet::kChimeSound, Chime()}}), 0},
        {SoundFile(0xe000 | (GameDataSet::kLevelBank & 0xFFF)), Bank({{GameDataSet::kNoiseSound, NoiseBurst()}}), 0},
        {SoundFile(0xe000 | (kFinalBossBank & 0xFFF)), Bank({{kMachineDestroyedSound, NoiseBurst()}}), 0},
        {SoundFile(0xe000 | (GameDataSet::kFirstLevelBank & 0xFFF)), Bank({{GameDataSet::kNoiseSound, NoiseBurst()}}), 0},
        {SoundFile(0xf000 | (GameDataSet::kFrontEndMusic & 0xFFF)), Music(GameDataSet::kFrontEndChord), 0},
        {SoundFile(0xf000 | (GameDataSet::kTestLevelMusic & 0xFFF)), Music(GameDataSet::kTestLevelChord), 0},
    };
}

// Emitters of the first zone, heard as the zone's own sounds and not as sounds at a
// point (flag 1): its music (out 0.5 s, in 2 s, overlapping the music before) and,
// when given, a sound.
void AddZoneSounds(MapSpec& map, HashCode music, HashCode sound)
{
    constexpr uint32_t kNoPointSound = 1;
    MapSpec::Emitter e;
    e.id = e.code = music;
    e.flags = kNoPointSound | 0x10000;  // and the overlap flag of the music request
    e.music[0] = 20;
    e.music[1] = 5;
    map.emitters.push_back(e);
    if (sound) {
        MapSpec::Emitter s;
        s.id = s.code = sound;
        s.flags = kNoPointSound;
        s.volume = 100;
        s.inner = 10.0f;
        s.outer = 1000.0f;
        map.emitters.push_back(s);
    }
    map.zones[0].soundMask = 1;
    for (size_t i = 0; i < map.emitters.size(); ++i) map.zones[0].soundRefs.push_back({0, uint16_t(i)});
}

// The pattern lists: item 0 {key, period}, item 1 {key, pattern byte} in order.
std::vector<uint8_t> PatternFile()
{
    const auto pairs = [](const std::vector<uint32_t>& words) {
        GeoFileBuilder::DataItem item{true, uint32_t(words.size() / 2), std::vector<uint8_t>(4 * words.size())};
        std::memcpy(item.bytes.data(), words.data(), item.bytes.size());
        return item;
    };
    GeoFileBuilder b(GameDataSet::kPatternFile);
    const uint32_t halfSecond = 0x3F000000;
    b.AddEntry(kGeoType20, GameDataSet::kPatternEntity,
               b.AddItemList(0, {pairs({GameDataSet::kPatternKey, halfSecond}),
                                 pairs({GameDataSet::kPatternKey, 0x01, GameDataSet::kPatternKey, 0x02})}));
    return Bytes(b);
}

}  // namespace

void GameDataSet::AddPlayerEntryTriggers(TriggerTableBuilder& t)
{
    // Class-table rows: 0 player, 2 distance, 16 load.
    constexpr uint32_t kLive = 0x4;
    const float* p = kPlayerStartAt;
    const float* d = kPlayerDistanceAt;
    t.Add(TriggerSpec().Row(0).At(p[0], p[1], p[2]).Param(0, 0).Param(1, 0));
    t.Add(TriggerSpec()
              .Row(2)
              .State(kLive)
              .At(d[0], d[1], d[2])
              .Param(0, 30)
              .Param(1, 0)
              .Param(2, 0)
              .Param(3, 0x1)
              .Target(0, kPlayerStart)
              .Target(1, kTimedMission));
    t.Add(TriggerSpec().Row(16).State(kLive).At(p[0], p[1], p[2]).Param(0, 0).Param(1, kWatchBotFile));
}

void GameDataSet::AddDeviceTriggers(TriggerTableBuilder& t)
{
    // Class-table rows: 22 switch, 21 door, 7 fan, 9 booster, 50 fluid, 55 clock, 77 light.
    constexpr uint32_t kLive = 0x4;
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    t.Add(TriggerSpec().Row(22).State(kLive).At(14, 0, 6).Entity(int32_t(kSwitchScript)).Param(0, 0).Param(1, 0));
    t.Add(TriggerSpec()
              .Row(21)
              .State(kLive)
              .At(kDoorAt[0], kDoorAt[1], kDoorAt[2])
              .Entity(int32_t(kDoorScript))
              .Param(0, 0)
              .Param(1, f(30.0f))
              .Param(2, f(40.0f))
              .Param(3, 0));
    t.Add(TriggerSpec()
              .Row(7)
              .State(kLive)
              .At(14, 0, 8)
              .Entity(int32_t(kDeviceScript))
              .Param(0, f(20.0f))
              .Param(1, f(30.0f))
              .Param(2, f(20.0f))
              .Param(3, 1)
              .Target(0, kDeviceBooster));
    t.Add(TriggerSpec().Row(9).State(kLive).At(14, 0, 8).Param(0, f(10.0f)).Param(1, 1000));
    t.Add(TriggerSpec()
              .Row(50)
              .State(kLive)
              .At(12, 0, 4)
              .Entity(int32_t(kFluidMesh))
              .Param(0, 4)
              .Param(1, 4)
              .Param(2, f(0.5f))
              .Param(3, f(2.0f))
              .Param(4, f(1.0f))
              .Param(5, 2)
              .Param(6, 0x1)
              .Param(7, 5));
    t.Add(TriggerSpec().Row(55).State(kLive).At(13, 0, 5).Entity(int32_t(kClockScript)).Param(0, 1).Param(1, 0));
    t.Add(TriggerSpec().Row(77).State(kLive).At(15, 0, 4).Entity(int32_t(kSwitchScript)).Param(0, 1));
}

void GameDataSet::AddDeviceModels(GeoFileBuilder& b)
{
    const uint32_t label = 0x1600000D;
    ScriptSpec device;
    device.frameRate = 30.0f;
    device.events = {ScriptSpec::HandlerEvent(10, label, {0x56000041}), ScriptSpec::HandlerEvent(20, label, {0x56000042}),
                     ScriptSpec::Short(18, 60)};
    AddBody(b, kSwitchBody);
    AddScriptBody(device, kSwitchBody, 60);
    b.AddScript(kSwitchScript, device);
    // The devices' model (fans, the door) stays for the level: its two seconds loop for
    // ever (counter 0 starts at -1), so the script never reaches its end, which would
    // remove the item.
    ScriptSpec plain;
    plain.counters = 1;
    plain.events = {ScriptSpec::Loop(59, 0, 0, -1, 0), ScriptSpec::Short(18, 60)};
    for (const auto& [script, body] : {std::pair{kDeviceScript, kFanBody}, std::pair{kDoorScript, kDoorBody}}) {
        ScriptSpec looks = plain;
        AddBody(b, body);
        AddScriptBody(looks, body, 60);
        b.AddScript(script, looks);
    }
    FluidMeshSpec fluid;
    b.AddEntityEntry(kFluidMesh, b.AddFluidMesh(0, fluid));
    AddBody(b, kClockHandBody);
    // The clock's script makes its hands through its hand entries, one channel each.
    ScriptSpec clock;
    clock.channelStates = {0, 0, 0};
    clock.curves = {{0, {}}};
    clock.events = {ScriptSpec::Resource(3, 0, 60, 0, 0, -1, kClockHand, 255, 0x15000055),
                    ScriptSpec::Resource(3, 0, 60, 0, 1, -1, kClockHand, 255, 0x15000056),
                    ScriptSpec::Resource(3, 0, 60, 0, 2, -1, kClockHand, 255, 0x15000057),
                    ScriptSpec::Short(18, 60)};
    b.AddScript(kClockScript, clock);
}

std::vector<uint8_t> GameDataSet::PlayerFile(HashCode code)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    if (code == kPlayerFile) {
        AddPlayerModel(b, 0);
        AddBeamData(b);
    } else if (code == kCharacterFile) {
        AddAICharacterModel(b);
    } else if (code == kWatchBotFile) {
        AddWatchBotModel(b);
    } else if (code == kMonsterTurretFile) {
        AddMonsterTurretModel(b);
    }
    return Bytes(b);
}

namespace {

// ---- Player movement ----
// The player's movement animations, each an anim of its own (0x03000100 + n) played
// through a play list of its own (0x0A000100 + n): the run moves the root forward (+z)
// by 0.05 a frame; the jumps, the fall and the landings stand still. Each gets a command
// set, and the default list's block at its index plays its play list. Returns those
// blocks, to go with the default list's others.
std::vector<std::pair<uint32_t, std::vector<GeoFileBuilder::AnimCommand>>> AddPlayerMoveAnims(GeoFileBuilder& b,
                                                                                               int animPart)
{
    constexpr HashCode kRun = 0x09000003;
    const HashCode moves[] = {kRun, 0x0900000D, 0x0900000E, 0x09000011, 0x09000012, 0x09000013, 0x0900005B};
    // The file's command sets in code order: the stand and the default list come first;
    // the knock-back's set (added with the combat animations) sorts among the moves.
    std::vector<HashCode> sets = {GameDataSet::kPlayerStand, 0x09000002, GameDataSet::kPlayerKnockBack};
    sets.insert(sets.end(), std::begin(moves), std::end(moves));
    std::sort(sets.begin(), sets.end());
    std::vector<std::pair<uint32_t, std::vector<GeoFileBuilder::AnimCommand>>> blocks;
    const float forward[6] = {0, 0.5f, 0, 0, 0, 0};
    for (size_t n = 0; n < std::size(moves); ++n) {
        const HashCode anim = 0x03000100u + uint32_t(n), list = 0x0A000100u + uint32_t(n);
        GeoFileBuilder::AnimSpec spec = TenFrameAnim(anim, GameDataSet::kPlayerBones);
        std::vector<KeyChannel> channels = StillChannels(GameDataSet::kPlayerBones);
        if (moves[n] == kRun) {
            spec.rootAxes = KW_ROOT_TZ;
            spec.endTranslation[2] = 0.5f;
            channels[2] = PolynomialChannel(forward, 10);
        }
        AddModelAnim(b, animPart, spec, channels, GameDataSet::kPlayerSkin);
        b.AddPlayList(0, list, {{0, 1.0f, {{anim}}}});
        b.AddCommandSet(0, moves[n], {});
        const auto index = uint32_t(std::find(sets.begin(), sets.end(), moves[n]) - sets.begin());
        blocks.push_back({index, {{0x0c000004u, list}}});
    }
    return blocks;
}

// The player's interaction markers as locators of its skin, at its root.
void AddPlayerInteractionMarkers(GeoFileBuilder::SkinSpec& skin)
{
    for (HashCode marker : GameDataSet::kPlayerInteractionMarkers) {
        GeoFileBuilder::SkinLocatorSpec locator;
        locator.hash = marker;
        locator.bone = 0;
        locator.chain = {0};
        skin.locators.push_back(locator);
    }
}

// ---- Player combat ----
// The punch's reach marker as a locator of the player's skin, on its root.
void AddPlayerCombatMarkers(GeoFileBuilder::SkinSpec& skin)
{
    GeoFileBuilder::SkinLocatorSpec punch;
    punch.hash = GameDataSet::kPlayerPunchMarker;
    punch.bone = 0;
    punch.chain = {0};
    for (int i = 0; i < 3; ++i) {
        punch.position[i] = GameDataSet::kPunchMarkerAt[i];
        punch.extent[i] = GameDataSet::kPunchMarkerSize;
    }
    skin.locators.push_back(punch);
}

// The player's combat animations (see GameDataSet::kPlayerPunch): one still anim
// (0x03000200), an event-posting animation (0x04000400 + n) and a play list
// (0x0A000200 + n, advancing, played at once) for each, and its command set. Returns the
// default list's blocks that play them, keyed by each set's index among the file's
// command sets (those added so far, the stand, the default list and the weapon stance).
std::vector<std::pair<uint32_t, std::vector<GeoFileBuilder::AnimCommand>>> AddPlayerCombatAnims(GeoFileBuilder& b,
                                                                                                 int animPart)
{
    using T = GameDataSet;
    constexpr HashCode kStill = 0x03000200;
    constexpr uint32_t kEventAnimEnd = 0x16000001, kEventAnimFlag = 0x16000007, kEventAttack = 0x1600000A;
    AddStillAnim(b, animPart, kStill, T::kPlayerBones, T::kPlayerSkin);

    std::vector<std::pair<HashCode, GeoFileBuilder::EventAnimSpec>> anims;
    GeoFileBuilder::EventAnimSpec punch;
    punch.anim = kStill;
    punch.frames = T::kPunchFrames;
    punch.posts = {{T::kPunchAttackAt, kEventAttack, {T::kPlayerPunchMarker}, uint16_t(T::kPunchAttackLength)},
                   {T::kPunchFrames, kEventAnimEnd}};
    anims.push_back({T::kPlayerPunch, punch});
    for (HashCode death : T::kPlayerDeaths) {
        GeoFileBuilder::EventAnimSpec d;
        d.anim = kStill;
        d.frames = T::kDeathFrames;
        d.posts = {{T::kDeathFlagAt, kEventAnimFlag, {std::bit_cast<uint32_t>(1.0f)}}};
        anims.push_back({death, d});
    }
    for (HashCode railCatch : T::kRailCatchAnims) {
        GeoFileBuilder::EventAnimSpec c;
        c.anim = kStill;
        c.frames = T::kRailCatchFrames;
        c.posts = {{T::kRailCatchFlagAt, kEventAnimFlag, {std::bit_cast<uint32_t>(1.0f)}},
                   {T::kRailCatchFrames, kEventAnimEnd}};
        anims.push_back({railCatch, c});
    }
    for (HashCode hook : T::kHookAnims) {
        GeoFileBuilder::EventAnimSpec c;
        c.anim = kStill;
        c.frames = T::kHookFrames;
        c.posts = {{T::kHookFlagAt, kEventAnimFlag, {std::bit_cast<uint32_t>(1.0f)}}, {T::kHookFrames, kEventAnimEnd}};
        anims.push_back({hook, c});
    }
    GeoFileBuilder::EventAnimSpec control;
    control.anim = kStill;
    control.frames = T::kWatchBotControlStartFrames;
    control.posts = {{T::kWatchBotControlStartFrames, kEventAnimEnd}};
    anims.push_back({T::kWatchBotControlStart, control});
    GeoFileBuilder::EventAnimSpec hit;
    hit.anim = kStill;
    hit.frames = T::kKnockBackFrames;
    // One still anim of its own for each knock-back direction, chosen by the angle; the
    // full turn (360) is the first one's again.
    for (size_t n = 0; n < std::size(T::kKnockBackSteps); ++n) {
        AddStillAnim(b, animPart, T::kKnockBackSteps[n], T::kPlayerBones, T::kPlayerSkin);
        hit.steps.push_back({T::kKnockBackSteps[n], 90.0f * float(n)});
    }
    hit.steps.push_back({T::kKnockBackSteps[0], 360.0f});
    hit.posts = {{T::kKnockBackFrames, kEventAnimEnd}};
    anims.push_back({T::kPlayerKnockBack, hit});
    for (size_t n = 0; n < anims.size(); ++n) {
        const HashCode script = 0x04000400u + uint32_t(n), list = 0x0A000200u + uint32_t(n);
        AddAdvancingAnim(b, script, list, anims[n].second);
        b.AddCommandSet(0, anims[n].first, {});
    }
    std::vector<HashCode> sets = b.TableCodes(kGeoType9);
    sets.push_back(T::kPlayerStand);
    sets.push_back(0x09000002);
    // The weapon stance's set is added after these (AddPlayerModel) and sorts among them.
    sets.push_back(T::kWeaponStance);
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    std::vector<std::pair<uint32_t, std::vector<GeoFileBuilder::AnimCommand>>> blocks;
    for (size_t n = 0; n < anims.size(); ++n) {
        const auto index = uint32_t(std::find(sets.begin(), sets.end(), anims[n].first) - sets.begin());
        blocks.push_back({index, {{0x0c000004u, 0x0A000200u + uint32_t(n)}}});
    }
    return blocks;
}

// The player's weapon markers (GameDataSet::kWeaponBone and the others) on its hand.
void AddPlayerWeaponMarkers(GeoFileBuilder::SkinSpec& skin)
{
    skin.ids.push_back({1, uint16_t(GameDataSet::kWeaponBone & 0xFFFFu)});
    skin.ids.push_back({1, uint16_t(GameDataSet::kStickBone & 0xFFFFu)});
    for (HashCode marker : {GameDataSet::kBeamStart, GameDataSet::kThrowStart, GameDataSet::kShotStart}) {
        GeoFileBuilder::SkinLocatorSpec locator;
        locator.hash = marker;
        locator.bone = 1;
        locator.chain = {0, 1};
        locator.position[1] = 1.0f;
        skin.locators.push_back(locator);
    }
}

// ---- Player holds ----
// The grab marker and the two hand markers as locators of the player's skin, on its root.
void AddPlayerHoldMarkers(GeoFileBuilder::SkinSpec& skin)
{
    const float offsets[3] = {0.0f, -GameDataSet::kHandSpread, GameDataSet::kHandSpread};
    const HashCode markers[3] = {0x10000005, 0x10000007, 0x10000008};
    for (int n = 0; n < 3; ++n) {
        GeoFileBuilder::SkinLocatorSpec locator;
        locator.hash = markers[n];
        locator.bone = 0;
        locator.chain = {0};
        for (int i = 0; i < 3; ++i) locator.position[i] = GameDataSet::kGrabMarkerAt[i];
        locator.position[0] += offsets[n];
        skin.locators.push_back(locator);
    }
}

}  // namespace

void GameDataSet::AddBody(GeoFileBuilder& b, const Body& body)
{
    b.AddTexture(body.texture, ColourTexture(body.colour[0], body.colour[1], body.colour[2]));
    b.AddEntityEntry(body.mesh, b.AddMesh(0, ColourBox(body.texture, body.size, body.rise)));
}

void GameDataSet::AddPlayerModel(GeoFileBuilder& b, int animPart, float hitRadius, const Body& body)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF, 0, 0};
    skin.ids = {{0, 100}, {1, uint16_t(kPlayerHandMarker & 0xFFFFu)}, {2, uint16_t(kPlayerHeadMarker & 0xFFFFu)}};
    // The root and the hand at the feet, the head bone kPlayerHeadHeight above them (the
    // top of the body); the anims leave its translation to the bind pose.
    skin.bindLocal = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, kPlayerHeadHeight, 0, 1}};
    skin.bindPositions = skin.bindLocal;
    // The foot markers: the left foot (0x0E000018) on bone 0, the right (0x0E00001B) on bone 1.
    skin.ids.push_back({0, 0x0018});
    skin.ids.push_back({1, 0x001B});
    // The collision locator: a sphere of radius 0.5 resting on the origin (the feet), the
    // player's shape in the world.
    GeoFileBuilder::SkinLocatorSpec shape;
    shape.hash = 0x10000004;
    shape.extent[0] = shape.extent[1] = shape.extent[2] = 0.5f;
    shape.position[1] = 0.5f;
    skin.locators.push_back(shape);
    if (hitRadius > 0.0f) {
        GeoFileBuilder::SkinLocatorSpec hit;
        hit.hash = 0x10000010;
        hit.extent[0] = hit.extent[1] = hit.extent[2] = hitRadius;
        skin.locators.push_back(hit);
    }
    AddPlayerInteractionMarkers(skin);
    AddPlayerCombatMarkers(skin);
    AddPlayerWeaponMarkers(skin);
    AddPlayerHoldMarkers(skin);
    AddBody(b, body);
    AddSkinBody(skin, body);
    AddOwnSkin(b, kPlayerSkin, skin);
    for (HashCode code : kPlayerChildSkins) {
        GeoFileBuilder::SkinSpec child;
        child.parents = skin.parents;
        b.AddEntry(kGeoAnimSkins, code, b.AddSkin(0, child));
        b.SetSkinEntry(code, {kPlayerSkin});
    }
    AddStillAnim(b, animPart, kPlayerEntity, kPlayerBones, kPlayerSkin);
    b.AddPlayList(0, kPlayerStandList, {{0, 1.0f, {{kPlayerEntity}}}});
    // Index 0 of the character-animation table is kPlayerStand (the default list is 1).
    std::vector<std::pair<uint32_t, std::vector<GeoFileBuilder::AnimCommand>>> defaultBlocks = {
        {0, {{0x0c000004u, kPlayerStandList}}}};
    const auto moveBlocks = AddPlayerMoveAnims(b, animPart);
    defaultBlocks.insert(defaultBlocks.end(), moveBlocks.begin(), moveBlocks.end());
    const auto combatBlocks = AddPlayerCombatAnims(b, animPart);
    defaultBlocks.insert(defaultBlocks.end(), combatBlocks.begin(), combatBlocks.end());
    b.AddCommandSet(0, 0x09000002, defaultBlocks);
    b.AddCommandSet(0, kPlayerStand, {});
    b.AddEntityEntry(kPlayerHandModel, b.AddEntity(0));
    AddPlayerWeaponModels(b, BaseWeaponModels());
    b.AddCommandSet(0, kWeaponStance, {});
    AddPlayerArmModel(b, animPart);
}

void GameDataSet::AddPlayerArmModel(GeoFileBuilder& b, int animPart)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF, 0};
    skin.ids = {{0, 100}, {1, uint16_t(kWeaponBone & 0xFFFFu)}};
    for (size_t n = 0; n < 2; ++n) {
        GeoFileBuilder::SkinLocatorSpec locator;
        locator.hash = kArmBlockMarkers[n];
        locator.bone = 0;
        locator.chain = {0};
        locator.position[2] = kArmBlockMarkerZ[n];
        skin.locators.push_back(locator);
    }
    AddOwnSkin(b, kPlayerArmSkin, skin);
    AddStillAnim(b, animPart, kPlayerArmEntity, 2, kPlayerArmSkin);
    AddPlayerWeaponModels(b, {kFinalBossSkin});
}

std::vector<uint8_t> GameDataSet::TestLevelTriggers(bool withCutscene, bool withBosses, bool withAimUpgrade)
{
    TriggerTableBuilder t;
    AddTestLevelTriggers(t, withCutscene, withBosses, withAimUpgrade);
    return t.Build();
}

void GameDataSet::AddTestLevelTriggers(TriggerTableBuilder& t, bool withCutscene, bool withBosses, bool withAimUpgrade)
{
    // Class-table rows: 5 timer, 6 counter, 13 relay, 14 group, 38 sequence, 43 pattern.
    constexpr uint32_t kLive = 0x4;
    const uint32_t oneSecond = 0x3F800000;
    // The group's outputs are pending from the start (0x100000): its first update sends
    // its timer 0x101 (enable and on). Its own on state reaches no member at the level
    // start: removing the items first disables them, and "on" goes out before "enable".
    t.Add(TriggerSpec().Row(14).State(kLive | 0x100000).Param(0, 1).Target(0, kTimer));
    t.Add(TriggerSpec().Row(5).State(kLive).Param(0, oneSecond).Target(0, kTimer).Target(1, kCounter));
    t.Add(TriggerSpec().Row(6).State(kLive).Param(0, 3).Target(0, kRelay));
    t.Add(TriggerSpec().Row(13).State(kLive).Target(0, kSequence));
    t.Add(TriggerSpec().Row(38).State(kLive).Target(0, kRelay).Target(7, kPattern));
    t.Add(TriggerSpec().Row(43).State(kLive).Param(1, kPatternKey).Target(0, kMemberA).Target(1, kMemberB));
    t.Add(TriggerSpec().Row(13).State(kLive));
    t.Add(TriggerSpec().Row(13).State(kLive));
    AddPlayerEntryTriggers(t);
    AddScrapPickups(t);
    AddCharacterTriggers(t);
    AddDeviceTriggers(t);
    AddCameraTriggers(t);
    AddMagnetTriggers(t);
    AddPlatformTrigger(t);
    AddBallTrackTriggers(t);
    AddAvoidAreaTrigger(t);
    AddMonsterTurretTrigger(t);
    AddMonsterKindTriggers(t);
    AddNpcAndTransporterTriggers(t);
    if (withBosses) AddBossTriggers(t);
    if (withCutscene) AddCutsceneTrigger(t);
    // Script options 0x1 and 0x2: no message box, no fades.
    if (withAimUpgrade) AddCutsceneTrigger(t, kAimUpgradeScript, 0x3);
}

// ---- Characters and missions ----

void GameDataSet::AddCharacterTriggers(TriggerTableBuilder& t)
{
    // Class-table rows: 10 monster (type 5), 53 mission (type 72), 39 display message
    // (type 68). The monster's word 7 bit 0x100: it comes back at its placement (its
    // record keeps the map position).
    const float* m = kMonsterAt;
    t.Add(TriggerSpec().Row(10).At(m[0], m[1], m[2]).Param(0, 0).Param(7, 0x100));
    t.Add(TriggerSpec()
              .Row(53)
              .Param(0, kDataSetMission)
              .Param(1, std::bit_cast<uint32_t>(kMissionSeconds))
              .Param(3, 0)
              .Param(4, 0)
              .Param(5, 0xFFFFFFFFu)
              .Target(7, kTimeOutMessage));
    t.Add(TriggerSpec().Row(39).Param(0, uint32_t(kTimeOutText)).Param(1, kTimeOutFrames));
}

void GameDataSet::AddMonsterKindTriggers(TriggerTableBuilder& t)
{
    // Class-table rows: 10 monster (type 5), 18 monster (type 7), 2 distance, 70 fish.
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    const float* r = kRollerBotAt;
    const float* s = kSpinTopAt;
    constexpr uint32_t kAtPlacement = 0x100;
    t.Add(TriggerSpec().Row(10).At(r[0], r[1], r[2]).Param(0, kRollerBotVariant).Param(2, 0x0B000000).Param(7, kAtPlacement));
    t.Add(TriggerSpec().Row(18).At(s[0], s[1], s[2]).Param(0, kSpinTopVariant).Param(2, 0x0B000000).Param(7, kAtPlacement));
    for (const auto& a : kFishTargetsAt) t.Add(TriggerSpec().Row(2).At(a[0], a[1], a[2]).Param(0, kFishTargetRange));
    const float* p = kFishAt;
    t.Add(TriggerSpec()
              .Row(70)
              .At(p[0], p[1], p[2])
              .Param(0, 0)
              .Param(2, f(kFishJumpHeight))
              .Param(3, f(kFishJumpInterval))
              .Param(4, 1)
              .Param(7, kAtPlacement)
              .Target(4, kFishTargetA)
              .Target(5, kFishTargetB));
}

void GameDataSet::AddNavigationMesh(GeoFileBuilder& b, MapSpec& map)
{
    NavMeshSpec grid = NavMeshSpec::Grid(16, 16);
    grid.regions = {{0, uint32_t(grid.triangles.size())}};
    grid.regionKeys = {1};
    b.AddEntityEntry(kNavMeshEntity, b.AddNavMesh(0, grid));
    MapSpec::Placement placer;
    placer.code = kNavMeshPlacer;
    std::copy(kNavMeshAt, kNavMeshAt + 3, placer.position);
    placer.entity = kNavMeshEntity;
    map.placements.push_back(placer);
}

namespace {
void AddMonsterTableRows(std::vector<GeoFileBuilder::DataItem>& items);
}  // namespace

std::vector<uint8_t> GameDataSet::CharacterTableFile()
{
    const auto row = [](size_t size) {
        std::vector<uint8_t> bytes(size, 0);
        std::memcpy(bytes.data(), &kCharacterFile, 4);
        return bytes;
    };
    std::vector<GeoFileBuilder::DataItem> items(8, GeoFileBuilder::DataItem{false, 0, {}});
    items[0] = {true, 1, row(24)};
    std::vector<uint8_t> npcRow = row(8);
    std::memcpy(npcRow.data(), &kNpcCharacterFile, 4);
    items[6] = {true, 1, npcRow};
    AddMonsterTableRows(items);
    // The monster kinds' rows: up to the rolling monster's variant of type 5, the
    // spinning top's of type 7, and the fish's (type 12), each with some health.
    const auto rows = [&row](std::vector<uint8_t> bytes, int32_t count) {
        for (int32_t i = int32_t(bytes.size() / 24); i < count; ++i) {
            std::vector<uint8_t> r = row(24);
            r[4] = 0x1;  // never an attacker
            r[8] = kMonsterKindHealth;
            bytes.insert(bytes.end(), r.begin(), r.end());
        }
        return bytes;
    };
    // Type 5 runs on to the bosses' monsters: variant 21 (the sewer boss's monster shot) and
    // 22 (an executive part's hatch).
    constexpr int32_t kBossMonsterRows = 23;
    static_assert(kBossMonsterRows > kRollerBotVariant);
    items[0] = {true, uint32_t(kBossMonsterRows), rows(items[0].bytes, kBossMonsterRows)};
    items[2] = {true, uint32_t(kSpinTopVariant + 1), rows({}, kSpinTopVariant + 1)};
    items[7] = {true, 1, rows({}, 1)};
    GeoFileBuilder b(kCharacterTableFile);
    b.AddEntry(kGeoType20, kCharacterTableEntity, b.AddItemList(0, items));
    return Bytes(b);
}

void GameDataSet::AddNpcAndTransporterTriggers(TriggerTableBuilder& t)
{
    // Class-table rows: 48 non-player character (type 11), 73 transporter (type 13), 10
    // monster (type 5).
    const float* n = kNpcAt;
    t.Add(TriggerSpec()
              .Row(48)
              .At(n[0], n[1], n[2])
              .Param(0, 0)
              .Param(1, 0x0B000000)
              .Param(2, 0)
              .Param(3, uint32_t(kNpcRemarks))
              .Param(4, 0x04000000)
              .Param(5, 0x04000000)
              .Param(6, 0x04000000)
              .Param(7, 0x04000000));
    const float* c = kTransporterCentre;
    // The transporter is always live and fully active in every band.
    t.Add(TriggerSpec()
              .Row(73)
              .State(0x4 | 0x100)
              .At(c[0], kTransporterHeight, c[2])
              .Param(0, 0)
              .Param(1, kTransporterRoute)
              .Param(2, std::bit_cast<uint32_t>(kTransporterSpeed))
              .Param(3, 0)
              .Param(4, 0x0B000000)
              .Param(5, 3)
              .Param(6, 2)
              .Target(4, kTransporterMonsterA)
              .Target(5, kTransporterMonsterB));
    // The transporter's spawners are disabled (state 0x1): they make no monster of their
    // own accord, only when the transporter activates them.
    for (const auto& m : kTransporterMonsterAt)
        t.Add(TriggerSpec().Row(10).State(0x1).At(m[0], m[1], m[2]).Param(0, 0));
}

std::vector<uint8_t> GameDataSet::DogbotFile()
{
    GeoFileBuilder b(kDogbotFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddAICharacterModel(b, {}, {std::begin(kDogbotAnimations), std::end(kDogbotAnimations)}, kDogbotBody);
    return Bytes(b);
}

std::vector<uint8_t> GameDataSet::NpcCharacterFile()
{
    GeoFileBuilder b(kNpcCharacterFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddAICharacterModel(b, {0x09000006}, {}, kNpcBody);
    return Bytes(b);
}

std::vector<uint8_t> GameDataSet::TransporterFile()
{
    GeoFileBuilder b(kTransporterFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    // The model's look and its locators: the spinning parts' four, the arms' two, the
    // drop point below.
    b.AddTexture(kTransporterBody.texture,
                 ColourTexture(kTransporterBody.colour[0], kTransporterBody.colour[1], kTransporterBody.colour[2]));
    const int model = b.AddMesh(0, ColourBox(kTransporterBody.texture, kTransporterBody.size, kTransporterBody.rise));
    const std::vector<uint8_t> locators = EntityLocatorBlock({{0x10000020, {1, 0.5f, 1}},
                                                              {0x10000021, {-1, 0.5f, 1}},
                                                              {0x10000022, {1, 0.5f, -1}},
                                                              {0x10000023, {-1, 0.5f, -1}},
                                                              {0x10000024, {0.5f, -0.5f, 0}},
                                                              {0x1000003A, {-0.5f, -0.5f, 0}},
                                                              {0x10000011, {0, -1, 0}}});
    b.SetOptionalParts(model, {{5, b.AddBlob(0, locators, 4)}});
    b.AddEntityEntry(0x02000039, model);
    for (HashCode part : {0x020000E6u, 0x020000E7u, 0x020000E8u, 0x020000E9u, 0x020000EAu, 0x020001C0u, 0x020001C1u})
        b.AddEntityEntry(part, b.AddEntity(0));
    return Bytes(b);
}

namespace {

// The data set's mission's name (its progress follows in the pause screen's panel).
constexpr int32_t kDataSetMissionName = 0x45000728;

}  // namespace

std::vector<uint8_t> GameDataSet::MissionFile()
{
    // {mission, counter item, icon (none), name text}.
    const uint32_t words[4] = {kDataSetMission, kMissionCounter, 0xFFFFFFFFu, uint32_t(kDataSetMissionName)};
    GeoFileBuilder::DataItem item{true, 1, std::vector<uint8_t>(sizeof words)};
    std::memcpy(item.bytes.data(), words, sizeof words);
    GeoFileBuilder b(kMissionFile);
    b.AddEntry(kGeoType20, kMissionEntity, b.AddItemList(0, {item}));
    return Bytes(b);
}


// ----- Pickups and the entry cut-scene -----

void GameDataSet::AddScrapPickups(TriggerTableBuilder& t)
{
    // Class-table row 25: type 44, scrap; word 0 the amount. Always live, as the level's
    // other triggers, and fully active in every band (a level without a camera measures
    // the bands from the origin).
    constexpr uint32_t kLive = 0x4, kDormantActivates = 0x100;
    for (const float* at : {kNearScrapAt, kFarScrapAt})
        t.Add(TriggerSpec()
                  .Row(25)
                  .State(kLive | kDormantActivates)
                  .At(at[0], at[1], at[2])
                  .Param(0, uint32_t(kScrapAmount)));
}

std::vector<uint8_t> GameDataSet::DefinitionFile()
{
    // Pickup rows of 28 bytes: {id, -, model, file, -, flags, maximum (16 bits), -}. The
    // mission's counter item has a row of its own, so the HUD shows its count against a
    // maximum ("0/1"), not against a missing definition's -1. The big health
    // (0x47000023) is what an executive boss part hands out.
    const uint32_t rows[3][7] = {{kScrap, 0, kScrapModels[0], kScrapModelFile, 0, 0, 0},
                                 {kMissionCounter, 0, kScrapModels[0], kScrapModelFile, 0, 0, 1},
                                 {0x47000023, 0, kScrapModels[0], kScrapModelFile, 0, 0, 0}};
    GeoFileBuilder::DataItem pickups{true, 3, std::vector<uint8_t>(sizeof rows)};
    std::memcpy(pickups.bytes.data(), rows, sizeof rows);
    GeoFileBuilder b(kDefinitionFile);
    b.AddEntry(kGeoType20, kPickupEntity, b.AddItemList(0, {pickups}));
    // Upgrade rows of 12 bytes: {id, -, flags}: the watch-bot (the watch-bot level's row gives it), the hook
    // gadget (the hook-rail tests give it), the aim view (the test level's row gives it), then the watch-bot's
    // command gadget and the sixteen weapon parts that unlock its tricks.
    std::vector<uint32_t> upgrades = {kWatchBotUpgrade, 0, 0, kHookGadget,           0, 0,
                                      kAimViewUpgrade,  0, 0, kWatchBotCommandGadget, 0, 0};
    for (HashCode part : kWatchBotTrickParts) upgrades.insert(upgrades.end(), {part, 0, 0});
    GeoFileBuilder::DataItem upgradeRows{true, uint32_t(upgrades.size() / 3),
                                         std::vector<uint8_t>(upgrades.size() * sizeof(uint32_t))};
    std::memcpy(upgradeRows.bytes.data(), upgrades.data(), upgradeRows.bytes.size());
    b.AddEntry(kGeoType20, kUpgradeEntity, b.AddItemList(0, {upgradeRows}));
    return Bytes(b);
}

std::vector<uint8_t> GameDataSet::ScrapModelFile()
{
    GeoFileBuilder b(kScrapModelFile);
    // Every scrap model is the scrap's box.
    AddBody(b, kScrapBody);
    for (HashCode model : kScrapModels)
        if (model != kScrapBody.mesh) b.AddEntityEntry(model, b.AddMesh(0, ColourBox(kScrapBody.texture, kScrapBody.size, kScrapBody.rise)));
    return Bytes(b);
}

void GameDataSet::AddCutsceneTrigger(TriggerTableBuilder& t, HashCode script, uint32_t options)
{
    // Class-table row 19: type 23, the cut-scene; the script is its entity, word 1 its
    // script options.
    const float* p = kPlayerStartAt;
    TriggerSpec cutscene = TriggerSpec().Row(19).At(p[0], p[1], p[2]).Entity(int32_t(script)).Target(0, kPlayerStart);
    if (options) cutscene.Param(1, options);
    t.Add(cutscene);
}

void GameDataSet::AddCutsceneScript(GeoFileBuilder& b)
{
    ScriptSpec s;
    s.frameRate = 30.0f;
    const uint32_t label = 0x1600000D, subtitle = 0x16000027, end = 0x1600002A;
    s.events = {ScriptSpec::HandlerEvent(int16_t(kCutsceneLabels[0]), label, {0x56000021}),
                ScriptSpec::HandlerEvent(15, subtitle, {uint32_t(kCutsceneSubtitle), 1, 120}),
                ScriptSpec::HandlerEvent(int16_t(kCutsceneLabels[1]), label, {0x56000022}),
                ScriptSpec::HandlerEvent(55, end),
                ScriptSpec::Short(18, int16_t(kCutsceneEnd))};
    b.AddScript(kCutsceneScript, s);
    ScriptSpec upgrade;
    upgrade.frameRate = 30.0f;
    upgrade.events = {ScriptSpec::HandlerEvent(0, 0x16000040, {1}), ScriptSpec::HandlerEvent(1, end),
                      ScriptSpec::Short(18, 2)};
    b.AddScript(kAimUpgradeScript, upgrade);
}

namespace {

// The test level's boss paths (see GameDataSet::AddBossTriggers).
std::vector<MapSpec::Path> BossPaths()
{
    const float* m = GameDataSet::kSewerMachineAt;
    MapSpec::Path sewer = MapSpec::Path::Through(
        GameDataSet::kSewerPath, {{m[0], m[1], m[2]}, {8, 0, 12}, {10, 0, 12}, {12, 0, 12}, {14, 0, 12}, {16, 0, 12}});
    // The chase road runs along x beside the player's start; the second road goes on.
    MapSpec::Path road =
        MapSpec::Path::Through(GameDataSet::kCorvaxPath, {{4, 0, 0}, {8, 0, 0}, {12, 0, 0}, {16, 0, 0}, {20, 0, 0}});
    road.points[1].dataKind = 12;
    road.points[1].dataValue = 8;
    road.points[4].dataKind = 9;
    road.points[4].dataValue = uint16_t(GameDataSet::kCorvaxSecondPath & 0xFFFF);
    MapSpec::Path second =
        MapSpec::Path::Through(GameDataSet::kCorvaxSecondPath, {{20, 0, 0}, {20, 0, 8}, {20, 0, 16}});
    return {sewer, road, second};
}

std::vector<MapSpec::Path> TestLevelPaths()
{
    MapSpec::Path loop = MapSpec::Path::Through(GameDataSet::kLoopPath, {{5, 1, -3}, {15, 1, -3}, {15, 1, 3}, {5, 1, 3}},
                                                MapSpec::Path::kLooped | 0x4);
    MapSpec::Path data = MapSpec::Path::Through(GameDataSet::kDataPath, {{2, 1, 0}, {8, 1, 0}});
    data.points[1].dataKind = 4;
    data.points[1].dataValue = 0x100;
    data.points[1].dataMask = 0x01;
    MapSpec::Path network =
        MapSpec::Path::Network(GameDataSet::kNetworkPath, {{12, 1, -2}, {16, 1, -2}, {14, 1, 2}}, {{0, 1}, {1, 2}});
    const float* from = GameDataSet::kPlatformPathFrom;
    const float* to = GameDataSet::kPlatformPathTo;
    MapSpec::Path platform = MapSpec::Path::Through(GameDataSet::kPlatformPath, {{from[0], from[1], from[2]}, {to[0], to[1], to[2]}});
    std::vector<std::array<float, 3>> railPoints;
    for (const auto& p : GameDataSet::kRailPoints) railPoints.push_back({p[0], p[1], p[2]});
    MapSpec::Path rail = MapSpec::Path::Through(GameDataSet::kRailPath, railPoints, GameDataSet::kRailFlag);
    // The transporter's route: ten points on a circle; one drop point.
    std::vector<std::array<float, 3>> circle;
    for (int i = 0; i < 10; ++i) {
        const float a = 2.0f * 3.14159265f * float(i) / 10.0f;
        const float* c = GameDataSet::kTransporterCentre;
        circle.push_back({c[0] + GameDataSet::kTransporterRadius * std::sin(a), GameDataSet::kTransporterHeight,
                          c[2] + GameDataSet::kTransporterRadius * std::cos(a)});
    }
    MapSpec::Path transporter = MapSpec::Path::Through(GameDataSet::kTransporterRoute, circle);
    transporter.points[GameDataSet::kTransporterDropPoint].dataKind = 13;
    transporter.points[GameDataSet::kTransporterDropPoint].dataValue = 1;
    std::vector<std::array<float, 3>> rollerPoints;
    for (const auto& p : GameDataSet::kRollerBotNetworkAt) rollerPoints.push_back({p[0], p[1], p[2]});
    MapSpec::Path roller = MapSpec::Path::Network(GameDataSet::kRollerBotNetwork, rollerPoints, {{0, 1}, {1, 2}, {2, 0}});
    std::vector<MapSpec::Path> paths = {loop, data, network, platform, transporter, rail, roller};
    for (MapSpec::Path& boss : BossPaths()) paths.push_back(std::move(boss));
    std::sort(paths.begin(), paths.end(), [](const MapSpec::Path& a, const MapSpec::Path& b) { return a.id < b.id; });
    return paths;
}

}  // namespace

void GameDataSet::AddTestLevelFloor(GeoFileBuilder& b, MapSpec& map)
{
    // A 4 x 4 checker of light and dark grey (format 6: B, G, R, A), so that the floor
    // shows on screen.
    GeoFileBuilder::Texture plain;
    plain.images = {std::vector<uint8_t>(plain.ImageBytes(), 0)};
    std::vector<uint8_t>& pixels = plain.images[0];
    for (uint32_t y = 0; y < plain.height; ++y)
        for (uint32_t x = 0; x < plain.width; ++x) {
            const uint8_t grey = (x + y) % 2 ? 0x50 : 0xB0;
            const size_t at = 4 * (size_t(y) * plain.width + x);
            pixels[at] = pixels[at + 1] = pixels[at + 2] = grey;
            pixels[at + 3] = 0xFF;
        }
    b.AddTexture(0x06000001, plain);
    GeoFileBuilder::Texture scrolling = plain;
    scrolling.scrollU = kFloorScrollU;
    b.AddTexture(0x06000002, scrolling);
    // Each zone's half of the floor (zone z: x 10 z .. 10 z + 10) under a zone entity of
    // its own, so that each zone draws its own half; the wall stands in zone 1.
    for (size_t z = 0; z < 2; ++z) {
        MeshSpec::FloorSpec floor = ZoneFloorHalf(z, 4, -10.0f);
        floor.cellTextures = {1, 1};
        MeshSpec mesh = MeshSpec::Floor(floor);
        if (z == 1) AddCameraWall(mesh);
        AddLevelEdgeWalls(mesh, z);
        // Lit by its vertex colours (mid grey: the texture as it is), as level meshes are;
        // alpha full, as opaque face groups are drawn alpha-tested (reference 150).
        mesh.colours.assign(mesh.vertices.size(), 0xFF808080u);
        b.AddEntry(kGeoSubZones, kFloorMeshes[z], b.AddMesh(0, mesh));
        const int zone = AddTestLevelZoneEntity(b, kFloorZones[z], kFloorMeshes[z], mesh);
        if (z == 1) b.SetOptionalParts(zone, {{6, b.AddCollisionMesh(0, TestLevelHolds())}});
        map.zones[z].subZone = kFloorZones[z];
    }
}

void GameDataSet::AddLevelEdgeWalls(MeshSpec& floor, size_t zone)
{
    // Each wall along the floor's edge in the zone's half, facing in: zone 0 holds the
    // wall at x = 0, zone 1 the one at x = 20, and each its part of those at z = -10 and
    // z = 10.
    const float x0 = 10.0f * float(zone), x1 = x0 + 10.0f, h = kLevelWallHeight;
    if (zone == 0) AddWall(floor, {x0, -10.0f}, {x0, 10.0f}, h, 0);
    else AddWall(floor, {x1, 10.0f}, {x1, -10.0f}, h, 0);
    AddWall(floor, {x1, -10.0f}, {x0, -10.0f}, h, 0);
    AddWall(floor, {x0, 10.0f}, {x1, 10.0f}, h, 0);
}

int GameDataSet::AddTestLevelZoneEntity(GeoFileBuilder& b, HashCode code, HashCode meshCode, const MeshSpec& mesh)
{
    // The zone entity (class 0x608) in the main part, with query geometry (flag 0x100)
    // and one sub-zone record: the mesh, the centre and the radius of its box.
    const int zone = b.AddEntity(0, 0x608, 728, 1.0f, mesh.boxMin, mesh.boxMax);
    b.Put32(zone, 4, 0x100);
    b.Put32(zone, 84, 1);
    b.Put32(zone, 88, meshCode);
    float r2 = 0.0f;
    for (size_t k = 0; k < 3; ++k) {
        const float half = (mesh.boxMax[k] - mesh.boxMin[k]) / 2.0f;
        b.PutFloat(zone, 92 + 4 * k, mesh.boxMin[k] + half);
        r2 += half * half;
    }
    b.PutFloat(zone, 104, std::sqrt(r2));
    b.AddEntry(kGeoSubZones, code, zone);
    return zone;
}

CollisionMeshSpec GameDataSet::TestLevelHolds()
{
    CollisionMeshSpec mesh;
    const float* from = kLedgeFrom;
    mesh.polylines.push_back({{from[0], from[1], from[2]}, {from[0] + kLedgeLength, from[1], from[2], 0, kLedgeFlags}});
    CollisionMeshSpec::Polygon strip;
    const float x = kHookStripAt[0], y = kHookStripAt[1], z = kHookStripAt[2];
    strip.vertices = {{x - 0.1f, y, z}, {x - 0.1f, y, z + kHookStripLength}, {x + 0.1f, y, z + kHookStripLength},
                      {x + 0.1f, y, z}};
    strip.flags = kHookStripFlags;
    strip.edgeBits = 0x0F;
    mesh.polygons.push_back(strip);
    return mesh;
}

namespace {
// The draw-heavy level's scenery (with the ball's effects, which it draws with).
void AddDrawHeavyScenery(GeoFileBuilder& b, MapSpec& map);
}  // namespace

std::vector<uint8_t> GameDataSet::LevelFile(HashCode code, bool withMap, const std::vector<uint8_t>& triggers,
                                            bool drawHeavy)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    if (withMap) {
        MapSpec map = MapSpec::Row(drawHeavy ? kDrawHeavyZones : 2);
        if (code == kFrontEndLevel) AddZoneSounds(map, kFrontEndMusic, kChimeSound);
        if (code == kTestLevel || code == kFirstLevel) {
            AddZoneSounds(map, kTestLevelMusic, 0);
            map.paths = TestLevelPaths();
            AddTestLevelFloor(b, map);
            AddNavigationMesh(b, map);
            AddCameraZoneSettings(map);
            AddHeatHazeRoom(map);
        }
        if (drawHeavy) AddDrawHeavyScenery(b, map);
        map.triggerTable = triggers;
        b.AddEntry(kGeoMaps, 0x05000000, b.AddMap(0, map));
    }
    if (code == kTestLevel || code == kFirstLevel) {
        AddScriptedModel(b);
        AddCharacterModel(b, 0);
        AddPlatformModel(b);
        AddCutsceneScript(b);
        AddDeviceModels(b);
        AddMagnetModels(b);
        AddBallTrackData(b);
        AddExecPartScript(b);
    }
    return Bytes(b);
}

void GameDataSet::AddScriptedModel(GeoFileBuilder& b)
{
    ScriptSpec s;
    s.frameRate = 30.0f;
    s.channelStates = {2, 1, 1};
    s.curves = {{0, {{KW_CURVE_CAMERA1, 0, {0, 2, 10, 4}, {}}, {KW_CURVE_VIEWPORT, 0, {0, 1.9f, 2, 320, 240}, {}}}},
                {0, {{KW_CURVE_SCALE, 0, {0, kModelShapeRadius, kModelShapeRadius, kModelShapeRadius}, {}}}}};
    const uint32_t label = 0x1600000D;
    s.events = {ScriptSpec::Camera(0, kModelCameraEnd, 0, 0, 0.5f, 0.25f, 1.5f, 2.5f),
                ScriptSpec::Collision(0, kModelEnd, 1, 1, 0x10000001, 0, 0, 0.5f, 0),
                ScriptSpec::Collision(0, kModelEnd, 1, 2, 0x10000004, 3, 0, kModelShapeRadius, 0),
                ScriptSpec::HandlerEvent(10, label, {kModelLabelA}),
                ScriptSpec::Stop(kModelCameraEnd, {0}),
                ScriptSpec::HandlerEvent(40, label, {kModelLabelB}),
                ScriptSpec::Short(18, kModelEnd)};
    b.AddScript(kScriptedModel, s);
}

void GameDataSet::AddPlatformModel(GeoFileBuilder& b)
{
    MeshSpec::FloorSpec deck;
    deck.columns = 2;
    deck.rows = 2;
    deck.cell = kPlatformDeckSize / 2.0f;
    deck.corner = {-kPlatformDeckSize / 2.0f, 0.0f, -kPlatformDeckSize / 2.0f};
    b.AddEntityEntry(kPlatformDeck, b.AddMesh(0, MeshSpec::Floor(deck)));

    ScriptSpec s;
    s.frameRate = 30.0f;
    s.channelStates = {2};
    // The bounds hold the deck in every pose (turned, risen).
    const float reach = kPlatformDeckSize;
    const float bounds[8] = {-reach, -1.0f, -reach, 0.0f, reach, 1.0f + kPlatformRise, reach, 0.0f};
    std::copy(bounds, bounds + 8, s.bounds);
    const float half = kPlatformTurn / 2.0f;
    const float rise = float(kPlatformRiseEnd);
    s.curves = {{0,
                 {{KW_CURVE_POSITION, 0, {0, 0, 0, 0, rise, 0, kPlatformRise, 0}, {}},
                  {KW_CURVE_ROTATION, 0, {0, 0, 0, 0, 1, rise, 0, std::sin(half), 0, std::cos(half)}, {}}}}};
    s.events = {ScriptSpec::Resource(4, 0, kPlatformEnd, 0, 0, -1, kPlatformDeck), ScriptSpec::Short(18, kPlatformEnd)};
    b.AddScript(kPlatformModel, s);
}

std::vector<uint8_t> GameDataSet::HudFile()
{
    GeoFileBuilder b(kHudFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddHudElements(b);
    AddHudMissionPictures(b);
    return Bytes(b);
}

namespace {

// The message boxes' texts lie in rows of the menu space across the lower part of the
// screen: the message wrapped and centred in a box of two lines, the two choices on
// rows below it. Text i lays out in the screen rectangle of object binding
// kMessageBoxAnchor + i, which shows the row's frame script kMessageBoxRows[i].
constexpr uint32_t kMessageBoxAnchor = 0x15000118;
constexpr uint32_t kMessageBoxRows[3] = {0x040003fc, 0x040003fd, 0x040003fe};
constexpr int32_t kMessageBoxTexts[3] = {0x45000027, 0x4500004c, 0x4500004d};
constexpr float kMessageBoxRowTops[3] = {-11.0f, -16.0f, -19.5f};
constexpr float kMessageBoxRowHeights[3] = {4.5f, 3.5f, 3.5f};
constexpr float kMessageBoxWidth = 60.0f;
constexpr uint32_t kWrappedText = 0x4;
constexpr uint32_t kCentredText = 0x1000;

// The message boxes (normal and forced, keys 0-4): the message text wrapped and centred
// in a box across the lower part of the screen, the two choice texts on rows below it.
void AddHudMessageBoxes(GeoFileBuilder& b)
{
    constexpr int kKeyFrames = GameDataSet::kKeyFrames;
    for (size_t i = 0; i < std::size(kMessageBoxRows); ++i) {
        const float top = kMessageBoxRowTops[i], w = kMessageBoxWidth * 0.5f;
        AddFrameScript(b, kMessageBoxRows[i], -w, top - kMessageBoxRowHeights[i], w, top);
    }
    // Keys 0-4 (key k at kKeyFrames x (k + 1)); the rows' bindings over the whole script,
    // the texts from key 0 on: a text enters its range as the box arrives at key 0, once
    // the box has taken its message, and is shown only then.
    constexpr int keys = 5;
    const int16_t end = int16_t(kKeyFrames * (keys + 1));
    const int16_t key0 = int16_t(kKeyFrames);
    for (uint32_t script : {0x0400005bu, 0x0400006du}) {
        ScriptSpec box;
        for (size_t i = 0; i < std::size(kMessageBoxTexts); ++i) {
            const uint32_t anchor = kMessageBoxAnchor + uint32_t(i);
            box.channelStates.push_back(0);
            box.curves.push_back({0, {}});
            box.events.push_back(
                ScriptSpec::HudBinding(4, 0, uint16_t(end + 1), uint8_t(i), anchor, -1, kMessageBoxRows[i]));
            ScriptSpec::HudTextSettings text;
            text.textId = kMessageBoxTexts[i];
            text.posAnchor = int32_t(anchor);
            text.flags = kCentredText | (i == 0 ? kWrappedText : 0);
            text.scale = 2.0f;
            box.events.push_back(ScriptSpec::HudTextEvent(key0, uint16_t(end + 1 - key0), text));
        }
        for (int k = 0; k < keys; ++k) box.events.push_back(ScriptSpec::HudKey(int16_t(kKeyFrames * (k + 1))));
        box.events.push_back(ScriptSpec::Short(18, end));
        b.AddScript(script, box);
    }
}

}  // namespace

void GameDataSet::AddHudElements(GeoFileBuilder& b)
{
    struct Element {
        uint32_t script;
        int keys;
        std::vector<uint32_t> texts;
        bool meter;
        std::vector<uint32_t> models = {};  // model bindings over the whole script
    };
    // The final boss bar's machine marks and its boss-hit marks.
    std::vector<uint32_t> finalBarMarks;
    for (uint32_t i = 0; i < 10; ++i) finalBarMarks.push_back(0x150000be + i);
    const Element elements[] = {
        {0x04000001, 6, {0x45000239}, true},                          // health bar
        {0x04000241, 6, {0x45000239}, true},                          // second health bar
        {0x04000006, 2, {}, false},                                   // gadget gauge
        {0x0400007b, 2, {0x45000056, 0x45000057}, false},             // mission display
        {0x04000088, 1, {0x4500005a}, false},                         // timer
        {0x04000089, 1, {}, false},                                   // countdown
        {0x0400021c, 15, {}, false},                                  // sewer boss bar
        {0x04000298, 2, {}, false, finalBarMarks},                    // final boss bar
        {0x040001ac, 8, {}, false},                                   // executive boss bar
        {0x040001d1, 1, {0x45000056}, false},                         // race map
        {0x04000218, 1, {0x45000056}, false},                         // second race map
    };
    for (const Element& e : elements) {
        const int16_t end = int16_t(kKeyFrames * (e.keys + 1));
        ScriptSpec spec;
        if (e.meter) {
            spec.channelStates = {0};
            spec.curves = {{0, {}}};
            spec.events.push_back(ScriptSpec::HudBinding(4, 0, uint16_t(end + 1), 0, 0x1500007a, -1, kHudMeterScript));
        }
        for (uint32_t model : e.models) {
            const auto channel = uint8_t(spec.channelStates.size());
            spec.channelStates.push_back(0);
            spec.curves.push_back({0, {}});
            spec.events.push_back(ScriptSpec::HudBinding(3, 0, uint16_t(end + 1), channel, model, -1, 0x02000001));
        }
        for (uint32_t text : e.texts) spec.events.push_back(ScriptSpec::HudText(0, uint16_t(end + 1), text));
        for (int k = 0; k < e.keys; ++k) spec.events.push_back(ScriptSpec::HudKey(int16_t(kKeyFrames * (k + 1))));
        spec.events.push_back(ScriptSpec::Short(18, end));
        b.AddScript(e.script, spec);
    }
    AddHudScripts(b, {{kHudMeterScript, 3}});
    AddHudMessageBoxes(b);
    for (HashCode code : {HashCode(0x06000027), HashCode(0x06000017), HashCode(0x06000018), HashCode(0x06000019)}) {
        GeoFileBuilder::Texture texture;
        texture.images = {std::vector<uint8_t>(texture.ImageBytes(), kHudTexel)};
        b.AddTexture(code, texture);
    }
    AddHudOverlays(b);
    AddHudInventory(b);
    AddPauseScreens(b);
}

namespace {

// The inventory's texts lie in rows of the menu space (y up from the screen's centre, a
// unit about a 70th of the screen's width) around the map frame (kFrameSize across at
// the centre): the page name above it, the three mission rows below it. Text i lays out
// centred in the screen rectangle of object binding kInventoryTextAnchor + i, which
// shows the row's frame script kInventoryTextRows[i] (its bounds are the row).
constexpr uint32_t kInventoryTextAnchor = 0x15000110;
constexpr uint32_t kInventoryTextRows[4] = {0x040003f8, 0x040003f9, 0x040003fa, 0x040003fb};
constexpr int32_t kInventoryTexts[4] = {0x45000027, 0x45000205, 0x45000206, 0x45000207};
constexpr float kInventoryRowTops[4] = {13.0f, -9.0f, -12.5f, -16.0f};
constexpr float kInventoryRowHeight = 3.5f, kInventoryRowWidth = 68.0f;

}  // namespace

void GameDataSet::AddHudInventory(GeoFileBuilder& b)
{
    // The frame scripts: the map window's and the map frame's, each kFrameSize across.
    const float h = kFrameSize * 0.5f;
    for (uint32_t frame : {kMapWindowScript, kMapFrameScript, kHighlightFrameScript}) AddFrameScript(b, frame, -h, -h, h, h);
    for (size_t i = 0; i < std::size(kInventoryTextRows); ++i) {
        const float top = kInventoryRowTops[i], w = kInventoryRowWidth * 0.5f;
        AddFrameScript(b, kInventoryTextRows[i], -w, top - kInventoryRowHeight, w, top);
    }
    // The inventory: pages at keys 0-6 and page 0 again at key 7; over the whole script
    // the map window (channel 0), the map frame (channel 1), the page name text and the
    // mission rows' texts and models (channel 4), the texts in their rows (channels 5-8);
    // each page's model (channel 2) and page-name model (channel 3) at its key's frame.
    constexpr int keys = 8;
    const int16_t end = int16_t(kKeyFrames * (keys + 1));
    ScriptSpec inventory;
    inventory.channelStates = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    inventory.curves = {{0, {}}, {0, {}}, {0, {}}, {0, {}}, {0, {}}, {0, {}}, {0, {}}, {0, {}}, {0, {}}};
    inventory.events.push_back(
        ScriptSpec::HudBinding(4, 0, uint16_t(end + 1), 0, kMapWindowBinding, -1, kMapWindowScript));
    inventory.events.push_back(
        ScriptSpec::HudBinding(4, 0, uint16_t(end + 1), 1, kMapFrameBinding, -1, kMapFrameScript));
    for (size_t i = 0; i < std::size(kInventoryTexts); ++i) {
        const uint32_t anchor = kInventoryTextAnchor + uint32_t(i);
        inventory.events.push_back(
            ScriptSpec::HudBinding(4, 0, uint16_t(end + 1), uint8_t(5 + i), anchor, -1, kInventoryTextRows[i]));
        ScriptSpec::HudTextSettings text;
        text.textId = kInventoryTexts[i];
        text.posAnchor = int32_t(anchor);
        text.flags = kCentredText;
        inventory.events.push_back(ScriptSpec::HudTextEvent(0, uint16_t(end + 1), text));
    }
    for (uint32_t row : {0x150000b0u, 0x150000b1u, 0x150000b2u})
        inventory.events.push_back(ScriptSpec::HudBinding(3, 0, uint16_t(end + 1), 4, row, -1, kMapFrameScript));
    const uint32_t pageModels[7] = {0x15000002, 0x15000006, 0x15000004, 0x15000005, 0x15000003, 0x15000040, 0x15000041};
    const uint32_t nameModels[7] = {0x1500009d, 0x1500009e, 0x150000a1, 0x1500009f, 0x150000a0, 0x150000a3, 0x150000a2};
    for (int k = 0; k < keys; ++k) {
        const int16_t at = int16_t(kKeyFrames * (k + 1));
        inventory.events.push_back(ScriptSpec::HudKey(at));
        if (k < 7) {
            inventory.events.push_back(ScriptSpec::HudBinding(3, at, 1, 2, pageModels[k], -1, kMapFrameScript));
            inventory.events.push_back(ScriptSpec::HudBinding(3, at, 1, 3, nameModels[k], -1, kMapFrameScript));
        }
    }
    inventory.events.push_back(ScriptSpec::Short(18, end));
    b.AddScript(0x0400000b, inventory);
    AddHudScripts(b, {{0x04000271, 1}});
    GeoFileBuilder::Texture texture;
    texture.images = {std::vector<uint8_t>(texture.ImageBytes(), kHudTexel)};
    b.AddTexture(kMapFrameTexture, texture);
}

void GameDataSet::AddHudMissionPictures(GeoFileBuilder& b)
{
    const int part = b.AddPart(kMissionPictureSubFile);
    b.AddEntityEntry(kMissionPictureEntity, b.AddEntity(part));
}

std::vector<uint8_t> GameDataSet::MapFile()
{
    GeoFileBuilder b(kMapFile);
    AddMapFileContents(b);
    return Bytes(b);
}

void GameDataSet::AddMapFileContents(GeoFileBuilder& b)
{
    const float min[3] = {-kMapEntitySize * 0.5f, 0.0f, -kMapEntitySize * 0.5f};
    const float max[3] = {kMapEntitySize * 0.5f, 0.0f, kMapEntitySize * 0.5f};
    b.AddEntityEntry(kMapEntity, b.AddEntity(0, 0x601, 148, 1.0f, min, max));
    for (HashCode code : kMapIconTextures) {
        GeoFileBuilder::Texture texture;
        texture.images = {std::vector<uint8_t>(texture.ImageBytes(), kHudTexel)};
        b.AddTexture(code, texture);
    }
    const int part = b.AddPart(kMapSubFile);
    b.AddEntityEntry(0x02000199, b.AddEntity(part));
}

void GameDataSet::AddHudOverlays(GeoFileBuilder& b)
{
    // The highlight overlay's arrows stay inside its frame binding (channel 0).
    ScriptSpec highlight;
    const int16_t end = int16_t(kKeyFrames * 2);
    highlight.channelStates = {0};
    highlight.curves = {{0, {}}};
    highlight.events = {ScriptSpec::HudBinding(4, 0, uint16_t(end + 1), 0, kHighlightFrameBinding, -1,
                                               kHighlightFrameScript),
                        ScriptSpec::HudKey(kKeyFrames), ScriptSpec::Short(18, end)};
    b.AddScript(0x04000093, highlight);
    AddHudScripts(b, {{0x0400016f, 1}});
    for (HashCode code : {HashCode(0x06000010), HashCode(0x06000013), HashCode(0x06000014), HashCode(0x06000015),
                          HashCode(0x0600001a), HashCode(0x0600001b)}) {
        GeoFileBuilder::Texture texture;
        texture.images = {std::vector<uint8_t>(texture.ImageBytes(), kHudTexel)};
        b.AddTexture(code, texture);
    }
}

std::vector<uint8_t> GameDataSet::HudScriptFile(HashCode code, const std::vector<HudScript>& scripts)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddHudScripts(b, scripts);
    return Bytes(b);
}

void GameDataSet::AddHudScripts(GeoFileBuilder& b, const std::vector<HudScript>& scripts)
{
    // A screen's text (the loading and demo exit screens') at the menus' scale, its lines
    // centred on the screen: laid out in the screen rectangle of binding kScreenTextAnchor,
    // which shows the frame script kScreenTextFrame, the whole of the 4:3 menu space.
    constexpr uint32_t kScreenTextAnchor = 0x15000105, kScreenTextFrame = 0x040003f5;
    bool frame = false;
    for (const HudScript& s : scripts) {
        ScriptSpec spec;
        const int16_t end = int16_t(kKeyFrames * (s.keys + 1));
        if (s.text) {
            spec.channelStates.push_back(0);
            spec.curves.push_back({0, {}});
            spec.events.push_back(ScriptSpec::HudBinding(4, 0, uint16_t(end + 1), 0, kScreenTextAnchor, -1, kScreenTextFrame));
            ScriptSpec::HudTextSettings text;
            text.textId = s.text;
            text.posAnchor = int32_t(kScreenTextAnchor);
            text.flags = 0x1000 | 0x8000;  // lines centred across and the block down the rectangle
            text.scale = 2.0f;
            spec.events.push_back(ScriptSpec::HudTextEvent(0, uint16_t(end + 1), text));
            frame = true;
        }
        for (int k = 0; k < s.keys; ++k) spec.events.push_back(ScriptSpec::HudKey(int16_t(kKeyFrames * (k + 1))));
        spec.events.push_back(ScriptSpec::Short(18, end));
        b.AddScript(s.entity, spec);
    }
    if (frame) AddFrameScript(b, kScreenTextFrame, -34.92f, -26.19f, 34.92f, 26.19f);
}

void GameDataSet::AddMessageScreenScripts(GeoFileBuilder& b)
{
    ScriptSpec options;
    for (int i = 0; i < 4; ++i)
        options.events.push_back(ScriptSpec::MenuKey(int16_t(kKeyFrames * (i + 1)), 0x4600001au + uint32_t(i)));
    options.events.push_back(ScriptSpec::Short(18, int16_t(kKeyFrames * 5)));
    b.AddScript(kMessageScripts[0], options);
    AddHudScripts(b, {{kMessageScripts[1], 1}});
}

std::vector<uint8_t> GameDataSet::MessageScreenFile()
{
    GeoFileBuilder b(kMessageScreenFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddMessageScreenScripts(b);
    return Bytes(b);
}

// ---- The front end ----------------------------------------------------------------

std::vector<GameDataSet::MenuScript> GameDataSet::FrontEndMenus()
{
    const MenuScript title = {0x04000035, "TOVREL DEMO", {{0x4600001e, "PRESS RETURN"}}};
    MenuScript titleAfterLogos = title;
    titleAfterLogos.entity = 0x040002ad;
    MenuScript options = {0x040002ec, "OPTIONS", {}};
    const char* const optionLabels[] = {"CONTROLS",  "VIDEO MODE", "COLOUR DEPTH", "EFFECTS",  "SHADOWS",
                                        "PARTICLES", "SUBTITLES",  "MUSIC VOLUME", "SOUND VOLUME", "SOUND MODE",
                                        "INVERT X",  "INVERT Y",   "AIM INVERT X", "AIM INVERT Y"};
    for (uint32_t i = 0; i < 14; ++i) {
        static constexpr uint32_t kRowEvents[14] = {0x46000022, 0x46000023, 0x46000024, 0x46000025, 0x46000026,
                                                    0x46000027, 0x46000028, 0x46000029, 0x4600002a, 0x46000039,
                                                    0x4600003a, 0x4600003b, 0x46000050, 0x46000061};
        options.items.push_back({kRowEvents[i], optionLabels[i]});
    }
    MenuScript controls = {0x040002ca, "CONTROLS", {{0x46000047, "DEVICE"}}};
    const char* const controlLabels[] = {"RANGED",   "PUNCH",      "JUMP",      "MULTI USE",  "FORWARD",  "BACKWARD",
                                         "LEFT",     "RIGHT",      "AIM",       "SLIDE",      "INVENTORY", "CAMERA UP",
                                         "CAMERA DOWN", "CAMERA LEFT", "CAMERA RIGHT", "CAMERA ALIGN"};
    for (uint32_t row = 0; row < 16; ++row)
        controls.items.push_back({row < 10 ? 0x4600003d + row : 0x46000051 + (row - 10), controlLabels[row]});
    controls.items.push_back({0x4600005e, "CONFIGURE ALL"});
    return {
        // The boot wait plays at a fifth of the speed: its keys lie a frame apart.
        {0x04000017, "", {{0x4600004f, "PLEASE WAIT"}, {0x46000014, "PELLMOR"}, {0x46000036, "CORVINE"}}, 1, 1},
        {0x040002a2, "", {{0x4600004b, "ATTRACT"}}},
        title,
        titleAfterLogos,
        {0x04000346,
         "MAIN MENU",
         {{0x46000001, "NEW GAME"},
          {0x46000002, "LOAD GAME"},
          {0x46000003, "OPTIONS"},
          {0x46000004, "BONUS FEATURES"},
          {0x46000005, "QUIT"}}},
        options,
        controls,
        {0x040002f8, "QUIT?", {{0x4600000f, "NO"}, {0x4600000e, "YES"}}},
        {0x04000011,
         "LOAD GAME",
         {{0x4600000d, "READING..."}, {0x46000009, "SLOT A"}, {0x4600000a, "SLOT B"}, {0x4600000b, "SLOT C"}},
         10,
         10,
         // The slots' pictures (slots A, B, C) and what each slot holds (text 0x4900003e,
         // which takes its string afresh as it enters), from the slots' part of the
         // timeline on: they are shown once the slots have been read.
         {0x150000c9, 0x150000cb, 0x150000ca},
         {0x4900003e},
         25},
        // The new game's slots, as the load screen's.
        {0x04000010,
         "NEW GAME",
         {{0x4600000c, "CHECKING..."}, {0x46000006, "SLOT A"}, {0x46000007, "SLOT B"}, {0x46000008, "SLOT C"}},
         10,
         10,
         {0x150000c9, 0x150000cb, 0x150000ca},
         {0x4900003e},
         25},
        // The level select: one item per level table row in the row's order; the data
        // set holds the first row's level alone.
        {0x04000098, "SELECT LEVEL", {{kLevelSelectItem, "VILLAGE"}}},
        // The bonus features: the read of the saves, then the credits (row 21, always open).
        {0x040000cf, "BONUS FEATURES", {{0x46000034, "READING..."}, {0x46000035, "CREDITS", 21.0f}}},
        // The credits scroll their pages through text 0x49000064, laid out below the menu.
        {0x04000286, "CREDITS", {{0x46000048, "BACK"}}, 10, 10, {}, {0x49000064}},
        // Continue from the title: the read of the slots, then the continue item.
        {0x040002a8, "CONTINUE", {{0x4600004d, "READING..."}, {0x4600004c, "CONTINUE"}}},
    };
}

namespace {

// The slot screens' device check and slot read: the front end removes the item once it
// has run, so only its own text lists it.
bool IsRemovedOnceRun(uint32_t event) { return event == 0x4600000c || event == 0x4600000d || event == 0x46000034; }

// The option and control screens: tables of rows, each row's value right of its label.
bool IsValueTable(uint32_t entity)
{
    return entity == 0x040002ec || entity == 0x040002ed || entity == 0x040002ca || entity == 0x04000280;
}

// The text of a menu script's item: the title, a blank line, then the items, the selected
// one marked. A blank line is a single space, so that it takes a line's height; the items
// of a plain menu stand a blank line apart, the rows of a table follow each other.
std::u16string MenuItemText(const GameDataSet::MenuScript& m, size_t selected)
{
    std::string text = std::string(m.title) + "\n \n";
    const char* const between = IsValueTable(m.entity) ? "\n" : "\n \n";
    bool first = true;
    for (size_t i = 0; i < m.items.size(); ++i) {
        if (i != selected && IsRemovedOnceRun(m.items[i].event)) continue;
        if (!first) text += between;
        first = false;
        text += std::string(i == selected ? "> " : "  ") + m.items[i].label;
    }
    return std::u16string(text.begin(), text.end());
}

// Every menu's item text lays out in the screen rectangle of object binding
// kMenuBlockAnchor, which shows the frame script kMenuBlockFrame: a block centred across
// the screen whose top lies a margin below the screen's top edge. In the menu's space y
// runs up from the screen's centre and a unit is about a 70th of the screen's width; the
// space's top edge lies 750 x tan(2 degrees) units above the centre and a 4:3 screen is
// twice that high. A plain menu's lines are centred in the block; a table's (the option
// and control screens) start at its left edge, so that the values stand in one column.
constexpr float kMenuScreenTop = 26.19f, kMenuMargin = 3.0f, kMenuBlockHalfWidth = 30.0f;
constexpr float kMenuTop = kMenuScreenTop - kMenuMargin;
constexpr uint32_t kMenuBlockAnchor = 0x15000103, kMenuBlockFrame = 0x040003f3;
constexpr uint32_t kCentreLines = 0x1000;

// A menu's further texts (the pause screen's mission panel, the load screen's slots) lay
// out in rows in the screen's lower half, below its item list: text i from the top of
// row i down to the block's bottom, in the screen rectangle of object binding
// kMenuTextAnchor + i, which shows the row's frame script kMenuTextRows[i]; their lines
// are centred.
constexpr uint32_t kMenuTextAnchor = 0x15000100;
constexpr uint32_t kMenuTextRows[3] = {0x040003f0, 0x040003f1, 0x040003f2};
constexpr float kMenuTextRowTop = -1.0f, kMenuTextRowHeight = 3.5f;
// The credits scroll their pages through the region below the credits menu's lines, the
// text's clip rectangle (binding kCreditsAnchor showing the frame script kCreditsFrame).
// The text lays out just below the region (binding kCreditsEntryAnchor showing
// kCreditsEntryFrame, from the region's bottom to the screen's), so that the first page
// enters the region from below as each later page does.
constexpr uint32_t kCreditsScript = 0x04000286, kCreditsAnchor = 0x15000104, kCreditsFrame = 0x040003f4;
constexpr uint32_t kCreditsEntryAnchor = 0x15000107, kCreditsEntryFrame = 0x040003f6;
constexpr float kCreditsTop = 14.0f;
// Text flag: the lines draw only inside the clip anchor's rectangle.
constexpr uint32_t kClipsToAnchor = 0x20;
// A menu's backdrop (the pause screen's, over the level it stops): a dark panel behind
// the menu's block and a margin round it, so that the white texts read over any scene.
// Object binding kBackdropBinding shows it, still at the space's origin.
constexpr uint32_t kBackdropBinding = 0x15000106;
constexpr GameDataSet::Body kMenuBackdrop = {0x02000335, 0x06000335, {0x10, 0x14, 0x24},
                                            {2.0f * (kMenuBlockHalfWidth + 1.0f), 2.0f * kMenuScreenTop - 1.0f, 0.1f}, 0.0f};

// The option and control screens show each row's value on the row's line of the item
// text, in a column right of the labels. The item text lays out from the block's top at
// scale 2 in the table font: its title on line 0, a blank line, and item i on line i + 2.
// At a width of 640 the title's line (no space in it) is 16 pixels high, kMenuLine, and
// every later line 20, kTableLine: the table font's space is two texels taller than its
// glyphs, so the rows' 14-pixel letters stand 6 pixels apart. Both grow with the
// display's width, as the menu space does. Object binding kMenuLineAnchor + k (or the
// row's own binding) shows the frame script kMenuLineRows + k, whose bounds are line k's
// value column.
constexpr float kMenuLine = 1.746f, kTableLine = kMenuLine * float(GameDataSet::kTableSpaceHeight - 3) /
                                                               float(GameDataSet::kGlyphHeight - 3);
constexpr float kValueColumnLeft = -2.0f, kValueColumnRight = kMenuBlockHalfWidth;
constexpr float kMenuBlockBottom = -kMenuScreenTop + kMenuMargin * 0.5f;
constexpr uint32_t kMenuLineRows = 0x04000400;
constexpr int kMenuLines = 21, kFirstItemLine = 2;
// A slider (one for each volume row): its track and, at frame 10 + volume (frames 10 to
// 110, the slider's key), its knob, both texts laid out in the rectangles of the
// slider's bindings. Its script places them in the menu's space, on the row's line.
constexpr float kSliderLength = 20.0f;
constexpr int32_t kSliderTrackText = 0x45000790, kSliderKnobText = 0x45000791;
constexpr uint32_t kSliderTrackBinding = 0x15000120, kSliderKnobBinding = 0x15000121;
constexpr uint32_t kSliderKnobFrame = 0x04000420, kSliderTrackFrames = 0x04000421;
// The sound volume row's slider (the music row's is GameDataSet::kFrontEndSlider).
constexpr uint32_t kSoundSliderScript = 0x04000022;
// The check box models the on/off rows show.
constexpr HashCode kCheckModels[2] = {0x020000e2, 0x020000e3};

// The rows' bindings and value texts are the menu screen's (XMenuScreen): option row r
// is item r, on line r + 2; control row r is item r + 1, on line r + 3, below the device
// row. An option row's value text lies in the screen rectangle of binding
// kMenuValueAnchor + r, the row binding being its check box model.
constexpr uint32_t kMenuValueAnchor = 0x15000130;
constexpr int kOptionRows = XMenuScreen::kOptionRows, kControlRows = kControlBindingRows, kMusicRow = XMenuScreen::kMusicRow,
              kSoundRow = XMenuScreen::kSoundRow;

float MenuLineTop(int line) { return line == 0 ? kMenuTop : kMenuTop - kMenuLine - kTableLine * float(line - 1); }
float MenuLineHeight(int line) { return line == 0 ? kMenuLine : kTableLine; }

// A new channel of a script, for one binding.
uint8_t AddChannel(ScriptSpec& spec)
{
    spec.channelStates.push_back(0);
    spec.curves.push_back({0, {}});
    return uint8_t(spec.channelStates.size() - 1);
}

// Text flags: the rectangle is taken again whenever the script's frame is set (the
// binding moves); the lines are centred vertically in the rectangle.
constexpr uint32_t kFollowsAnchor = 0x10, kCentredVertically = 0x8000;

// A text at `scale` laid out in the screen rectangle of a binding, over `length` frames
// from frame 0, with the text flags `flags`.
void AddAnchoredText(ScriptSpec& spec, int32_t textId, uint32_t anchor, uint16_t length, float scale = 2.0f,
                     uint32_t flags = 0)
{
    ScriptSpec::HudTextSettings text;
    text.textId = textId;
    text.posAnchor = int32_t(anchor);
    text.flags = flags;
    text.scale = scale;
    spec.events.push_back(ScriptSpec::HudTextEvent(0, length, text));
}

// The value column of an option or control screen over `length` frames: every row's
// value text on its line; on an option screen the rows' check box models and the volume
// rows' sliders, on a control screen the device row's name.
void AddMenuValueRows(ScriptSpec& spec, bool options, uint16_t length)
{
    const auto line = [&](uint32_t binding, int lineIndex) {
        spec.events.push_back(
            ScriptSpec::HudBinding(4, 0, length, AddChannel(spec), binding, -1, kMenuLineRows + uint32_t(lineIndex)));
    };
    if (options) {
        for (int row = 0; row < kOptionRows; ++row) {
            if (row == kMusicRow || row == kSoundRow) {
                const uint32_t slider = row == kMusicRow ? GameDataSet::kFrontEndSlider : kSoundSliderScript;
                spec.events.push_back(
                    ScriptSpec::HudBinding(4, 0, length, AddChannel(spec), uint32_t(XMenuScreen::kRowBindings[row]), -1, slider));
                continue;
            }
            spec.events.push_back(
                ScriptSpec::HudBinding(3, 0, length, AddChannel(spec), uint32_t(XMenuScreen::kRowBindings[row]), -1, 0x02000001));
            line(kMenuValueAnchor + uint32_t(row), kFirstItemLine + row);
            AddAnchoredText(spec, XMenuScreen::kValueTexts[row], kMenuValueAnchor + uint32_t(row), length);
        }
        return;
    }
    line(uint32_t(XMenuScreen::kDeviceBinding), kFirstItemLine);
    AddAnchoredText(spec, XMenuScreen::kDeviceNameText, uint32_t(XMenuScreen::kDeviceBinding), length);
    // The keys at the labels' scale (a key's name stands in key frames), centred on their
    // lines.
    for (int row = 0; row < kControlRows; ++row) {
        line(uint32_t(XMenuScreen::kRowBindings[row]), kFirstItemLine + 1 + row);
        AddAnchoredText(spec, XMenuScreen::kValueTexts[row], uint32_t(XMenuScreen::kRowBindings[row]), length, 2.0f,
                        kCentredVertically);
    }
}

// The line frames, the two sliders' scripts and the check box models.
void AddMenuValueScripts(GeoFileBuilder& b)
{
    for (int k = 0; k < kMenuLines; ++k) {
        const float top = MenuLineTop(k);
        AddFrameScript(b, kMenuLineRows + uint32_t(k), kValueColumnLeft, top - MenuLineHeight(k), kValueColumnRight, top);
    }
    AddFrameScript(b, kSliderKnobFrame, 0.0f, -kTableLine, 1.0f, 0.0f);
    for (int row : {kMusicRow, kSoundRow}) {
        const float top = MenuLineTop(kFirstItemLine + row), x = kValueColumnLeft;
        const uint32_t trackFrame = kSliderTrackFrames + uint32_t(row - kMusicRow);
        AddFrameScript(b, trackFrame, x, top - kTableLine, x + kSliderLength + 1.0f, top);
        // The knob's binding (channel 0) moves along the track by curve 1 as the slider's
        // frame goes from 10 to 110; the track's binding stands still.
        ScriptSpec slider;
        slider.channelStates = {1, 0};
        slider.curves = {{0, {}}, {0, {{KW_CURVE_POSITION, 0, {10, x, top, 0, 110, x + kSliderLength, top, 0}, {}}}}};
        slider.events = {ScriptSpec::Resource(4, 0, 121, 1, 0, -1, kSliderKnobFrame, 255, kSliderKnobBinding),
                         ScriptSpec::HudBinding(4, 0, 121, 1, kSliderTrackBinding, -1, trackFrame),
                         ScriptSpec::HudKey(10), ScriptSpec::HudKeyEnd(110)};
        AddAnchoredText(slider, kSliderTrackText, kSliderTrackBinding, 121);
        AddAnchoredText(slider, kSliderKnobText, kSliderKnobBinding, 121, 2.0f, kFollowsAnchor);
        slider.events.push_back(ScriptSpec::Short(18, 120));
        b.AddScript(row == kMusicRow ? GameDataSet::kFrontEndSlider : kSoundSliderScript, slider);
    }
    for (HashCode model : kCheckModels) b.AddEntityEntry(model, b.AddEntity(0));
}

}  // namespace

std::vector<GameDataSet::Text> GameDataSet::FrontEndTexts()
{
    std::vector<Text> texts;
    int32_t id = kFrontEndTextBase;
    for (const MenuScript& m : FrontEndMenus())
        for (size_t i = 0; i < m.items.size(); ++i) texts.push_back({id++, MenuItemText(m, i)});
    texts.push_back({0x49000060, u"PRESS A BUTTON FOR (ACTION)"});
    texts.push_back({0x49000061, u"PRESS A KEY FOR (ACTION)"});
    // The save slots' descriptions: an empty slot, a damaged one, the scrap label.
    texts.push_back({0x4900001c, u"EMPTY"});
    texts.push_back({0x49000041, u"DAMAGED"});
    texts.push_back({0x49000070, u"SCRAP:"});
    // What the three slots hold, a blank line apart.
    texts.push_back({0x4900003e, u"(mcSAVEDESCSHORT1)\n \n(mcSAVEDESCSHORT2)\n \n(mcSAVEDESCSHORT3)"});
    // The title of the level a new game enters (level table row 0), which the slots and
    // the level select show for it.
    texts.push_back({0x450002d8, u"VILLAGE"});
    // The option screens' values (on/off, the sound modes, the particle detail, the
    // keyboard's and the space key's names) and the sliders' track and knob.
    for (const Text& t : std::initializer_list<Text>{{0x49000003, u"ON"},
                                                     {0x49000004, u"OFF"},
                                                     {0x49000005, u"MONO"},
                                                     {0x49000006, u"STEREO"},
                                                     {0x49000007, u"SURROUND"},
                                                     {0x490000bd, u"LOW"},
                                                     {0x490000be, u"MEDIUM"},
                                                     {0x490000bf, u"HIGH"},
                                                     {0x49000062, u"KEYBOARD"},
                                                     {0x49000065, u"SPACE"},
                                                     {kSliderTrackText, u"------------"},
                                                     {kSliderKnobText, u"O"}})
        texts.push_back(t);
    // The credits' sixteen pages.
    for (int page = 0; page < kCreditPages; ++page) {
        const std::string text = "CREDITS " + std::to_string(page + 1) + " OF " + std::to_string(kCreditPages);
        texts.push_back({kCreditPageTexts[page], std::u16string(text.begin(), text.end())});
    }
    return texts;
}

void GameDataSet::AddMenuScript(GeoFileBuilder& b, const MenuScript& m, int32_t& textId)
{
    ScriptSpec spec;
    const bool options = m.entity == 0x040002ec || m.entity == 0x040002ed;
    const bool controls = m.entity == 0x040002ca || m.entity == 0x04000280;
    const int16_t step = m.spacing;
    const auto keyFrame = [&](size_t i) { return int16_t(m.entryFrame + step * int16_t(i + 1)); };
    const int16_t exitFrame = keyFrame(m.items.size());
    const int16_t end = int16_t(exitFrame + step);
    if (options || controls) AddMenuValueRows(spec, options, uint16_t(end + 1));
    if (m.backdrop)
        spec.events.push_back(ScriptSpec::HudBinding(3, 0, uint16_t(end + 1), AddChannel(spec), kBackdropBinding, -1,
                                                     kMenuBackdrop.mesh));
    for (uint32_t model : m.models) {
        const auto channel = uint8_t(spec.channelStates.size());
        spec.channelStates.push_back(0);
        spec.curves.push_back({0, {}});
        spec.events.push_back(ScriptSpec::HudBinding(3, m.modelsFrom, uint16_t(end + 1 - m.modelsFrom), channel, model,
                                                     -1, 0x02000001));
    }
    // The item text's block, the extra texts' rows (the credits: their region).
    const auto anchor = [&](uint32_t binding, uint32_t frame) {
        spec.events.push_back(ScriptSpec::HudBinding(4, 0, uint16_t(end + 1), AddChannel(spec), binding, -1, frame));
    };
    anchor(kMenuBlockAnchor, kMenuBlockFrame);
    const bool credits = m.entity == kCreditsScript;
    for (size_t i = 0; i < m.texts.size(); ++i) {
        ScriptSpec::HudTextSettings text;
        text.textId = int32_t(m.texts[i]);
        text.scale = 2.0f;
        text.flags = kCentreLines;
        if (credits) {
            text.flags |= kClipsToAnchor;
            anchor(kCreditsAnchor, kCreditsFrame);
            anchor(kCreditsEntryAnchor, kCreditsEntryFrame);
            text.posAnchor = int32_t(kCreditsEntryAnchor);
            text.clipAnchor = int32_t(kCreditsAnchor);
        } else if (i < std::size(kMenuTextRows)) {
            anchor(kMenuTextAnchor + uint32_t(i), kMenuTextRows[i]);
            text.posAnchor = int32_t(kMenuTextAnchor + uint32_t(i));
        }
        spec.events.push_back(ScriptSpec::HudTextEvent(m.modelsFrom, uint16_t(end + 1 - m.modelsFrom), text));
    }
    spec.events.push_back(ScriptSpec::HudKey(m.entryFrame, 0, kFrontEndEntryKey));
    for (size_t i = 0; i < m.items.size(); ++i) {
        const int16_t from = i == 0 ? int16_t(0) : int16_t(keyFrame(i) - step / 2);
        const int16_t to = i + 1 == m.items.size() ? int16_t(end + 1) : int16_t(keyFrame(i) + (step + 1) / 2);
        ScriptSpec::HudTextSettings text;
        text.textId = textId++;
        text.scale = 2.0f;
        text.posAnchor = int32_t(kMenuBlockAnchor);
        if (options || controls) text.font = int32_t(kTableFont);
        else text.flags = kCentreLines;
        spec.events.push_back(ScriptSpec::HudTextEvent(from, uint16_t(to - from), text));
        spec.events.push_back(ScriptSpec::MenuKey(keyFrame(i), m.items[i].event, m.items[i].value));
    }
    spec.events.push_back(ScriptSpec::HudKey(exitFrame, 0, kFrontEndExitKey));
    spec.events.push_back(ScriptSpec::Short(18, end));
    b.AddScript(m.entity, spec);
}

namespace {

// Menu scripts with their item texts numbered from textId on, the volume slider script
// and the capture popup (one key, its prompt over the whole script).
void AddDataSetMenuScreens(GeoFileBuilder& b, const std::vector<GameDataSet::MenuScript>& menus, int32_t textId,
                           const std::vector<uint32_t>& leaveOut = {})
{
    for (const GameDataSet::MenuScript& m : menus) {
        // A menu left out keeps its text ids: the others' texts stay the data set's.
        if (std::find(leaveOut.begin(), leaveOut.end(), m.entity) != leaveOut.end()) textId += int32_t(m.items.size());
        else GameDataSet::AddMenuScript(b, m, textId);
    }
    AddMenuValueScripts(b);
    ScriptSpec popup;
    popup.events = {ScriptSpec::HudKey(10), ScriptSpec::HudText(0, 20, 0x49000061), ScriptSpec::Short(18, 20)};
    b.AddScript(0x04000285, popup);
    const float w = kMenuBlockHalfWidth;
    AddFrameScript(b, kMenuBlockFrame, -w, kMenuBlockBottom, w, kMenuTop);
    for (size_t i = 0; i < std::size(kMenuTextRows); ++i)
        AddFrameScript(b, kMenuTextRows[i], -w, kMenuBlockBottom, w, kMenuTextRowTop - kMenuTextRowHeight * float(i));
    AddFrameScript(b, kCreditsFrame, -w, kMenuBlockBottom, w, kCreditsTop);
    AddFrameScript(b, kCreditsEntryFrame, -w, -kMenuScreenTop, w, kMenuBlockBottom);
    if (std::any_of(menus.begin(), menus.end(), [](const GameDataSet::MenuScript& m) { return m.backdrop; }))
        GameDataSet::AddBody(b, kMenuBackdrop);
}

}  // namespace

void GameDataSet::AddFrontEndScripts(GeoFileBuilder& b, const std::vector<uint32_t>& leaveOut)
{
    AddDataSetMenuScreens(b, FrontEndMenus(), kFrontEndTextBase, leaveOut);
}

std::vector<uint8_t> GameDataSet::FrontEndFile()
{
    GeoFileBuilder b(kFrontEndFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddFrontEndScripts(b);
    return Bytes(b);
}

void GameDataSet::AddCharacterModel(GeoFileBuilder& b, int animPart)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF, 0};
    for (HashCode code : {kCharacterSkin, kCharacterChildSkins[0], kCharacterChildSkins[1], kCharacterLinkedSkin}) {
        const int object = b.AddSkin(0, skin);
        b.AddEntry(kGeoAnimSkins, code, object);
        b.SetSkinEntry(code, {kCharacterSkin});
        if (code == kCharacterSkin) {
            // Optional value 0 (the only one) names the linked skin.
            const int values = b.AddBlob(0, std::vector<uint8_t>(4, 0), 4);
            b.Put32(values, 0, kCharacterLinkedSkin - 0x0D000009u);
            b.Put32(object, 12, 0x1);
            b.PointToUpper24(object, 12, values);
        }
    }
    // Walk: bone 0 moves along x by one a frame; stand: every channel still.
    const float line[6] = {0, 10, 0, 0, 0, 0};
    const struct {
        HashCode code;
        bool moves;
    } anims[2] = {{kCharacterWalk, true}, {kCharacterStandAnim, false}};
    for (const auto& a : anims) {
        GeoFileBuilder::AnimSpec spec = TenFrameAnim(a.code, 2);
        std::vector<KeyChannel> channels = StillChannels();
        if (a.moves) {
            spec.rootAxes = KW_ROOT_TX;
            spec.endTranslation[0] = 10.0f;
            channels[0] = PolynomialChannel(line, 10);
        }
        AddModelAnim(b, animPart, spec, channels, kCharacterSkin);
    }
    b.AddPlayList(0, kCharacterStandList, {{0, 1.0f, {{kCharacterStandAnim}}}});
    // Index 1 of the character-animation table is kCharacterStand (the default list is 0).
    b.AddCommandSet(0, 0x09000002, {{1, {{0x0c000004u, kCharacterStandList}}}});
    b.AddCommandSet(0, kCharacterStand, {});
}

std::vector<GameDataSet::Text> GameDataSet::ScriptTexts()
{
    return {{kLoadingText, kLoadingString}, {kDemoExitText, kDemoExitString}};
}

std::vector<GameDataSet::RecordText> GameDataSet::HudTexts()
{
    return {
        {0x45000239, u"0", {}},        {0x4500004c, u"YES", {}},
        {0x4500004d, u"NO", {}},       {0x45000056, u"0/0", {}},     {0x45000057, u"0/0", {}},
        {0x4500005a, u"00:00:00", {}}, {kHudMessageText, kHudMessageString, {kHudMessageFlags, kChimeSound}},
        {kNpcRemarkTexts[0], u"NICE DAY", {}}, {kNpcRemarkTexts[1], u"MIND THE BOTS", {}},
        {kDataSetMissionName, u"BEAT THE CLOCK (MISSIONSTATUS)", {}}, {kTimeOutText, kTimeOutString, {}},
        // The inventory's page names, by page (the last: a page whose gadget is not held).
        {0x45000028, u"BARE HANDS", {}}, {0x4500002a, u"SCRAP GUN", {}}, {0x4500002c, u"MAGNET", {}},
        {0x4500002b, u"ELECTRO SHOT", {}}, {0x4500002d, u"SCRAMBLER", {}}, {0x4500016e, u"COMMAND GADGET", {}},
        {0x450002a5, u"ELECTRO BOMB", {}}, {0x4500002e, u"LOCKED", {}},
    };
}

std::vector<uint8_t> GameDataSet::TextFile()
{
    GeoFileBuilder b(kTextFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    // One text table per sub-file, at sub-zone index i (codes ascending in list order);
    // each entity's keyed table lists the tables of its sub-files.
    std::vector<uint32_t> mainTables, tables49, tables22;
    uint32_t index = 0;
    for (const TextSubFile& s : kTextSubFiles) {
        std::vector<GeoFileBuilder::TextEntry> entries = {{HashCode(s.label), s.string, true, {}}};
        if (s.subFile == kScriptTextSubFile) {
            for (const Text& t : ScriptTexts()) entries.push_back({HashCode(t.id), t.string, true, {}});
            for (const RecordText& t : HudTexts()) {
                std::vector<uint8_t> record(4 * t.record.size());
                if (!record.empty()) std::memcpy(record.data(), t.record.data(), record.size());
                entries.push_back({HashCode(t.id), t.string, true, record});
            }
        }
        // The menus' texts: the 0x49 ones in the 0x49 sub-file that the application loads
        // where the menu shows (the front end's menu sub-file, a level's level sub-file;
        // the capture prompts in both, as both have a controls screen), the others in the
        // main one.
        const HashCode menu49 = kTextSubFiles[0].subFile, level49 = kTextSubFiles[1].subFile;
        const auto is49 = [](const Text& t) { return (uint32_t(t.id) >> 24) == 0x49; };
        for (const Text& t : FrontEndTexts())
            if (is49(t) ? s.subFile == menu49 || s.subFile == level49 : s.subFile == kScriptTextSubFile)
                entries.push_back({HashCode(t.id), t.string, true, {}});
        for (const Text& t : PauseTexts())
            if (s.subFile == (is49(t) ? level49 : kScriptTextSubFile)) entries.push_back({HashCode(t.id), t.string, true, {}});
        if (s.subFile == kScriptTextSubFile)
            for (const Text& t : ShopTexts()) entries.push_back({HashCode(t.id), t.string, true, {}});
        b.AddTextTable(b.AddPart(s.subFile), 0x23000001 + index, entries);
        (s.entity == kMainTexts ? mainTables : s.entity == kTexts49 ? tables49 : tables22).push_back(index);
        ++index;
    }
    // The random pick pairs {value, key}: the non-player character's remarks.
    std::vector<uint32_t> pairs;
    for (int32_t text : kNpcRemarkTexts) pairs.insert(pairs.end(), {uint32_t(text), uint32_t(kNpcRemarks)});
    GeoFileBuilder::DataItem picks{true, uint32_t(pairs.size() / 2), std::vector<uint8_t>(4 * pairs.size())};
    std::memcpy(picks.bytes.data(), pairs.data(), picks.bytes.size());
    b.AddEntry(kGeoType20, kRemarkEntity, b.AddItemList(0, {picks}));
    b.AddEntry(kGeoType20, kMainTexts, b.AddKeyedTable(0, mainTables));
    b.AddEntry(kGeoType20, kTexts49, b.AddKeyedTable(0, tables49));
    b.AddEntry(kGeoType20, kTexts22, b.AddKeyedTable(0, tables22));
    return Bytes(b);
}

std::vector<GameDataSet::File> GameDataSet::Files(Variant variant)
{
    std::vector<File> files;
    files.push_back({kFrontEndLevel, LevelFile(kFrontEndLevel), kLevelTypeWord});
    if (variant == kDrawHeavy)
        files.push_back({kTestLevel, DrawHeavyLevelFile(), kLevelTypeWord});
    else if (variant != kNoTestLevelFile)
        files.push_back(
            {kTestLevel, LevelFile(kTestLevel, variant != kTestLevelWithoutMap, TestLevelTriggers(variant == kWithCutscene)),
             kLevelTypeWord});
    files.push_back({kFontFile, FontFile(), 0});
    files.push_back({kTextFile, TextFile(), 0});
    files.push_back({kHudFile, HudFile(), 0});
    if (variant != kNoTestLevelFile)
        files.push_back({kFirstLevel, LevelFile(kFirstLevel, variant != kTestLevelWithoutMap, TestLevelTriggers(false, false, true)),
                         kLevelTypeWord});
    files.push_back({kMapFile, MapFile(), 0});
    for (HashCode code : {kPlayerFile, kWatchBotFile}) files.push_back({code, PlayerFile(code), 0});
    files.push_back({kCharacterTableFile, CharacterTableFile(), 0});
    files.push_back({kCharacterFile, variant == kDrawHeavy ? DrawHeavyCharacterFile() : PlayerFile(kCharacterFile), 0});
    files.push_back({kMonsterTurretFile, PlayerFile(kMonsterTurretFile), 0});
    files.push_back({kMonsterTurretPartFile, MonsterTurretPartFile(), 0});
    files.push_back({kMissionFile, MissionFile(), 0});
    files.push_back({kNpcCharacterFile, NpcCharacterFile(), 0});
    files.push_back({kTransporterFile, TransporterFile(), 0});
    files.push_back({kDogbotFile, DogbotFile(), 0});
    files.push_back({kShopFile, ShopFile(), 0});
    files.push_back({kPatternFile, PatternFile(), 0});
    files.push_back({kMessageScreenFile, MessageScreenFile(), 0});
    files.push_back({kFrontEndFile, FrontEndFile(), 0});
    files.push_back({kDefinitionFile, DefinitionFile(), 0});
    files.push_back({kScrapModelFile, ScrapModelFile(), 0});
    if (variant == kWithScreens) {
        files.push_back({kBootScreenFile, HudScriptFile(kBootScreenFile, {{kLanguageScreenScript, 3}}), 0});
        files.push_back(
            {kLoadingScreenFile, HudScriptFile(kLoadingScreenFile, {{kLoadingScreenScript, 5, kLoadingText}}), 0});
    }
    // The demo exit screen holds the ten seconds after a quit to the title.
    files.push_back({kDemoExitScreenFile,
                     HudScriptFile(kDemoExitScreenFile, {{kLanguageScreenScript, 3, kDemoExitText}}), 0});
    for (File& f : SoundFiles()) files.push_back(std::move(f));
    for (File& f : ItemEffectData::Files()) files.push_back(std::move(f));
    files.push_back({kBallLevel, BallLevelFile(), kLevelTypeWord});
    AddBallFiles(files);
    AddFinalBossFiles(files);
    GeoFileBuilder fish(kFishFile);
    AddMonsterParts(fish, {std::begin(kFishParts), std::end(kFishParts)});
    files.push_back({kFishFile, Bytes(fish), 0});
    AddBossFiles(files);
    files.push_back({kWatchBotLevel, WatchBotLevelFile(), kLevelTypeWord});
    return files;
}

std::filesystem::path GameDataSet::Write(const std::filesystem::path& folder, Variant variant)
{
    PackedIndexBuilder index;
    for (const File& f : Files(variant)) {
        char name[32];
        std::snprintf(name, sizeof name, "F%08X.%s", f.code, HashCodeType(f.code) == KW_HASH_STREAM ? "SND" : "GEO");
        index.AddFile(name, f.code, 0, f.bytes).TypeWord(f.typeWord);
    }
    const std::filesystem::path data = folder / "DATA";
    std::filesystem::create_directories(data);
    index.WriteTo(data, "Filelist.bin");
    return data;
}

// ---- Camera and hint triggers ----

void GameDataSet::AddCameraTriggers(TriggerTableBuilder& t)
{
    // Class-table rows: 1 camera (type 1), 20 camera marker (type 2), 61 alert icon (type 89).
    // Fully active in every band, as the scrap pickups (a level without a camera item
    // measures the bands from the origin).
    constexpr uint32_t kLive = 0x4 | 0x100;
    const float* p = kPlayerStartAt;
    const float* m = kCameraMarkerAt;
    t.Add(TriggerSpec()
              .Row(1)
              .State(kLive)
              .At(p[0], p[1], p[2])
              .Param(0, 1)
              .Param(1, 0x0B000000)
              .Param(2, 0)
              .Param(3, 0)
              .Param(4, 50)
              .Param(5, 70)
              .Target(0, kCameraStartMarker));
    t.Add(TriggerSpec().Row(20).State(kLive).At(m[0], m[1], m[2]).Param(0, 0).Param(1, 0).Param(2, 0));
    t.Add(TriggerSpec().Row(61).State(kLive).At(p[0], p[1], p[2]).Param(0, 1).Param(1, 20).Param(2, 20).Param(3, 1));
}

// ---- Magnets and gameplay triggers ----

void GameDataSet::AddMagnetModels(GeoFileBuilder& b)
{
    // The scripted model's channels without its camera and labels, for a whole minute.
    ScriptSpec s;
    s.frameRate = 30.0f;
    s.channelStates = {2, 1, 1};
    s.curves = {{0, {{KW_CURVE_CAMERA1, 0, {0, 2, 10, 4}, {}}}},
                {0, {{KW_CURVE_SCALE, 0, {0, kModelShapeRadius, kModelShapeRadius, kModelShapeRadius}, {}}}}};
    s.events = {ScriptSpec::Collision(0, kMagneticBoxEnd, 1, 2, 0x10000004, 3, 0, kModelShapeRadius, 0),
                ScriptSpec::Short(18, kMagneticBoxEnd)};
    AddBody(b, kMagneticBoxBody);
    AddScriptBody(s, kMagneticBoxBody, kMagneticBoxEnd);
    b.AddScript(kMagneticBoxModel, s);
}

void GameDataSet::AddMagnetTriggers(TriggerTableBuilder& t)
{
    // Class-table rows: 45 magnetic box, 92 map highlight, 42 inventory check.
    constexpr uint32_t kLive = 0x4;
    t.Add(TriggerSpec()
              .Row(45)
              .State(kLive)
              .At(kMagneticBoxAt[0], kFloorHeight + kMagneticBoxDrop, kMagneticBoxAt[2])
              .Entity(int32_t(kMagneticBoxModel))
              .Param(0, 0x1));
    t.Add(TriggerSpec().Row(92).State(kLive).At(kMapHighlightAt[0], kMapHighlightAt[1], kMapHighlightAt[2]).Param(0, 1));
    t.Add(TriggerSpec()
              .Row(42)
              .State(kLive)
              .At(kInventoryCheckAt[0], kInventoryCheckAt[1], kInventoryCheckAt[2])
              .Param(0, 30)
              .Param(1, kScrap)
              .Param(2, 10));
}

// ---- Path objects ----

void GameDataSet::AddPlatformTrigger(TriggerTableBuilder& t)
{
    // Class-table row 8: the platform (type 28). Word 0 on, 2 the path, 5 the target
    // speed x 10 (a float), 7 no options.
    constexpr uint32_t kLive = 0x4;
    const float* from = kPlatformPathFrom;
    t.Add(TriggerSpec()
              .Row(8)
              .State(kLive)
              .At(from[0], from[1], from[2])
              .Entity(int32_t(kPlatformModel))
              .Param(0, 1)
              .Param(2, kPlatformPath)
              .Param(5, std::bit_cast<uint32_t>(kPlatformSpeed * 10.0f)));
}

// ---- Ball track ----

void GameDataSet::AddBallTrackTriggers(TriggerTableBuilder& t)
{
    // Class-table rows: 2 distance (type 57), 40 ball track (type 83).
    constexpr uint32_t kLive = 0x4;
    const float* p = kPlayerStartAt;
    t.Add(TriggerSpec().Row(2).State(kLive).At(p[0], p[1], p[2]).Param(0, 30).Param(3, 0x1).Target(0, kBallTrack));
    t.Add(TriggerSpec().Row(40).State(kLive).At(p[0], p[1], p[2]).Param(0, 0).Param(1, 0).Param(2, 0));
}

void GameDataSet::AddBallTrackData(GeoFileBuilder& b)
{
    AddBody(b, kTrackBallBody);
    b.AddEntry(kGeoType20, 0x1400000B,
               b.AddItemList(0, {TrackSpawnItem({{kTrackBallEntity, uint16_t(kTrackBalls), 0}}),
                                 TrackLaneItem({{kLoopPath, kTrackSpeed, kTrackSpacing, kTrackSpacing}})}));
}

void GameDataSet::AddCameraWall(MeshSpec& floor)
{
    // Along +z, so it faces +x, toward the player's start.
    AddWall(floor, {kCameraWallX, kCameraWallZ[0]}, {kCameraWallX, kCameraWallZ[1]}, kCameraWallHeight, 0);
}

void GameDataSet::AddCameraZoneSettings(MapSpec& map)
{
    MapSpec::Zone& zone = map.zones[1];
    zone.hasInfo = true;
    zone.info.cameraModifiers = kCameraZoneModifiers;
    zone.info.cameraDistancePercent = kCameraZoneDistancePercent;
}

// ---- Weapons ----

const std::vector<HashCode>& GameDataSet::BaseWeaponModels()
{
    // Row 0 (the bare hand), row 3 (the scrap gun) and row 6 (the hook gadget).
    static const std::vector<HashCode> models = {0x04000065, 0x0400005C, 0x0400005D, 0x0400005E, 0x0400005F,
                                                 0x04000220, 0x040000b7, 0x040000b9, 0x040000b8};
    return models;
}

void GameDataSet::AddPlayerWeaponModels(GeoFileBuilder& b, const std::vector<HashCode>& models)
{
    for (HashCode model : models) b.AddScript(model, StillScript());
}

std::vector<uint8_t> GameDataSet::ArmedPlayerFile()
{
    GeoFileBuilder b(kPlayerFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddPlayerModel(b, 0);
    // Every other row's models (row 5's entity is the control stick's second model).
    AddPlayerWeaponModels(b, {0x04000037, 0x04000034, 0x04000038, 0x040001e7, 0x0400021e, 0x0400003f, 0x04000040,
                              0x04000041, 0x040001e6, 0x0400021f, 0x0400006e, 0x0400009d, 0x040001e9, 0x04000222,
                              0x0400009b, 0x040001e8, 0x04000221, 0x0400009c, 0x040001ea, 0x04000223, 0x040002f1});
    b.AddEntityEntry(0x02000010, b.AddEntity(0));
    return Bytes(b);
}

void GameDataSet::AddHeatHazeRoom(MapSpec& map)
{
    MapSpec::Zone& zone = map.zones[1];
    zone.hasInfo = true;
    zone.info.flags32 |= kHeatHazeRoomFlag;
}

// ---- Pause and controller screens ----------------------------------------------------

std::vector<GameDataSet::MenuScript> GameDataSet::PauseMenus()
{
    std::vector<MenuScript> menus = FrontEndMenus();
    MenuScript options, controls;
    for (const MenuScript& m : menus) {
        if (m.entity == 0x040002ec) options = m;
        if (m.entity == 0x040002ca) controls = m;
    }
    options.entity = 0x040002ed;
    controls.entity = 0x04000280;
    MenuScript main = {0x0400027c, "PAUSED", {{0x46000010, "RESUME"}, {0x46000003, "OPTIONS"}, {0x46000005, "QUIT"}}};
    main.models = {0x1500004c, 0x15000078, 0x1500009b, 0x1500009c};
    for (uint32_t i = 0; i < 16; ++i) main.models.push_back(0x1500008b + i);
    main.texts = {0x45000056, 0x45000057, 0x4500017f};
    MenuScript quit = {0x040002ab, "QUIT TO TITLE?", {{0x4600000f, "NO"}, {0x4600000e, "YES"}}};
    quit.models = {0x150000cc};
    MenuScript quitGame = quit;
    quitGame.entity = 0x040002ac;
    quitGame.title = "QUIT GAME?";
    std::vector<MenuScript> pause = {main, options, controls, quit, quitGame};
    // Each stands over the stopped level.
    for (MenuScript& m : pause) m.backdrop = true;
    return pause;
}

std::vector<GameDataSet::Text> GameDataSet::PauseTexts()
{
    std::vector<Text> texts;
    int32_t id = kPauseTextBase;
    for (const MenuScript& m : PauseMenus())
        for (size_t i = 0; i < m.items.size(); ++i) texts.push_back({id++, MenuItemText(m, i)});
    texts.push_back({kPadScreenText, kPadScreenString});
    texts.push_back({0x45000170, u"UPGRADES (MISSIONSTATUS)"});
    texts.push_back({0x45000135, u"COLLECTIBLES (MISSIONSTATUS)"});
    return texts;
}

void GameDataSet::AddPauseScreens(GeoFileBuilder& b)
{
    AddDataSetMenuScreens(b, PauseMenus(), kPauseTextBase);
    // The controller screen: one key, its message over the whole script (a text id that
    // the controller screen maps to kPadScreenText).
    ScriptSpec pad;
    pad.events = {ScriptSpec::HudKey(10), ScriptSpec::HudText(0, 20, 0x45000023), ScriptSpec::Short(18, 20)};
    b.AddScript(0x04000292, pad);
}

// ---- Shop ---------------------------------------------------------------------------

namespace {

void PutShopWords(std::vector<uint8_t>& bytes, std::initializer_list<int32_t> words)
{
    for (int32_t w : words) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &w, 4);
    }
}

}  // namespace

GameDataSet::ShopDataItem GameDataSet::ShopListItem()
{
    ShopDataItem item{2, {}};
    PutShopWords(item.records, {-1});
    for (int i = 0; i < 16; ++i) PutShopWords(item.records, {0});
    PutShopWords(item.records, {kShopId});
    for (int i = 0; i < 8; ++i) {
        if (i < int(std::size(kShopItems))) PutShopWords(item.records, {kShopItems[i].item, kShopItems[i].price});
        else PutShopWords(item.records, {-1, 0});
    }
    return item;
}

GameDataSet::ShopDataItem GameDataSet::ShopDefinitionItem()
{
    ShopDataItem item{uint32_t(std::size(kShopItems) + 1), {}};
    PutShopWords(item.records, {-1, 0, 0, 0, 0, 0, 0, 0, 0});
    int32_t text = kShopTextBase;
    for (const ShopItem& s : kShopItems) {
        PutShopWords(item.records, {s.item, 0x02000001, 0x06000006, 0x02000001, int32_t(uint32_t(kShopFile)), text, text + 1,
                                1, 0});
        text += 2;
    }
    return item;
}

void GameDataSet::AddShopData(GeoFileBuilder& b, const ShopDataItem& lists, const ShopDataItem& definitions)
{
    b.AddEntry(kGeoType20, kShopDataEntity,
               b.AddItemList(0, {{true, lists.count, lists.records}, {true, definitions.count, definitions.records}}));
}

void GameDataSet::AddShopScripts(GeoFileBuilder& b)
{
    const struct {
        uint32_t script;
        HashCode subFile;
    } shops[2] = {{kKioskScript, 0x08000001}, {kKeeperScript, 0x08000002}};
    for (const auto& shop : shops) {
        const int part = b.AddPart(shop.subFile);
        ScriptSpec spec;
        const int rows = int(std::size(kShopItems));
        const int16_t end = int16_t(kKeyFrames * (rows + 1));
        std::vector<uint32_t> models = {0x150000aa};
        for (uint32_t i = 0; i < 8; ++i) models.push_back(0x1500006e + i);
        for (uint32_t model : models) {
            const auto channel = uint8_t(spec.channelStates.size());
            spec.channelStates.push_back(0);
            spec.curves.push_back({0, {}});
            spec.events.push_back(ScriptSpec::HudBinding(3, 0, uint16_t(end + 1), channel, model, -1, 0x02000001));
        }
        for (uint32_t text : {0x4500009du, 0x4500009eu, 0x4500009fu, 0x45000011u, 0x45000012u})
            spec.events.push_back(ScriptSpec::HudText(0, uint16_t(end + 1), text));
        for (int i = 0; i < rows; ++i)
            spec.events.push_back(ScriptSpec::MenuKey(int16_t(kKeyFrames * (i + 1)), 0x46000015u + uint32_t(i)));
        spec.events.push_back(ScriptSpec::Short(18, end));
        b.AddScript(shop.script, spec, part);
    }
}

std::vector<uint8_t> GameDataSet::ShopFile()
{
    GeoFileBuilder b(kShopFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddShopData(b, ShopListItem(), ShopDefinitionItem());
    AddShopScripts(b);
    return Bytes(b);
}

std::vector<GameDataSet::Text> GameDataSet::ShopTexts()
{
    std::vector<Text> texts = {{0x4500009d, u"PRICE (CURRENTITEMCOST)"},
                               {0x4500009e, u"SCRAP (SCRAPCOUNT)"},
                               {0x4500009f, u"(CURRENTITEMCOUNT)/(CURRENTITEMMAX)"},
                               {0x450000a8, u"THANK YOU"},
                               {0x450000a9, u"NOT ENOUGH SCRAP"},
                               {0x450000aa, u"YOU HAVE ALL OF THESE"}};
    const char16_t* const names[3] = {u"HEALTH", u"WEAPON PART", u"COLLECTIBLE"};
    int32_t text = kShopTextBase;
    for (const char16_t* name : names) {
        texts.push_back({text++, name});
        texts.push_back({text++, u"A FINE THING"});
    }
    return texts;
}

}  // namespace TestSupport

namespace TestSupport {

// ---- AI characters ----
void GameDataSet::AddAICharacterModel(GeoFileBuilder& b, const std::vector<HashCode>& extraIdles,
                                      const std::vector<HashCode>& oneShots, const Body& body)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF};
    // The root bone also carries the monster kinds' part bones and the sewer boss's hand;
    // the parts' two markers.
    skin.ids = {{0, 100},
                {0, uint16_t(kAICharacterPartBone & 0xFFFFu)},
                {0, uint16_t(kAICharacterSecondPartBone & 0xFFFFu)},
                {0, uint16_t(kAICharacterHandBone & 0xFFFFu)}};
    for (int n = 0; n < 2; ++n) {
        GeoFileBuilder::SkinLocatorSpec locator;
        locator.hash = kAICharacterPartMarkers[n];
        locator.chain = {0};
        std::copy(kAICharacterPartMarkerAt[n], kAICharacterPartMarkerAt[n] + 3, locator.position);
        skin.locators.push_back(locator);
    }
    // The collision locator: a sphere resting on the origin (the feet). Without it the
    // character has no shape, so a character not held on the navigation mesh would touch
    // nothing and fall through the floor.
    GeoFileBuilder::SkinLocatorSpec shape;
    shape.hash = 0x10000004;
    shape.extent[0] = shape.extent[1] = shape.extent[2] = kAICharacterShapeRadius;
    shape.position[1] = kAICharacterShapeRadius;
    skin.locators.push_back(shape);
    AddBody(b, body);
    AddSkinBody(skin, body);
    AddOwnSkin(b, kPlayerEntity, skin);
    AddStillAnim(b, 0, kPlayerEntity, 1, kPlayerEntity);
    constexpr HashCode kIdleAnim = 0x03000200, kWalkAnim = 0x03000201;
    constexpr HashCode kIdleList = 0x0A000200, kWalkList = 0x0A000201;
    AddStillAnim(b, 0, kIdleAnim, 1, kPlayerEntity);
    GeoFileBuilder::AnimSpec walk = TenFrameAnim(kWalkAnim, 1);
    walk.rootAxes = KW_ROOT_TZ;
    walk.endTranslation[2] = 10 * kAICharacterWalkStep;
    std::vector<KeyChannel> walking = StillChannels();
    const float forward[6] = {0, 10 * kAICharacterWalkStep, 0, 0, 0, 0};
    walking[2] = PolynomialChannel(forward, 10);
    AddModelAnim(b, 0, walk, walking, kPlayerEntity);
    b.AddPlayList(0, kIdleList, {{0, 1.0f, {{kIdleAnim}}}});
    b.AddPlayList(0, kWalkList, {{0, 1.0f, {{kWalkAnim}}}});
    const HashCode attackList = AddAICharacterAttack(b);
    // The character-animation table is in code order: an animation's index is its rank
    // among the codes (the default list 0, then the walk, the idle, the attack and the
    // extra idles, which play the idle's list).
    std::vector<std::pair<HashCode, HashCode>> lists = {
        {kAICharacterWalk, kWalkList}, {kAICharacterIdle, kIdleList}, {kAICharacterAttack, attackList}};
    // Extra links the base model already has are not linked twice.
    for (HashCode idle : extraIdles)
        if (std::none_of(lists.begin(), lists.end(), [idle](const auto& l) { return l.first == idle; }))
            lists.push_back({idle, kIdleList});
    if (!oneShots.empty()) {
        constexpr HashCode kOneShotScript = 0x04000230, kOneShotList = 0x0A000230;
        AddEndingAnim(b, kOneShotScript, kOneShotList, kIdleAnim, kAICharacterOneShotFrames);
        for (HashCode code : oneShots)
            if (std::none_of(lists.begin(), lists.end(), [code](const auto& l) { return l.first == code; }))
                lists.push_back({code, kOneShotList});
    }
    std::vector<HashCode> codes = {0x09000002};
    for (const auto& l : lists) codes.push_back(l.first);
    std::sort(codes.begin(), codes.end());
    std::vector<std::pair<uint32_t, std::vector<GeoFileBuilder::AnimCommand>>> blocks;
    for (const auto& [code, list] : lists) {
        const auto rank = uint32_t(std::find(codes.begin(), codes.end(), code) - codes.begin());
        blocks.push_back({rank, {{0x0c000004u, list}}});
    }
    b.AddCommandSet(0, 0x09000002, blocks);
    for (const auto& l : lists) b.AddCommandSet(0, l.first, {});
}

void GameDataSet::AddMonsterParts(GeoFileBuilder& b, const std::vector<HashCode>& objects)
{
    for (HashCode code : objects) {
        if ((code >> 24) == 0x04) {
            ScriptSpec still;
            still.events = {ScriptSpec::Short(18, kMonsterPartScriptFrames)};
            b.AddScript(code, still);
        } else {
            b.AddEntityEntry(code, b.AddEntity(0));
        }
    }
}

void GameDataSet::AddWatchBotModel(GeoFileBuilder& b, bool withMarkers)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF};
    // The rotor's marker bone and the switch spark's, both on the one bone.
    if (withMarkers)
        skin.ids = {{0, 100}, {0, uint16_t(kWatchBotRotorMarker & 0xFFFFu)}, {0, uint16_t(kWatchBotSparkMarker & 0xFFFFu)}};
    for (size_t n = 0; n < std::size(kWatchBotLocators); ++n) {
        GeoFileBuilder::SkinLocatorSpec locator;
        locator.hash = kWatchBotLocators[n];
        locator.bone = 0;
        locator.chain = {0};
        for (int i = 0; i < 3; ++i) locator.position[i] = kWatchBotLocatorAt[n][i];
        skin.locators.push_back(locator);
    }
    GeoFileBuilder::SkinLocatorSpec ram;
    ram.hash = kWatchBotRamMarker;
    ram.bone = 0;
    ram.chain = {0};
    ram.extent[0] = ram.extent[1] = ram.extent[2] = kWatchBotRamRadius;
    skin.locators.push_back(ram);
    AddBody(b, kWatchBotBody);
    AddSkinBody(skin, kWatchBotBody);
    AddOwnSkin(b, kWatchBotEntity, skin);
    AddStillAnim(b, 0, kWatchBotEntity, 1, kWatchBotEntity);
    AddWatchBotRotor(b);
    constexpr HashCode kHoverList = 0x0A000300;
    b.AddPlayList(0, kHoverList, {{0, 1.0f, {{kWatchBotEntity}}}});
    // The animations that end: each an event-posting script over the still anim, posting
    // the end at its last frame, played through a list of its own.
    std::vector<HashCode> ending(std::begin(kWatchBotAnims), std::end(kWatchBotAnims));
    ending.insert(ending.end(), std::begin(kWatchBotShowAnims), std::end(kWatchBotShowAnims));
    for (size_t n = 0; n < ending.size(); ++n) {
        const bool trick = n >= ending.size() - 16;
        const int16_t frames = trick ? kWatchBotTrickShowFrames : kWatchBotAnimFrames;
        const HashCode script = 0x04000500u + uint32_t(n), list = 0x0A000301u + uint32_t(n);
        AddEndingAnim(b, script, list, kWatchBotEntity, frames);
        b.AddCommandSet(0, ending[n], {});
    }
    // The character-animation table: each block keyed by its set's place among the
    // file's command sets (the default list 0x09000002 first, then the hover).
    std::vector<HashCode> sets = b.TableCodes(kGeoType9);
    sets.push_back(0x09000002);
    sets.push_back(kWatchBotHover);
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    const auto rank = [&sets](HashCode code) { return uint32_t(std::find(sets.begin(), sets.end(), code) - sets.begin()); };
    std::vector<std::pair<uint32_t, std::vector<GeoFileBuilder::AnimCommand>>> blocks = {
        {rank(kWatchBotHover), {{0x0c000004u, kHoverList}}}};
    for (size_t n = 0; n < ending.size(); ++n)
        blocks.push_back({rank(ending[n]), {{0x0c000004u, 0x0A000301u + uint32_t(n)}}});
    b.AddCommandSet(0, 0x09000002, blocks);
    b.AddCommandSet(0, kWatchBotHover, {});
    // The homing and boost trails: their records name the file's first texture.
    b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
    for (size_t k = 0; k < std::size(kWatchBotTrails); ++k) {
        GeoFileBuilder::SwooshSpec trail;
        trail.duration = 10.0f;
        trail.locators = {uint32_t(kWatchBotLocators[kWatchBotTrailEnds[k][0]]),
                          uint32_t(kWatchBotLocators[kWatchBotTrailEnds[k][1]])};
        b.AddSwoosh(kWatchBotTrails[k], trail);
    }
}

void GameDataSet::AddWatchBotRotor(GeoFileBuilder& b)
{
    // A one-bone skin of its own under the rotor anim's code, a still anim, and the
    // looping script over it that the handler plays on the rotor's layer 0.
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF};
    AddOwnSkin(b, kWatchBotRotor, skin);
    AddStillAnim(b, 0, kWatchBotRotor, 1, kWatchBotRotor);
    GeoFileBuilder::EventAnimSpec spin;
    spin.anim = kWatchBotRotor;
    spin.frames = 30;
    b.AddEventAnim(kWatchBotRotorScript, spin, 0);
}

void GameDataSet::AddAvoidAreaTrigger(TriggerTableBuilder& t)
{
    // Class-table row 91: the avoid-radius area (type 93).
    const float* a = kAvoidAreaAt;
    t.Add(TriggerSpec().Row(91).At(a[0], a[1], a[2]).Param(0, kAvoidAreaOuter).Param(1, kAvoidAreaInner));
}

// ---- Monsters ----
void GameDataSet::AddMonsterTurretTrigger(TriggerTableBuilder& t)
{
    // Class-table row 11: monster (type 6).
    const float* a = kMonsterTurretAt;
    t.Add(TriggerSpec().Row(11).At(a[0], a[1], a[2]).Param(0, uint32_t(kMonsterTurretVariant)));
}

namespace {

void AddMonsterTableRows(std::vector<GeoFileBuilder::DataItem>& items)
{
    using T = GameDataSet;
    // Row bytes: 0 the character file, 8 health, 9 attack priority, 20 magnet weight,
    // 21 scrap.
    std::vector<uint8_t>& dogbot = items[0].bytes;
    std::memcpy(dogbot.data(), &T::kDogbotFile, 4);
    dogbot[8] = T::kMonsterHealth;
    dogbot[9] = T::kMonsterAttackPriority;
    dogbot[20] = T::kMonsterMagnetWeight;
    dogbot[21] = T::kMonsterScrap;
    // Type 6: rows up to the turret's variant; only the turret's names a file.
    std::vector<uint8_t> rows(24 * size_t(T::kMonsterTurretVariant + 1), 0);
    uint8_t* turret = rows.data() + 24 * size_t(T::kMonsterTurretVariant);
    std::memcpy(turret, &T::kMonsterTurretFile, 4);
    turret[8] = T::kMonsterTurretHealth;
    turret[9] = T::kMonsterTurretAttackPriority;
    items[1] = {true, uint32_t(T::kMonsterTurretVariant + 1), rows};
}

}  // namespace

void GameDataSet::AddMonsterTurretModel(GeoFileBuilder& b)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF, 0};
    skin.ids = {{0, uint16_t(kMonsterTurretBones[0] & 0xFFFFu)}, {1, uint16_t(kMonsterTurretBones[1] & 0xFFFFu)}};
    AddBody(b, kTurretBody);
    AddSkinBody(skin, kTurretBody);
    AddOwnSkin(b, kPlayerEntity, skin);
    AddStillAnim(b, 0, kPlayerEntity, 2, kPlayerEntity);
    constexpr HashCode kTurnList = 0x0A000310;
    b.AddPlayList(0, kTurnList, {{0, 1.0f, {{kPlayerEntity}}}});
    // The character-animation table: the default list (0), the turn (1).
    b.AddCommandSet(0, 0x09000002, {{1, {{0x0c000004u, kTurnList}}}});
    b.AddCommandSet(0, 0x09000003, {});
}

void GameDataSet::AddMonsterTurretPart(GeoFileBuilder& b)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF};
    AddBody(b, kTurretGunBody);
    AddSkinBody(skin, kTurretGunBody);
    AddOwnSkin(b, kMonsterTurretPart, skin);
    AddStillAnim(b, 0, kMonsterTurretPart, 1, kMonsterTurretPart);
}

std::vector<uint8_t> GameDataSet::MonsterTurretPartFile()
{
    GeoFileBuilder b(kMonsterTurretPartFile);
    AddMonsterTurretPart(b);
    return Bytes(b);
}

HashCode GameDataSet::AddAICharacterAttack(GeoFileBuilder& b)
{
    constexpr HashCode kStill = 0x03000200, kScript = 0x04000220, kList = 0x0A000220;
    constexpr uint32_t kEventAnimEnd = 0x16000001, kEventAttackRecord = 0x1600000A;
    GeoFileBuilder::EventAnimSpec attack;
    attack.anim = kStill;
    attack.frames = kAICharacterAttackFrames;
    attack.posts = {{kAICharacterAttackAt, kEventAttackRecord, {kAICharacterAttackMarker}, kAICharacterAttackLength},
                    {kAICharacterAttackFrames, kEventAnimEnd}};
    AddAdvancingAnim(b, kScript, kList, attack);
    return kList;
}

// ---- Beams ----

void GameDataSet::AddBeamData(GeoFileBuilder& b)
{
    GeoFileBuilder::Texture t;
    t.images = {std::vector<uint8_t>(GeoFileBuilder::Texture::LevelBytes(6, 4, 4), 0x80)};
    b.AddTexture(kBeamTexture, t);
    b.AddTexture(kAimPathTexture, t);
    ScriptSpec script;
    script.events = {ScriptSpec::Short(18, 60)};
    for (const HashCode code : kBeamScripts) b.AddScript(code, script);
}

}  // namespace TestSupport

// ---- Explosions, projectiles and gadget models (ItemEffectData) ---------------------

namespace TestSupport {

namespace {

// The rows as stored: the structs are the rows' layout.
template <typename Row>
std::vector<uint8_t> RowBytes(const std::vector<Row>& rows)
{
    std::vector<uint8_t> bytes(rows.size() * sizeof(Row));
    if (!rows.empty()) std::memcpy(bytes.data(), rows.data(), bytes.size());
    return bytes;
}

XExplosionKindRow BlastRow(HashCode kind)
{
    XExplosionKindRow row{};
    row.m_Kind = kind;
    row.m_Entity = int32_t(ItemEffectData::kBlastModel);
    row.m_File = ItemEffectData::kExplosionFile;
    for (HashCode& id : row.m_Drops) id = XExplosionKindRow::kNone;
    row.m_ScatterRadius = 1.0f;
    row.m_DamageMarker = XExplosionKindRow::kNone;
    return row;
}

}  // namespace

std::vector<uint8_t> ItemEffectData::ExplosionFile()
{
    std::vector<XExplosionKindRow> kinds;
    for (HashCode kind : kHarmlessBlasts) kinds.push_back(BlastRow(kind));
    XExplosionKindRow scrap = BlastRow(kScrapBlast);
    for (size_t i = 0; i < std::size(kScrapBlastDrops); ++i) scrap.m_Drops[i] = kScrapBlastDrops[i];
    kinds.push_back(scrap);
    kinds.push_back(BlastRow(kEmptyBlast));
    XExplosionDropRow scrapDrop{};
    scrapDrop.m_Drop = kScrapDrop;
    scrapDrop.m_Effect = scrapDrop.m_EffectFile = XExplosionKindRow::kNone;
    scrapDrop.m_Pickup = GameDataSet::kScrap;
    scrapDrop.m_Value = kScrapBlastValue;
    scrapDrop.m_Flags = XExplosionDropRow::FLAG_PICKUP | XExplosionDropRow::FLAG_BOUNCE;
    XExplosionDropRow debris{};
    debris.m_Drop = kDebrisDrop;
    debris.m_Entity = int32_t(kDebrisModel);
    debris.m_File = kExplosionFile;
    debris.m_Effect = debris.m_EffectFile = debris.m_Pickup = XExplosionKindRow::kNone;
    const std::vector<XExplosionDropRow> drops = {scrapDrop, debris};

    GeoFileBuilder b(kExplosionFile);
    b.AddEntry(kGeoType20, kExplosionEntity,
               b.AddItemList(0, {{true, uint32_t(kinds.size()), RowBytes(kinds)},
                                 {true, uint32_t(drops.size()), RowBytes(drops)}}));
    for (HashCode model : {kBlastModel, kDebrisModel}) b.AddEntityEntry(model, b.AddEntity(0));
    return Bytes(b);
}

std::vector<uint8_t> ItemEffectData::ProjectileKindFile()
{
    XProjectileKindRow row{};
    row.m_Key = kShotKind;
    row.m_File = kGadgetFile;
    row.m_Entity = 0x040001BC;
    row.m_PrimaryExplosion = kHarmlessBlasts[0];
    row.m_Speed = 20.0f;
    row.m_Lifetime = 2.0f;
    row.m_Radius = 0.25f;
    GeoFileBuilder b(kProjectileKindFile);
    b.AddEntry(kGeoType20, kProjectileKindEntity, b.AddItemList(0, {{true, 1, RowBytes(std::vector{row})}}));
    return Bytes(b);
}

std::vector<uint8_t> ItemEffectData::GadgetFile()
{
    GeoFileBuilder b(kGadgetFile);
    AddGadgetContents(b);
    return Bytes(b);
}

void ItemEffectData::AddGadgetContents(GeoFileBuilder& b)
{
    b.AddEntityEntry(kGadgetEntity, b.AddEntity(0));
    for (HashCode model : kGadgetModels)
        if (model != kElectricityModel) AddStillScript(b, model);
    for (HashCode model : kPlayerEffectModels) AddStillScript(b, model);
    // The electricity explosion ends itself after 100 frames: its model outlasts that, so
    // that the model's end does not remove it first.
    ScriptSpec longer;
    longer.frameRate = 30.0f;
    longer.events = {ScriptSpec::Short(18, 120)};
    b.AddScript(kElectricityModel, longer);
    // The trail's record names the file's first texture.
    b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
    b.AddSwoosh(kShotTrail, {});
    AddInteractionIcons(b);
}

void ItemEffectData::AddInteractionIcons(GeoFileBuilder& b)
{
    const GameDataSet::Body& look = kInteractionIconBody;
    b.AddTexture(look.texture, ColourTexture(look.colour[0], look.colour[1], look.colour[2]));
    for (HashCode icon : kInteractionIcons)
        b.AddEntityEntry(icon, b.AddMesh(0, ColourBox(look.texture, look.size, look.rise)));
}

void ItemEffectData::AddStillScript(GeoFileBuilder& b, HashCode code)
{
    ScriptSpec s;
    s.frameRate = 30.0f;
    s.events = {ScriptSpec::Short(18, 30)};
    b.AddScript(code, s);
}

std::vector<GameDataSet::File> ItemEffectData::Files()
{
    return {{kExplosionFile, ExplosionFile(), 0},
            {kProjectileKindFile, ProjectileKindFile(), 0},
            {kGadgetFile, GadgetFile(), 0}};
}

// ---- Player ball ----

std::vector<uint8_t> GameDataSet::BallFile(HashCode withoutPart, HashCode code)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddBallModel(b, withoutPart);
    return Bytes(b);
}

void GameDataSet::AddBallModel(GeoFileBuilder& b, HashCode withoutPart)
{
    AddPlayerModel(b, 0, kBallHitRadius, kBallBody);
    for (HashCode part : {kBallInner, kBallShell, kBallGlow})
        if (part != withoutPart) b.AddEntityEntry(part, b.AddEntity(0));
    // The race form's boost flame and the landing dust: ten still frames each.
    for (HashCode script : {kBallLandingDust, kBallRaceFlame})
        if (script != withoutPart) b.AddScript(script, StillScript());
    // The damage smoke: grey puffs of a quarter unit that rise for a second. A particle's
    // colour starts at zero (alpha too) and only its keys give it one: the puffs start
    // light grey, half opaque, and fade out over their life.
    ParticleSpec smoke;
    smoke.startSize[0] = smoke.startSize[1] = smoke.startSize[2] = 0.25f;
    smoke.pitch = 1.5707964f;
    smoke.pitchJitter = 0.3f;
    smoke.yawJitter = 3.1415927f;
    smoke.speed = 0.03f;
    smoke.life = 60.0f;
    smoke.keys = {{6, 0, 200, 0}, {7, 0, 200, 0}, {8, 0, 200, 0}, {9, 0, 128, -1.28f}};
    b.AddTexture(kBallSmokeTexture, ColourTexture(0xC0, 0xC0, 0xC0));
    const std::vector<HashCode> textures = b.TableCodes(kGeoTextures);
    smoke.textures = {uint16_t(std::find(textures.begin(), textures.end(), kBallSmokeTexture) - textures.begin())};
    b.AddParticle(kBallDamageSmoke, smoke);
}

std::vector<uint8_t> GameDataSet::BallSoundFile()
{
    GeoFileBuilder b(kBallSoundFile);
    AddBallSounds(b);
    return Bytes(b);
}

void GameDataSet::AddBallSounds(GeoFileBuilder& b)
{
    const std::vector<std::vector<HashCode>> lists = {{0x1a000001, 0x1a000002},
                                                      {0x1a000010},
                                                      {std::begin(kBallBoostSounds), std::end(kBallBoostSounds)},
                                                      {std::begin(kBallBumpSounds), std::end(kBallBumpSounds)}};
    std::vector<GeoFileBuilder::DataItem> items;
    for (const std::vector<HashCode>& ids : lists) {
        GeoFileBuilder::DataItem item{true, uint32_t(ids.size()), {}};
        item.bytes.resize(4 * ids.size());
        std::memcpy(item.bytes.data(), ids.data(), item.bytes.size());
        items.push_back(std::move(item));
    }
    b.AddEntry(kGeoType20, kBallSoundEntity, b.AddItemList(0, items));
}

void GameDataSet::AddBallFiles(std::vector<File>& files)
{
    files.push_back({kBallFile, BallFile(), 0});
    files.push_back({kBallSoundFile, BallSoundFile(), 0});
    files.push_back({kChaseFile, ChaseFile(), 0});
    files.push_back({kBallEffectFile, BallEffectFile(), 0});
}

std::vector<uint8_t> GameDataSet::ChaseFile(HashCode withoutPart)
{
    GeoFileBuilder b(kChaseFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddPlayerModel(b, 0);
    if (withoutPart != kChaseBody) {
        AddStillAnim(b, 0, kChaseBody, kPlayerBones, kPlayerSkin);
    }
    if (withoutPart != kChaseRailMarker) b.AddScript(kChaseRailMarker, StillScript());
    return Bytes(b);
}


std::vector<uint8_t> GameDataSet::BallEffectFile()
{
    GeoFileBuilder b(kBallEffectFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    b.AddTexture(kBallEffectTexture, ColourTexture(0xFF, 0xD0, 0x40));
    // A 0.5-unit square standing in the x-y plane, a little above the ground.
    MeshSpec::FloorSpec square;
    square.columns = square.rows = 1;
    square.cell = 0.5f;
    square.corner = {-0.25f, 0.0f, -0.25f};
    MeshSpec quad = MeshSpec::Floor(square);
    for (auto& v : quad.vertices) {
        const float z = v[2];
        v[2] = 0.0f;
        v[1] = 0.5f + z;
        v[4] = 0.0f;
        v[5] = -1.0f;
    }
    quad.flags = 0x1;  // drawn only: no queries
    quad.faceGroups.clear();
    quad.boxMin[1] = 0.25f;
    quad.boxMax[1] = 0.75f;
    quad.boxMin[2] = quad.boxMax[2] = 0.0f;
    quad.colours.assign(quad.vertices.size(), 0xFFFFFFFFu);
    b.AddEntityEntry(kBallEffectQuad, b.AddMesh(0, quad));
    // Each effect shows the square for half a second (30 frames at 60 a second).
    ScriptSpec effect;
    effect.frameRate = 60.0f;
    effect.channelStates = {0};
    effect.curves = {{0, {}}};
    effect.events = {ScriptSpec::Resource(3, 0, 30, 0, 0, -1, kBallEffectQuad), ScriptSpec::Short(18, 30)};
    for (HashCode code : {kBallSparks[0], kBallSparks[1], kBallBump, kBallSplash, kBallSplash + 1, kBallSplash + 2})
        b.AddScript(code, effect);
    return Bytes(b);
}

// ---- Ball level ----

void GameDataSet::AddBallLevelFloor(GeoFileBuilder& b, MapSpec& map)
{
    // A 4 x 4 checker of light and dark grey, as the test level's.
    GeoFileBuilder::Texture plain;
    plain.images = {std::vector<uint8_t>(plain.ImageBytes(), 0)};
    for (uint32_t y = 0; y < plain.height; ++y)
        for (uint32_t x = 0; x < plain.width; ++x) {
            const size_t at = 4 * (size_t(y) * plain.width + x);
            plain.images[0][at] = plain.images[0][at + 1] = plain.images[0][at + 2] = (x + y) % 2 ? 0x50 : 0xB0;
            plain.images[0][at + 3] = 0xFF;
        }
    b.AddTexture(0x06000001, plain);
    const float rise = kBallSlopeTop / 10.0f;
    const float n = 1.0f / std::sqrt(1.0f + rise * rise);
    for (size_t z = 0; z < 2; ++z) {
        MeshSpec::FloorSpec floor = ZoneFloorHalf(z, 4, -10.0f);
        MeshSpec mesh = MeshSpec::Floor(floor);
        if (z == 0) {
            // The rows at z -10 and -5 raised into the slope, with its normal.
            for (auto& v : mesh.vertices) {
                if (v[2] >= 0.0f) continue;
                v[1] = kFloorHeight - v[2] * rise;
                v[3] = 0.0f, v[4] = n, v[5] = rise * n;
            }
            mesh.boxMax[1] = kFloorHeight + kBallSlopeTop + 0.1f;
        }
        mesh.colours.assign(mesh.vertices.size(), 0xFF808080u);
        b.AddEntry(kGeoSubZones, kFloorMeshes[z], b.AddMesh(0, mesh));
        AddTestLevelZoneEntity(b, kFloorZones[z], kFloorMeshes[z], mesh);
        map.zones[z].subZone = kFloorZones[z];
    }
}

std::vector<uint8_t> GameDataSet::BallLevelTriggers()
{
    // Class-table rows: 0 player, 54 ball boost (type 84), 7 fan (type 25).
    constexpr uint32_t kLive = 0x4 | 0x100;
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    TriggerTableBuilder t;
    const float* s = kBallStartAt;
    t.Add(TriggerSpec().Row(0).At(s[0], s[1], s[2]).Param(0, 0).Param(1, 1));
    const float* c = kChaseStartAt;
    t.Add(TriggerSpec().Row(0).At(c[0], c[1], c[2]).Param(0, 1).Param(1, 3));
    const float* p = kBallPadAt;
    t.Add(TriggerSpec().Row(54).State(kLive).At(p[0], p[1], p[2]).Param(0, kBallPadRange));
    const float* fan = kBallFanAt;
    t.Add(TriggerSpec()
              .Row(7)
              .State(kLive)
              .At(fan[0], fan[1], fan[2])
              .Entity(int32_t(kDeviceScript))
              .Param(0, f(20.0f))
              .Param(1, f(30.0f))
              .Param(2, f(kBallFanLift * 10.0f))
              .Param(3, 1));
    // Row 32: the hazard (type 24), mode 0, on, standing still, the scripted attack.
    const float* hz = kBallHazardAt;
    t.Add(TriggerSpec()
              .Row(32)
              .State(kLive)
              .At(hz[0], hz[1], hz[2])
              .Entity(int32_t(kBallHazardScript))
              .Param(0, 0)
              .Param(1, 1)
              .Param(5, 0));
    return t.Build();
}

std::vector<uint8_t> GameDataSet::BallLevelFile()
{
    GeoFileBuilder b(kBallLevel);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    MapSpec map = MapSpec::Row(2);
    AddZoneSounds(map, kTestLevelMusic, 0);
    // The chase's guide along +z through zone 1, a unit above the floor.
    map.paths = {MapSpec::Path::Through(kChaseGuide, {{kChaseStartAt[0], 1, -9}, {kChaseStartAt[0], 1, 0},
                                                      {kChaseStartAt[0], 1, 9}}, 0x400)};
    AddBallLevelFloor(b, map);
    map.triggerTable = BallLevelTriggers();
    b.AddEntry(kGeoMaps, 0x05000000, b.AddMap(0, map));
    AddDeviceModels(b);
    // The hazard's model (its attack marker) and its looping script: the model for the
    // whole loop, and an attack event (0x1600000A) on the marker at the start of each
    // period, lasting the period.
    const int hazard = b.AddEntity(0);
    const auto hazardMarker =
        EntityLocatorBlock({{kBallHazardMarker, {0, kBallHazardRise, 0}, kBallHazardRadius}});
    b.SetOptionalParts(hazard, {{5, b.AddBlob(0, hazardMarker, 4)}});
    b.AddEntityEntry(kBallHazardModel, hazard);
    AddBody(b, kBallHazardBody);
    constexpr uint32_t kAttackEvent = 0x1600000A;
    constexpr int16_t kLoopFrames = 3 * kBallHazardPeriod;
    ScriptSpec script;
    script.counters = 1;
    script.channelStates = {0};
    script.curves = {{0, {}}};
    script.events = {ScriptSpec::Resource(3, 0, kLoopFrames, 0, 0, -1, kBallHazardModel)};
    AddScriptBody(script, kBallHazardBody, kLoopFrames);
    for (int16_t at = 1; at < kLoopFrames; at += kBallHazardPeriod) {
        std::vector<uint8_t> attack(8, 0);
        std::memcpy(attack.data() + 4, &kBallHazardMarker, 4);
        script.events.push_back(ScriptSpec::Event(11, at, kBallHazardPeriod, 0, 0, 255, kAttackEvent, attack));
    }
    script.events.push_back(ScriptSpec::Loop(kLoopFrames - 1, 0, 0, -1, 0));
    script.events.push_back(ScriptSpec::Short(18, kLoopFrames));
    b.AddScript(kBallHazardScript, script);
    return Bytes(b);
}

// ---- Final boss ----

std::vector<uint8_t> GameDataSet::FinalBossLevelFile()
{
    GeoFileBuilder b(kFinalBossLevel);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    // The machines' model: the rider's seat 3 units up, the missile start 5 up.
    const int machine = b.AddEntity(0);
    const auto locators = EntityLocatorBlock({{0x10000036, {0, 3, 0}}, {0x0E000015, {0, 5, 0}}});
    b.SetOptionalParts(machine, {{5, b.AddBlob(0, locators, 4)}});
    b.AddEntityEntry(kFinalBossMachineModel, machine);

    MapSpec map = MapSpec::Row(2);
    AddZoneSounds(map, kTestLevelMusic, 0);
    constexpr float kNear = -10.0f, kFar = 45.0f;
    for (MapSpec::Zone& zone : map.zones) zone.bounds[2] = kNear, zone.bounds[5] = kFar;
    map.min[2] = kNear, map.max[2] = kFar;
    GeoFileBuilder::Texture plain;
    plain.images = {std::vector<uint8_t>(plain.ImageBytes(), 0x80)};
    b.AddTexture(0x06000001, plain);
    for (size_t z = 0; z < 2; ++z) {
        MeshSpec::FloorSpec floor = ZoneFloorHalf(z, 11, kNear);
        MeshSpec mesh = MeshSpec::Floor(floor);
        mesh.colours.assign(mesh.vertices.size(), 0xFF808080u);
        b.AddEntry(kGeoSubZones, kFloorMeshes[z], b.AddMesh(0, mesh));
        AddTestLevelZoneEntity(b, kFloorZones[z], kFloorMeshes[z], mesh);
        map.zones[z].subZone = kFloorZones[z];
    }

    // Class-table rows: 0 player, 87 controller (type 19), 86 machine (type 18), 13 relay.
    constexpr uint32_t kLive = 0x4 | 0x100 | 0x8000000, kDisabled = 0x1;
    constexpr int kFirstMachine = 2, kSpecial = 7, kWon = 8, kLost = 9, kFinal = 10;
    TriggerTableBuilder t;
    const float* p = kFinalBossPlayerAt;
    t.Add(TriggerSpec().Row(0).At(p[0], p[1], p[2]).Param(0, 0).Param(1, 5).Target(0, kWon).Target(1, kLost));
    const float* c = kFinalBossControllerAt;
    TriggerSpec controller = TriggerSpec().Row(87).State(kLive).At(c[0], c[1], c[2]);
    for (int i = 0; i < kFinalBossMachines; ++i) controller.Target(i, kFirstMachine + i);
    t.Add(controller.Target(5, kSpecial).Target(6, kFinal));
    for (int i = 0; i < kFinalBossMachines; ++i)
        t.Add(TriggerSpec()
                  .Row(86)
                  .State(kLive)
                  .At(2.0f + 4.0f * float(i), 0.0f, kFinalBossMachineZ)
                  .Entity(int32_t(kFinalBossMachineModel)));
    t.Add(TriggerSpec().Row(13).State(kLive | kDisabled));
    t.Add(TriggerSpec().Row(13).State(kLive));
    t.Add(TriggerSpec().Row(13).State(kLive));
    t.Add(TriggerSpec().Row(13).State(kLive));
    map.triggerTable = t.Build();
    b.AddEntry(kGeoMaps, 0x05000000, b.AddMap(0, map));
    return Bytes(b);
}

std::vector<uint8_t> GameDataSet::FinalBossArenaFile()
{
    GeoFileBuilder b(kFinalBossArenaFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    const std::vector<uint8_t> waves(700, 1);
    b.AddEntry(kGeoType20, kFinalBossWaveTable, b.AddBlob(0, waves, 4));
    // The machines' state scripts, the pickup and the missile loop for as long as they
    // are shown (a script's end removes its item); the blast ends after a second.
    ScriptSpec looping;
    looping.frameRate = 30.0f;
    looping.counters = 1;
    looping.events = {ScriptSpec::Loop(29, 0, 0, 0, 0), ScriptSpec::Short(18, 30)};
    for (HashCode code : {0x04000250u, 0x04000258u, 0x04000259u, 0x0400025Au, 0x0400025Bu, 0x0400025Cu, 0x0400025Du,
                          0x0400025Fu, 0x04000261u, 0x04000022u, 0x040002B0u})
        b.AddScript(code, looping);
    // The hatch's opening and closing (0x04000260, 0x04000262) signal their end (event
    // 0x16000007, value 1) after a third of a second, so the hatch moves on to open and
    // to closed.
    ScriptSpec moving = looping;
    moving.events.insert(moving.events.begin(),
                         ScriptSpec::HandlerEvent(10, 0x16000007, {std::bit_cast<uint32_t>(1.0f)}));
    for (HashCode code : {0x04000260u, 0x04000262u}) b.AddScript(code, moving);
    ScriptSpec blast;
    blast.frameRate = 30.0f;
    blast.events = {ScriptSpec::Short(18, 30)};
    b.AddScript(0x040002B1u, blast);
    return Bytes(b);
}

void GameDataSet::AddFinalBossFiles(std::vector<File>& files)
{
    files.push_back({kFinalBossLevel, FinalBossLevelFile(), kLevelTypeWord});
    files.push_back({kFinalBossArenaFile, FinalBossArenaFile(), 0});
    GeoFileBuilder rider(kFinalBossRiderFile);
    rider.AddEntityEntry(0x02000001, rider.AddEntity(0));
    AddAICharacterModel(rider);
    files.push_back({kFinalBossRiderFile, Bytes(rider), 0});
}

std::vector<uint8_t> GameDataSet::ExecTurretFile(HashCode code, bool withBreech)
{
    GeoFileBuilder b(code);
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF};
    const std::pair<HashCode, const float*> locators[] = {
        {0x10000020, kExecBreechAt}, {0x10000021, kExecMuzzleAt}, {0x1000000C, kExecLauncherAt}};
    for (const auto& [hash, at] : locators) {
        if (hash == 0x10000020 && !withBreech) continue;
        GeoFileBuilder::SkinLocatorSpec locator;
        locator.hash = hash;
        locator.bone = 0;
        locator.chain = {0};
        for (int i = 0; i < 3; ++i) locator.position[i] = at[i];
        skin.locators.push_back(locator);
    }
    AddBody(b, kExecTurretBody);
    AddSkinBody(skin, kExecTurretBody);
    AddOwnSkin(b, kExecTurretSkin, skin);
    constexpr HashCode kSkeleton = 0x03000018, kStillList = 0x0A0000A7;
    AddStillAnim(b, 0, kSkeleton, 1, kExecTurretSkin);
    b.AddPlayList(0, kStillList, {{0, 1.0f, {{kSkeleton}}}});
    // The turret's animations in code order; the default list (index 0) plays each of
    // them. The closed pose (0x090000E8) holds the still anim; every other one plays the
    // still anim for half a second (15 script frames) and posts its end (0x16000001),
    // which moves the part on.
    const HashCode anims[] = {0x09000002, 0x09000025, 0x09000027, 0x0900002A, 0x0900002D,
                              0x090000DF, 0x090000E1, 0x090000E7, 0x090000E8, 0x090000F7};
    constexpr HashCode kClosedPose = 0x090000E8;
    constexpr int16_t kExecTurretAnimFrames = 15;
    std::vector<std::pair<uint32_t, std::vector<GeoFileBuilder::AnimCommand>>> blocks;
    for (uint32_t i = 1; i < std::size(anims); ++i) {
        if (anims[i] == kClosedPose) {
            blocks.push_back({i, {{0x0c000004u, kStillList}}});
            continue;
        }
        const HashCode script = 0x04000500u + i, list = 0x0A000500u + i;
        AddEndingAnim(b, script, list, kSkeleton, kExecTurretAnimFrames);
        blocks.push_back({i, {{0x0c000004u, list}}});
    }
    b.AddCommandSet(0, anims[0], blocks);
    for (size_t i = 1; i < std::size(anims); ++i) b.AddCommandSet(0, anims[i], {});
    return Bytes(b);
}

void GameDataSet::AddBossTriggers(TriggerTableBuilder& t)
{
    // Class-table rows: 75 sewer boss (type 20), 76 its cannon (type 21), 13 relay, 69
    // executive controller (type 16), 68 executive part (type 15), 72 chase boss (type 17).
    const float* m = kSewerMachineAt;
    TriggerSpec sewer = TriggerSpec().Row(75).At(m[0], m[1], m[2]).Param(0, kSewerPath).Target(7, kSewerStageA);
    for (int i = 0; i < 5; ++i) sewer.Target(i, kSewerCanonA + i);
    t.Add(sewer);
    for (int i = 0; i < 5; ++i)
        t.Add(TriggerSpec().Row(76).At(8.0f + 2.0f * float(i), 0.0f, 13.0f).Param(0, i == 0 ? 1 : 0));
    t.Add(TriggerSpec().Row(13).Target(7, kSewerStageB));
    t.Add(TriggerSpec().Row(13));
    const float* e = kExecPartAt;
    t.Add(TriggerSpec().Row(69).At(e[0], e[1], e[2]).Target(0, kExecPartA).Target(1, kExecPartB));
    for (int i = 0; i < 2; ++i)
        t.Add(TriggerSpec().Row(68).At(e[0] - 2.0f * float(i), e[1], e[2]).Entity(int32_t(kExecPartScript)));
    const float* c = kCorvaxAt;
    // Always live (state bit 0x4): its item is not taken away by the distance bands.
    t.Add(TriggerSpec().Row(72).State(0x4).At(c[0], c[1], c[2]).Param(0, kCorvaxPath));
}

namespace {

void AddExecPartScript(GeoFileBuilder& b)
{
    // The hatch: closed, it waits at condition 6 (settled, ready to open); opened, it goes
    // on to condition 5, where it waits while the part rises, stays open and closes; then
    // it loops back to condition 6. Counter 0 starts at -1: the loop never ends, so the
    // script's end (which would remove the part's item) is never reached.
    constexpr uint32_t kCondition = 0x16000034;
    ScriptSpec hatch;
    hatch.frameRate = 30.0f;
    hatch.counters = 1;
    hatch.events = {ScriptSpec::HandlerEvent(5, kCondition, {6}), ScriptSpec::HandlerEvent(20, kCondition, {5}),
                    ScriptSpec::Loop(35, 0, 0, -1, 0), ScriptSpec::Short(18, 40)};
    GameDataSet::AddBody(b, GameDataSet::kExecPartBody);
    AddScriptBody(hatch, GameDataSet::kExecPartBody, 40);
    b.AddScript(kExecPartScript, hatch);
}

}  // namespace

void GameDataSet::AddBossFiles(std::vector<File>& files)
{
    GeoFileBuilder sewer(kSewerBossFile);
    AddAICharacterModel(sewer, {}, {}, kSewerBossBody);
    // The cannons' slime shot.
    sewer.AddEntityEntry(0x0200017C, sewer.AddEntity(0));
    files.push_back({kSewerBossFile, Bytes(sewer), 0});
    // The slime puddle's file: its script (looping for ever) and the slime footprint.
    GeoFileBuilder slime(0x01000073);
    ScriptSpec puddle;
    puddle.counters = 1;
    puddle.events = {ScriptSpec::Loop(59, 0, 0, -1, 0), ScriptSpec::Short(18, 60)};
    slime.AddScript(0x040001F5, puddle);
    slime.AddEntityEntry(0x020000E4, slime.AddEntity(0));
    files.push_back({0x01000073, Bytes(slime), 0});
    GeoFileBuilder corvax(kCorvaxFile);
    ScriptSpec script;
    constexpr int16_t kCorvaxEnd = 32000;  // far beyond any test's run: the boss stays
    script.events = {ScriptSpec::Short(18, kCorvaxEnd)};
    AddBody(corvax, kCorvaxBody);
    AddScriptBody(script, kCorvaxBody, kCorvaxEnd);
    corvax.AddScript(kCorvaxScript, script);
    files.push_back({kCorvaxFile, Bytes(corvax), 0});
    for (HashCode code : {0x010000A7u, 0x010000A8u, 0x010000A9u}) files.push_back({code, ExecTurretFile(code), 0});
}

// ---- Watch-bot level ----

std::vector<uint8_t> GameDataSet::WatchBotLevelFile()
{
    GeoFileBuilder b(kWatchBotLevel);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    MapSpec map = MapSpec::Row(2);
    AddZoneSounds(map, kTestLevelMusic, 0);
    std::vector<std::array<float, 3>> points;
    for (const auto& p : kWatchBotPathPoints) points.push_back({p[0], p[1], p[2]});
    map.paths = {MapSpec::Path::Through(kWatchBotPath, points)};
    GeoFileBuilder::Texture plain;
    plain.images = {std::vector<uint8_t>(plain.ImageBytes(), 0x80)};
    b.AddTexture(0x06000001, plain);
    for (size_t z = 0; z < 2; ++z) {
        MeshSpec::FloorSpec floor = ZoneFloorHalf(z, 4, -10.0f);
        // Cell (column, row) covers x from corner x + 5 column, z from -10 + 5 row.
        for (int row = 0; row < floor.rows; ++row)
            for (int column = 0; column < floor.columns; ++column) {
                const float x = floor.corner[0] + floor.cell * (float(column) + 0.5f);
                const float cz = floor.corner[2] + floor.cell * (float(row) + 0.5f);
                const float* a = kWatchBotEchoArea;
                const bool echo = x > a[0] && x < a[2] && cz > a[1] && cz < a[3];
                floor.faceFlags.push_back(echo ? kWatchBotEchoFace : 0);
            }
        MeshSpec mesh = MeshSpec::Floor(floor);
        if (z == 0) AddWatchBotWall(mesh);
        mesh.colours.assign(mesh.vertices.size(), 0xFF808080u);
        b.AddEntry(kGeoSubZones, kFloorMeshes[z], b.AddMesh(0, mesh));
        AddTestLevelZoneEntity(b, kFloorZones[z], kFloorMeshes[z], mesh);
        map.zones[z].subZone = kFloorZones[z];
    }
    // Class-table rows: 0 player, 16 load (the watch-bot's file), 60 watch-bot zone.
    constexpr uint32_t kLive = 0x4;
    TriggerTableBuilder t;
    const float* p = kPlayerStartAt;
    t.Add(TriggerSpec().Row(0).At(p[0], p[1], p[2]).Param(0, 0).Param(1, 0));
    t.Add(TriggerSpec().Row(16).State(kLive).At(p[0], p[1], p[2]).Param(0, 0).Param(1, kWatchBotFile));
    const float* first = kWatchBotPathPoints[0];
    t.Add(TriggerSpec()
              .Row(60)
              .State(kLive)
              .At(first[0], first[1], first[2])
              .Param(0, 3)
              .Param(1, kWatchBotPath)
              .Param(2, 0x4)
              .Param(3, kWatchBotZoneInner)
              .Param(4, 0));
    map.triggerTable = t.Build();
    b.AddEntry(kGeoMaps, 0x05000000, b.AddMap(0, map));
    return Bytes(b);
}

void GameDataSet::AddWatchBotWall(MeshSpec& floor)
{
    // Along +x, so it faces -z, toward the rest of the floor.
    AddWall(floor, {kWatchBotWallX[0], kWatchBotWallZ}, {kWatchBotWallX[1], kWatchBotWallZ}, kWatchBotWallHeight,
            kWatchBotWallFace);
}

// ---- Draw-heavy level ----

namespace {

// The draw-heavy level's additions to the test level's file and map: the floors of the
// zones past the first two, the scenery's textures, meshes and instance entities, and
// its placements, listed in their zones' objects.
void AddDrawHeavyScenery(GeoFileBuilder& b, MapSpec& map)
{
    using D = GameDataSet;
    for (size_t z = 2; z < size_t(D::kDrawHeavyZones); ++z) {
        MeshSpec::FloorSpec floor = ZoneFloorHalf(z, 4, -10.0f);
        MeshSpec mesh = MeshSpec::Floor(floor);
        mesh.colours.assign(mesh.vertices.size(), 0xFF808080u);
        b.AddEntry(kGeoSubZones, D::kDrawHeavyFloorMeshes[z - 2], b.AddMesh(0, mesh));
        D::AddTestLevelZoneEntity(b, D::kDrawHeavyFloorZones[z - 2], D::kDrawHeavyFloorMeshes[z - 2], mesh);
        map.zones[z].subZone = D::kDrawHeavyFloorZones[z - 2];
    }
    const uint8_t colours[4][3] = {{0xC0, 0x40, 0x40}, {0x40, 0xC0, 0x40}, {0x40, 0x40, 0xC0}, {0xC0, 0xC0, 0x40}};
    for (size_t t = 0; t < 4; ++t)
        b.AddTexture(D::kSceneryTextures[t], ColourTexture(colours[t][0], colours[t][1], colours[t][2]));
    // The texture table is in code order: a texture's entry is its rank there.
    const std::vector<HashCode> textures = b.TableCodes(kGeoTextures);
    const auto entry = [&textures](HashCode code) {
        return uint16_t(std::find(textures.begin(), textures.end(), code) - textures.begin());
    };
    const float size[3] = {D::kScenerySize, D::kScenerySize, D::kScenerySize};
    for (size_t t = 0; t < 4; ++t)
        b.AddEntityEntry(D::kSceneryMeshes[t], b.AddMesh(0, ColourBox(D::kSceneryTextures[t], size, 0.0f)));
    for (size_t i = 0; i < 2; ++i)
        b.AddEntityEntry(D::kSceneryInstances[i], b.AddInstanceEntity(0, GeoFileBuilder::InstanceQuad(D::kScenerySize / 2.0f),
                                                                   entry(D::kSceneryTextures[i + 2])));
    // Each zone's share on a grid over its floor (x 10 z + 0.5 .., z -9.5 ..), at three
    // heights.
    const int perZone = D::kSceneryRecords / D::kDrawHeavyZones;
    for (int z = 0; z < D::kDrawHeavyZones; ++z) {
        MapSpec::Zone& zone = map.zones[size_t(z)];
        zone.hasObjects = true;
        for (int k = 0; k < perZone; ++k) {
            MapSpec::Placement p;
            p.code = 0x30000000u + HashCode(z * perZone + k);
            p.position[0] = 10.0f * float(z) + 0.5f + 0.45f * float(k % 20);
            p.position[1] = 0.5f + 0.75f * float(k % 3);
            p.position[2] = -9.5f + 0.76f * float(k / 20);
            p.rotation[1] = 0.1f * float(k % 16);
            p.entity = k % 4 == 3 ? D::kSceneryInstances[(k / 4) % 2] : D::kSceneryMeshes[(k / 4) % 4];
            zone.objects.push_back(uint16_t(map.placements.size()));
            map.placements.push_back(p);
        }
    }
}

}  // namespace

std::vector<uint8_t> GameDataSet::DrawHeavyLevelFile()
{
    // The test level's triggers, then the crowd: characters on a grid over the navigation
    // mesh (x 4..20, z -2..14), pickups and distance triggers on grids over the floors.
    TriggerTableBuilder t;
    AddTestLevelTriggers(t, false, true);
    constexpr uint32_t kLive = 0x4, kDormantActivates = 0x100;
    for (int i = 0; i < kHeavyCharacters; ++i)
        t.Add(TriggerSpec().Row(10).At(4.5f + 2.0f * float(i % 8), 0.0f, -1.0f + 3.0f * float(i / 8)).Param(0, 0).Param(7, 0x100));
    const float across = 10.0f * float(kDrawHeavyZones);
    for (int i = 0; i < kHeavyPickups; ++i)
        t.Add(TriggerSpec()
                  .Row(25)
                  .State(kLive | kDormantActivates)
                  .At(across * (float(i % 20) + 0.5f) / 20.0f, 0.25f, -9.0f + 1.8f * float(i / 20))
                  .Param(0, uint32_t(kScrapAmount)));
    for (int i = 0; i < kHeavyTriggers; ++i)
        t.Add(TriggerSpec().Row(2).State(kLive).At(across * (float(i % 10) + 0.25f) / 10.0f, 0.0f, -8.0f + 1.6f * float(i / 10)).Param(0, std::bit_cast<uint32_t>(1.0f)));
    return LevelFile(kTestLevel, true, t.Build(), true);
}

std::vector<uint8_t> GameDataSet::DrawHeavyCharacterFile()
{
    GeoFileBuilder b(kCharacterFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    AddAICharacterModel(b, {}, {}, kMonsterBody);
    return Bytes(b);
}

}  // namespace TestSupport
