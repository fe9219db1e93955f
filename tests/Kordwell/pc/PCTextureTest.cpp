// Texture objects on the recording device and offscreen on OpenGL: upload of every
// format and level, the power-of-two fallback, uploads after a reset, link-time image
// checks, scrolling and frame animation, swap lists.
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/PCDeviceObject.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCTexture.h"
#include "Kordwell/render/KWTextureSwapList.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "tests/support/DxtDecoder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/OpenOffscreenGL.h"
#include "tests/support/engine/RecordedDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace PCDev;
using namespace TestSupport;
using Texture = GeoFileBuilder::Texture;

namespace {

constexpr HashCode Tex(uint32_t n) { return 0x06000000u | n; }

// Levels of an image whose bytes count up from `seed`.
std::vector<uint8_t> Counting(const Texture& t, uint8_t seed)
{
    std::vector<uint8_t> b(t.ImageBytes());
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

std::unique_ptr<GeoImageFixture> Linked(const GeoFileBuilder& b)
{
    auto f = std::make_unique<GeoImageFixture>(b.Build());
    if (!f->Link()) return nullptr;
    return f;
}

PCTexture* AsPC(KWTexture* t) { return static_cast<PCTexture*>(t); }

// The display on the recording device, with its own resources, as the engine's display.
class RecordedTextures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(recorded.Open()); }
    PCDeviceRecorder& Device() { return recorded.Device(); }
    PCRecorderTexture* DeviceTexture(KWTexture* t) { return static_cast<PCRecorderTexture*>(AsPC(t)->m_pDeviceTexture); }

    TestSupport::RecordedDisplay<> recorded;
    PCDisplay& display = recorded.display;
};

TEST_F(RecordedTextures, EveryFormatUploadsItsLevelsInOrder)
{
    struct Case {
        uint8_t format;
        uint32_t device;
        uint8_t levels;  // field value; 0 is the whole chain
        uint32_t expectLevels;
    } cases[] = {{0, kFmtR5G6B5, 3, 3}, {1, kFmtA1R5G5B5, 1, 1}, {2, kFmtDXT1, 2, 2}, {3, kFmtDXT1, 0, 4},
                 {4, kFmtDXT2, 3, 3},   {5, kFmtA4R4G4B4, 2, 2}, {6, kFmtA8R8G8B8, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        GeoFileBuilder b;
        Texture t;
        t.width = 8;
        t.height = 8;
        t.format = c.format;
        t.levels = c.levels;
        t.images = {Counting(t, c.format)};
        b.AddTexture(Tex(1), t);
        auto f = Linked(b);
        ASSERT_TRUE(f);
        KWTexture* texture = f->Header()->GetTexture(Tex(1));
        // Bound at link time, uploaded at once while a device exists.
        PCRecorderTexture* dt = DeviceTexture(texture);
        ASSERT_NE(dt, nullptr);
        EXPECT_EQ(dt->format, c.device);
        ASSERT_EQ(dt->levels, c.expectLevels);
        const uint8_t* source = t.images[0].data();
        for (uint32_t l = 0; l < dt->levels; ++l) {
            const uint32_t w = std::max(8u >> l, 1u), h = std::max(8u >> l, 1u);
            const uint32_t n = Texture::LevelBytes(c.format, w, h);
            EXPECT_EQ(std::memcmp(dt->data[l].data(), source, n), 0) << "level " << l;
            // A block level smaller than a block: the rest of its block stays zero.
            for (size_t i = n; i < dt->data[l].size(); ++i) ASSERT_EQ(dt->data[l][i], 0) << "level " << l;
            source += n;
        }
    }
}

TEST_F(RecordedTextures, RefusedSizeFallsBackToThePowerOfTwoShowingTheTopLeft)
{
    Device().m_RefuseNonPowerOfTwo = 1;
    GeoFileBuilder b;
    Texture t;
    t.width = 640;
    t.height = 480;
    t.format = 6;
    std::vector<uint8_t> pixels(640 * 480 * 4);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            const uint32_t v = (y << 16) | x;
            std::memcpy(&pixels[(y * 640 + x) * 4], &v, 4);
        }
    t.images = {pixels};
    b.AddTexture(Tex(2), t);
    auto f = Linked(b);
    ASSERT_TRUE(f);
    PCRecorderTexture* dt = DeviceTexture(f->Header()->GetTexture(Tex(2)));
    ASSERT_NE(dt, nullptr);
    EXPECT_EQ(dt->width, 512u);
    EXPECT_EQ(dt->height, 256u);
    for (uint32_t y : {0u, 1u, 255u})
        for (uint32_t x : {0u, 1u, 511u}) {
            uint32_t v;
            std::memcpy(&v, &dt->data[0][(y * 512 + x) * 4], 4);
            EXPECT_EQ(v, (y << 16) | x);
        }
    // Refusing the smaller size as well leaves the object without a device texture.
    KWTexture* texture = f->Header()->GetTexture(Tex(2));
    texture->ReleaseDevice();
    Device().m_FailCall = "CreateTexture";
    texture->Apply();
    EXPECT_EQ(AsPC(texture)->m_pDeviceTexture, nullptr);
    Device().m_FailCall.clear();
    texture->Apply();
    EXPECT_NE(AsPC(texture)->m_pDeviceTexture, nullptr);
    // A level that cannot be locked lets the new texture go as well.
    texture->ReleaseDevice();
    const int live = Device().m_LiveTextures;
    Device().m_FailCall = "LockRect";
    texture->Apply();
    EXPECT_EQ(AsPC(texture)->m_pDeviceTexture, nullptr);
    EXPECT_EQ(Device().m_LiveTextures, live);
    Device().m_FailCall.clear();

    // An image without width or without height has no smaller size to fall back to.
    for (bool flat : {true, false}) {
        SCOPED_TRACE(flat ? "no height" : "no width");
        GeoFileBuilder zb;
        Texture z;
        z.width = flat ? 4 : 0;
        z.height = flat ? 0 : 4;
        z.images = {std::vector<uint8_t>(16, 0xAB)};  // one level, read as one row or column
        zb.AddTexture(Tex(3), z);
        auto zf = Linked(zb);
        ASSERT_TRUE(zf);
        KWTexture* zt = zf->Header()->GetTexture(Tex(3));
        zt->Apply();
        EXPECT_EQ(AsPC(zt)->m_pDeviceTexture, nullptr);
    }
}

// A block-compressed image whose size the device refuses shows the top-left blocks of
// each row of blocks at the power-of-two size.
TEST_F(RecordedTextures, ARefusedBlockImageShowsItsTopLeftBlocks)
{
    Device().m_RefuseNonPowerOfTwo = 1;
    struct Case {
        uint8_t format;
        uint32_t blockBytes;
    } cases[] = {{2, 8}, {4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        GeoFileBuilder b;
        Texture t;
        t.width = 12;  // three blocks a row, two rows
        t.height = 8;
        t.format = c.format;
        t.levels = 1;
        t.images = {Counting(t, 5)};
        ASSERT_EQ(t.images[0].size(), 6u * c.blockBytes);
        b.AddTexture(Tex(1), t);
        auto f = Linked(b);
        ASSERT_TRUE(f);
        PCRecorderTexture* dt = DeviceTexture(f->Header()->GetTexture(Tex(1)));
        ASSERT_NE(dt, nullptr);
        EXPECT_EQ(dt->width, 8u);
        EXPECT_EQ(dt->height, 8u);
        ASSERT_EQ(dt->data[0].size(), 4u * c.blockBytes);
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t block = 0; block < 2; ++block)
                EXPECT_EQ(std::memcmp(dt->data[0].data() + (row * 2 + block) * c.blockBytes,
                                      t.images[0].data() + (row * 3 + block) * c.blockBytes, c.blockBytes),
                          0)
                    << "row " << row << " block " << block;
    }
}

TEST_F(RecordedTextures, AResetReleasesEveryTextureAndTheNextApplyUploadsAgain)
{
    GeoFileBuilder b;
    Texture t;
    t.largestLevel = 7.9f;  // kept to the texture's levels
    t.levels = 2;
    t.images = {Counting(t, 1)};
    b.AddTexture(Tex(1), t);
    auto f = Linked(b);
    ASSERT_TRUE(f);
    KWTexture* texture = f->Header()->GetTexture(Tex(1));
    ASSERT_NE(AsPC(texture)->m_pDeviceTexture, nullptr);
    const int live = Device().m_LiveTextures;
    Device().InjectLoss(0);
    display.Present();
    ASSERT_TRUE(display.RecoverLostDevice());
    EXPECT_EQ(AsPC(texture)->m_pDeviceTexture, nullptr);
    EXPECT_EQ(Device().m_LiveTextures, live - 1);
    const int creates = Device().Count("CreateTexture");
    texture->Apply();
    EXPECT_EQ(Device().Count("CreateTexture"), creates + 1);
    ASSERT_NE(AsPC(texture)->m_pDeviceTexture, nullptr);
    EXPECT_EQ(Device().m_Textures[0], AsPC(texture)->m_pDeviceTexture);
    EXPECT_EQ(Device().m_SamplerStates[0][SAMP_MAXMIPLEVEL], 1u);
    texture->Apply();
    EXPECT_EQ(Device().Count("CreateTexture"), creates + 1);
    // Released, it is no longer what the display believes stage 0 shows.
    ASSERT_EQ(display.m_pStageTexture, AsPC(texture)->m_pDeviceTexture);
    texture->ReleaseDevice();
    EXPECT_EQ(display.m_pStageTexture, nullptr);
    // While the display is suspended nothing is uploaded; afterwards Apply uploads again.
    display.SetSuspended(true);
    texture->Apply();
    EXPECT_EQ(AsPC(texture)->m_pDeviceTexture, nullptr);
    EXPECT_EQ(Device().Count("CreateTexture"), creates + 1);
    display.SetSuspended(false);
    texture->Apply();
    EXPECT_NE(AsPC(texture)->m_pDeviceTexture, nullptr);
    EXPECT_EQ(Device().Count("CreateTexture"), creates + 2);
}

// Uploading takes the image's scroll speeds (1/30000 of the texture a step, either
// sign) unless the game overrides them, and Apply samples down to the image's largest
// level, truncated.
TEST_F(RecordedTextures, UploadTakesTheScrollSpeedsAndApplyTheLargestLevel)
{
    SetFrameRate(60);
    GeoFileBuilder b;
    Texture t;
    t.scrollU = 600;
    t.scrollV = -300;
    t.levels = 3;
    t.largestLevel = 1.9f;
    t.images = {Counting(t, 2)};
    b.AddTexture(Tex(1), t);
    auto f = Linked(b);
    ASSERT_TRUE(f);
    KWTexture* texture = f->Header()->GetTexture(Tex(1));
    ASSERT_NE(AsPC(texture)->m_pDeviceTexture, nullptr);
    EXPECT_FLOAT_EQ(texture->m_ScrollSpeed[0], 0.02f);
    EXPECT_FLOAT_EQ(texture->m_ScrollSpeed[1], -0.01f);
    texture->m_ScrollOffset[1] = 0.005f;
    texture->Update(1.0f);
    EXPECT_NEAR(texture->m_ScrollOffset[0], 0.02f, 1e-5f);
    EXPECT_NEAR(texture->m_ScrollOffset[1], 0.995f, 1e-5f);
    texture->Apply();
    EXPECT_EQ(Device().m_SamplerStates[0][SAMP_MAXMIPLEVEL], 1u);
    // Overridden, a new upload keeps the game's speeds.
    texture->OverrideScroll();
    texture->Upload(true);
    ASSERT_NE(AsPC(texture)->m_pDeviceTexture, nullptr);
    EXPECT_EQ(texture->m_ScrollSpeed[0], 0.0f);
    EXPECT_EQ(texture->m_ScrollSpeed[1], 0.0f);

    // An image that scrolls on one axis only still sets both speeds.
    GeoFileBuilder vb;
    Texture vt;
    vt.scrollV = 300;
    vt.images = {Counting(vt, 4)};
    vb.AddTexture(Tex(2), vt);
    auto vf = Linked(vb);
    ASSERT_TRUE(vf);
    KWTexture* vertical = vf->Header()->GetTexture(Tex(2));
    vertical->m_ScrollSpeed[0] = 0.5f;
    vertical->Upload(true);
    ASSERT_NE(AsPC(vertical)->m_pDeviceTexture, nullptr);
    EXPECT_EQ(vertical->m_ScrollSpeed[0], 0.0f);
    EXPECT_FLOAT_EQ(vertical->m_ScrollSpeed[1], 0.01f);
}

TEST_F(RecordedTextures, AnImageOfOffsetZeroUploadsNothingForItsFrame)
{
    GeoFileBuilder b;
    Texture t;
    t.frameCount = 2;
    t.images = {{}, Counting(t, 3)};
    b.AddTexture(Tex(1), t);
    auto f = Linked(b);
    ASSERT_TRUE(f);
    KWTexture* texture = f->Header()->GetTexture(Tex(1));
    EXPECT_EQ(AsPC(texture)->m_pDeviceTexture, nullptr);
    texture->Update(1.0f);  // rate 0: the next frame at once
    EXPECT_EQ(texture->m_Frame, 1);
    EXPECT_NE(AsPC(texture)->m_pDeviceTexture, nullptr);
}

// Each frame step makes the device texture again from the image the frame names: the
// frame table's entry, else the frame number; Apply then shows the new texture.
TEST_F(RecordedTextures, EachFrameStepUploadsTheImageItsFrameNames)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> table;
        std::vector<uint8_t> shown;  // image shown at frames 0, 1, 2 and 0 again
    } cases[] = {{"no table", {}, {0, 1, 2, 0}}, {"table", {2, 0, 1}, {2, 0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeoFileBuilder b;
        Texture t;
        t.frameCount = 3;
        t.frameTable = c.table;
        for (uint8_t i = 0; i < 3; ++i) t.images.push_back(std::vector<uint8_t>(t.ImageBytes(), uint8_t(0x10 * (i + 1))));
        b.AddTexture(Tex(1), t);
        auto f = Linked(b);
        ASSERT_TRUE(f);
        KWTexture* texture = f->Header()->GetTexture(Tex(1));
        for (size_t step = 0; step < c.shown.size(); ++step) {
            SCOPED_TRACE(step);
            if (step) texture->Update(1.0f);  // rate 0: one frame an update
            EXPECT_EQ(texture->m_Frame, step % 3);
            texture->Apply();
            PCRecorderTexture* dt = DeviceTexture(texture);
            ASSERT_NE(dt, nullptr);
            EXPECT_EQ(dt->data[0], t.images[c.shown[step]]);
            EXPECT_EQ(display.m_pStageTexture, dt);
            EXPECT_EQ(Device().m_Textures[0], dt);
        }
    }
}

// Malformed images are refused when their file links.
TEST(TextureImageCheck, MalformedImagesRejectTheFile)
{
    struct Case {
        const char* name;
        void (*change)(Texture&);
        bool accepted;
    } cases[] = {
        {"sound", [](Texture&) {}, true},
        {"format 7", [](Texture& t) { t.format = 7; }, false},
        {"more levels than the size", [](Texture& t) { t.levels = 4; }, false},
        {"whole chain accepted", [](Texture& t) { t.levels = 0; t.images = {std::vector<uint8_t>(t.ImageBytes())}; }, true},
        {"levels past the part", [](Texture& t) { t.images = {std::vector<uint8_t>(t.ImageBytes() - 40)}; }, false},
        {"largest level not a number",
         [](Texture& t) { t.largestLevel = std::numeric_limits<float>::quiet_NaN(); }, false},
        {"largest level infinite", [](Texture& t) { t.largestLevel = INFINITY; }, false},
        {"frame table naming a missing slot",
         [](Texture& t) { t.frameCount = 2, t.frameTable = {0, 200}; }, false},
        {"frame table of sound slots",
         [](Texture& t) { t.frameCount = 3, t.frameTable = {0, 0, 0}; }, true},
        {"image offset 0 accepted", [](Texture& t) { t.images = {{}}; }, true},
        {"zero size accepted", [](Texture& t) { t.width = t.height = 0; t.levels = 0; t.images = {{}}; }, true},
        {"frames past the slots", [](Texture& t) { t.frameCount = 250; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeoFileBuilder b;
        Texture t;
        t.width = 4;
        t.height = 2;
        t.levels = 3;
        t.images = {std::vector<uint8_t>(t.ImageBytes())};
        c.change(t);
        // The image is the last thing in its part: data named past its end lies outside.
        b.AddTexture(Tex(1), t, b.AddPart());
        const int p = b.AddPart();
        b.AddTexture(Tex(2), t, p);
        GeoImageFixture f(b.Build());
        ASSERT_TRUE(f.Link());
        f.SetPart(p, KWGeoSubFile::Loaded);
        EXPECT_EQ(f.Header()->RelocateTables(KW_GEOFLAG_TEXTURE), c.accepted);
    }
}

// ---- Animation and scrolling (no device: nothing is uploaded) ----

struct Animated {
    std::unique_ptr<GeoImageFixture> f;
    KWTexture* t = nullptr;
    explicit Animated(uint8_t frames, uint8_t rate, uint8_t animFlags = 0, int16_t scrollU = 0)
    {
        GeoFileBuilder b;
        Texture tx;
        tx.frameCount = frames;
        tx.rate = rate;
        tx.animFlags = animFlags;
        tx.scrollU = scrollU;
        for (uint8_t i = 0; i < frames; ++i) tx.images.push_back(std::vector<uint8_t>(tx.ImageBytes(), i));
        b.AddTexture(Tex(1), tx);
        f = Linked(b);
        t = f ? f->Header()->GetTexture(Tex(1)) : nullptr;
    }
};

TEST(TextureAnimation, RateSetsTheUpdatesBetweenFrames)
{
    SetFrameRate(60);
    Animated a(4, 15);
    ASSERT_NE(a.t, nullptr);
    std::vector<int> frames;
    for (int i = 0; i < 12; ++i) {
        a.t->Update(1.0f);
        frames.push_back(a.t->m_Frame);
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3}));
    Animated every(4, 0);
    for (int expect : {1, 2, 3, 0, 1}) {
        every.t->Update(1.0f);
        EXPECT_EQ(every.t->m_Frame, expect);
        // At the first and at the last frame flags follow the frame shown; a requested
        // step is used up by the advance.
        EXPECT_EQ((every.t->m_Flags & KWTexture::kAtFirst) != 0, expect == 0) << expect;
        EXPECT_EQ((every.t->m_Flags & KWTexture::kAtLast) != 0, expect == 3) << expect;
        EXPECT_EQ(every.t->m_Flags & KWTexture::kStepRequested, 0) << expect;
        EXPECT_EQ(every.t->m_FrameTimer, 0) << expect;
        every.t->StepAnimation();
    }
}

// The frame timer counts the integer part of the frame factor (60 / frame rate) plus
// 0.05 each update; a frame advances once it reaches 60 / (rate x step), truncated.
TEST(TextureAnimation, TheFrameRateAndStepSetTheUpdatesToTheFirstAdvance)
{
    struct Case {
        uint32_t fps;
        uint8_t frames, rate;
        float step;
        int firstAdvance;  // the update that shows frame 1; 0: none within 40
    } cases[] = {
        {60, 4, 15, 1.0f, 4},  {30, 4, 15, 1.0f, 2},  {62, 4, 15, 1.0f, 4},  {64, 4, 15, 1.0f, 0},
        {60, 4, 15, 0.5f, 8},  {60, 4, 7, 1.0f, 8},   {60, 4, 60, 1.0f, 1},  {60, 4, 15, 0.0f, 0},
        {60, 4, 0, 0.0f, 1},   {60, 0, 0, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, rate " << int(c.rate) << ", step " << c.step << ", "
                                        << int(c.frames) << " frames");
        SetFrameRate(c.fps);
        Animated a(c.frames, c.rate);
        ASSERT_NE(a.t, nullptr);
        int first = 0;
        for (int i = 1; i <= 40 && !first; ++i) {
            a.t->Update(c.step);
            if (a.t->m_Frame != 0) first = i;
        }
        EXPECT_EQ(first, c.firstAdvance);
    }
    SetFrameRate(60);
    // Paused, an animation stays where it is until a step is requested.
    Animated paused(4, 0);
    paused.t->PauseAnimation();
    paused.t->Update(1.0f);
    EXPECT_EQ(paused.t->m_Frame, 0);
    paused.t->StepAnimation();
    paused.t->Update(1.0f);
    EXPECT_EQ(paused.t->m_Frame, 1);
}

TEST(TextureAnimation, HoldAtLastAndAtFirstWaitForAStep)
{
    SetFrameRate(60);
    Animated last(3, 0, 0x02);
    last.t->Update(1.0f);
    last.t->Update(1.0f);
    EXPECT_EQ(last.t->m_Frame, 2);
    EXPECT_TRUE(last.t->m_Flags & KWTexture::kAtLast);
    EXPECT_TRUE(last.t->m_Flags & KWTexture::kPaused);
    last.t->Update(1.0f);
    EXPECT_EQ(last.t->m_Frame, 2);
    last.t->StepAnimation();
    last.t->Update(1.0f);
    EXPECT_EQ(last.t->m_Frame, 0);
    EXPECT_TRUE(last.t->m_Flags & KWTexture::kAtFirst);
    last.t->Update(1.0f);
    last.t->Update(1.0f);
    last.t->Update(1.0f);
    EXPECT_EQ(last.t->m_Frame, 2);

    Animated first(3, 0, 0x01);
    for (int i = 0; i < 3; ++i) first.t->Update(1.0f);
    EXPECT_EQ(first.t->m_Frame, 0);
    EXPECT_TRUE(first.t->m_Flags & KWTexture::kPaused);
    first.t->StepAnimation();
    first.t->Update(1.0f);
    EXPECT_EQ(first.t->m_Frame, 1);
    first.t->Update(1.0f);
    EXPECT_EQ(first.t->m_Frame, 2);
}

TEST(TextureAnimation, ScrollOffsetsWrapIntoZeroToOne)
{
    SetFrameRate(60);
    Animated a(1, 0, 0, 600);  // 600 / 30000 = 0.02 of the texture a step
    ASSERT_NE(a.t, nullptr);
    // Without a device nothing uploads; the speeds come from the image on restore.
    EXPECT_EQ(a.t->m_ScrollSpeed[0], 0.0f);
    a.t->RestoreScroll();
    EXPECT_FLOAT_EQ(a.t->m_ScrollSpeed[0], 0.02f);
    a.t->m_ScrollOffset[0] = 0.99f;
    a.t->Update(1.0f);
    EXPECT_NEAR(a.t->m_ScrollOffset[0], 0.01f, 1e-5f);
    a.t->m_ScrollOffset[0] = 0.01f;
    a.t->Update(-1.0f);
    EXPECT_NEAR(a.t->m_ScrollOffset[0], 0.99f, 1e-5f);
    // Overridden: the game drives the offsets (speed 0 keeps them).
    a.t->OverrideScroll();
    a.t->Update(1.0f);
    EXPECT_NEAR(a.t->m_ScrollOffset[0], 0.99f, 1e-5f);
    a.t->RestoreScroll();
    EXPECT_FLOAT_EQ(a.t->m_ScrollSpeed[0], 0.02f);
    EXPECT_EQ(a.t->GetFrameCount(), 1);
    // At 30 frames a second a step covers twice the distance.
    SetFrameRate(30);
    a.t->m_ScrollOffset[0] = 0.5f;
    a.t->Update(1.0f);
    EXPECT_NEAR(a.t->m_ScrollOffset[0], 0.54f, 1e-5f);
    SetFrameRate(60);

    // An image without vertical speed keeps its v offset whatever the speed word holds,
    // until the game overrides the scroll and drives both speeds itself.
    a.t->m_ScrollSpeed[1] = 0.25f;
    a.t->Update(1.0f);
    EXPECT_EQ(a.t->m_ScrollOffset[1], 0.0f);
    a.t->OverrideScroll();
    a.t->m_ScrollSpeed[0] = 0.125f;
    a.t->m_ScrollSpeed[1] = 0.25f;
    a.t->m_ScrollOffset[0] = 0.5f;
    a.t->Update(1.0f);
    EXPECT_NEAR(a.t->m_ScrollOffset[0], 0.625f, 1e-5f);
    EXPECT_NEAR(a.t->m_ScrollOffset[1], 0.25f, 1e-5f);
    // Only an offset below 0 or above 1 wraps: landing on 1 or on 0 stays there.
    a.t->m_ScrollOffset[0] = 0.875f;
    a.t->m_ScrollOffset[1] = 0.75f;
    a.t->Update(1.0f);
    EXPECT_EQ(a.t->m_ScrollOffset[0], 1.0f);
    EXPECT_EQ(a.t->m_ScrollOffset[1], 1.0f);
    a.t->m_ScrollOffset[0] = 0.125f;
    a.t->m_ScrollOffset[1] = 0.25f;
    a.t->Update(-1.0f);
    EXPECT_EQ(a.t->m_ScrollOffset[0], 0.0f);
    EXPECT_EQ(a.t->m_ScrollOffset[1], 0.0f);
}

// ---- Pools and swap lists ----

TEST(TextureSwapList, EveryTextureEntryAndIdEntries)
{
    GeoFileBuilder b;
    for (uint32_t n : {1u, 2u, 3u}) b.AddTexture(Tex(n), Texture{});
    auto f = Linked(b);
    ASSERT_TRUE(f);
    KWGeoFileHeader* h = f->Header();
    KWTexture* t1 = h->GetTexture(Tex(1));
    KWTexture* t2 = h->GetTexture(Tex(2));
    KWTexture* t3 = h->GetTexture(Tex(3));
    KWTextureSwapList list;
    EXPECT_EQ(list.Lookup(t1), t1);
    // Every texture: a replacement that is not found changes nothing...
    list.m_Entries.Add({KWTextureSwapList::kEveryTexture, -1, 0, 0});
    EXPECT_EQ(list.Lookup(t1), t1);
    // ...unless a later entry names the texture's id.
    list.m_Entries.Add({Tex(1), -1, Platform::ToAddr32(t3), 0});
    EXPECT_EQ(list.Lookup(t1), t3);
    EXPECT_EQ(list.Lookup(t2), t2);
    // A found replacement for every texture; the id entries after it still win.
    list.m_Entries.GetData()[0].m_Target = Platform::ToAddr32(t2);
    EXPECT_EQ(list.Lookup(t1), t3);
    EXPECT_EQ(list.Lookup(t3), t2);
    EXPECT_TRUE(list.Remove(Tex(1)));
    EXPECT_FALSE(list.Remove(Tex(1)));
    EXPECT_EQ(list.m_ChangeCount, 1);
    // Entries through a file: a file that is not registered is never found.
    list.Add(Tex(2), nullptr, Tex(3));
    EXPECT_EQ(list.m_ChangeCount, 2);
    EXPECT_EQ(list.m_Entries.GetCount(), 2);
    list.Add(Tex(2), nullptr, Tex(3));
    EXPECT_EQ(list.m_ChangeCount, 2);
    EXPECT_EQ(list.Lookup(t1), t2);
}

TEST_F(RecordedTextures, DisplayTexturesAreBlankRenderTargetsFromItsPool)
{
    const int32_t count = display.m_TextureCount;  // the reflection target holds one
    KWTexture* t = display.CreateTexture(64, 32, 16, 0x100000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(display.m_TextureCount, count + 1);
    PCRecorderTexture* dt = DeviceTexture(t);
    ASSERT_NE(dt, nullptr);
    EXPECT_EQ(dt->usage, USAGE_RENDERTARGET);
    EXPECT_EQ(dt->format, display.m_BackBufferFormat);
    EXPECT_EQ(t->m_pRecord->m_Width, 64);
    EXPECT_EQ(t->m_pRecord->Flags(), 0x100000u);
    EXPECT_EQ(t->m_pImage->m_Format, 1);
    // The image of a blank texture: its size, one level, one frame, rate 1, no scroll.
    const KWTextureImage& image = *t->m_pImage;
    EXPECT_EQ(image.m_Width, 64);
    EXPECT_EQ(image.m_Height, 32);
    EXPECT_EQ(image.m_Levels, 1);
    EXPECT_EQ(image.m_FrameCount, 1);
    EXPECT_EQ(image.m_Rate, 1);
    EXPECT_EQ(image.m_One, 1);
    EXPECT_EQ(image.m_One8, 1);
    EXPECT_EQ(image.m_ScrollU, 0);
    EXPECT_EQ(image.m_LargestLevel, 0.0f);
    EXPECT_EQ(t->m_pRecord->m_Height, 32);
    EXPECT_EQ(dt->width, 64u);
    EXPECT_EQ(dt->height, 32u);
    EXPECT_EQ(dt->levels, 1u);
    EXPECT_EQ(dt->pool, POOL_DEFAULT);
    EXPECT_EQ(AsPC(t)->m_Blank, 1);
    // Other formats keep 32-bit pixels.
    KWTexture* wide = display.CreateTexture(16, 16, 32, 0);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->m_pImage->m_Format, 6);
    display.ReleaseTexture(wide);
    // A reset releases it; the next Apply makes it again at the same size.
    ASSERT_TRUE(display.RecoverLostDevice());
    EXPECT_EQ(AsPC(t)->m_pDeviceTexture, nullptr);
    t->Apply();
    ASSERT_NE(DeviceTexture(t), nullptr);
    EXPECT_EQ(DeviceTexture(t)->width, 64u);
    EXPECT_EQ(DeviceTexture(t)->height, 32u);
    EXPECT_EQ(DeviceTexture(t)->usage, USAGE_RENDERTARGET);
    EXPECT_EQ(t->m_pRecord->Flags(), 0x100000u);
    const int live = Device().m_LiveTextures;
    display.ReleaseTexture(t);
    EXPECT_EQ(display.m_TextureCount, count);
    // Released, it lets its device texture and its record go.
    EXPECT_EQ(Device().m_LiveTextures, live - 1);
    EXPECT_EQ(AsPC(t)->m_pDeviceTexture, nullptr);
    EXPECT_EQ(t->m_pRecord, nullptr);
    EXPECT_EQ(t->m_pImage, nullptr);
    Device().m_FailCall = "CreateTexture";
    EXPECT_EQ(display.CreateTexture(64, 32, 32, 0), nullptr);
    EXPECT_EQ(display.m_TextureCount, count);
    Device().m_FailCall.clear();
    // No texture of no size.
    EXPECT_EQ(display.CreateTexture(0, 32, 32, 0), nullptr);
    EXPECT_EQ(display.CreateTexture(64, 0, 16, 0), nullptr);
    EXPECT_EQ(display.m_TextureCount, count);
}

// ---- Offscreen OpenGL ----

class GLTextures : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::OpenOffscreenGL(gl)) return;
        display = gl.Display();
        ASSERT_NE(g_Device, nullptr);
    }
    void TearDown() override { gl.Close(); }
    std::vector<uint32_t> ReadLevel(KWTexture* t, uint32_t level)
    {
        PCSurface* s = g_Device->GetTextureSurface(AsPC(t)->m_pDeviceTexture, level);
        uint32_t w = 0, h = 0;
        g_Device->GetSurfaceSize(s, &w, &h);
        std::vector<uint32_t> px(size_t(w) * h);
        EXPECT_EQ(g_Device->ReadSurface(s, px.data()), kOk);
        return px;
    }
    TestSupport::OffscreenGL gl;
    PCDisplay* display = nullptr;
};

TEST_F(GLTextures, EachFormatReadsBack)
{
    auto words16 = [](std::initializer_list<uint16_t> v) {
        std::vector<uint8_t> b;
        for (uint16_t w : v) {
            b.push_back(uint8_t(w));
            b.push_back(uint8_t(w >> 8));
        }
        return b;
    };
    struct Case {
        uint8_t format;
        std::vector<uint8_t> texels;  // a 2 x 2 level
        std::vector<uint32_t> expect;
    } cases[] = {
        {0, words16({0xF800, 0x07E0, 0x001F, 0xFFFF}), {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
        {1, words16({0xFC00, 0x03E0, 0x801F, 0x0000}), {0xFFFF0000u, 0x0000FF00u, 0xFF0000FFu, 0x00000000u}},
        {5, words16({0xF0F0, 0x0F0F, 0x8F00, 0x5000}), {0xFF00FF00u, 0x00FF00FFu, 0x88FF0000u, 0x55000000u}},
        {6, {0x01, 0x02, 0x03, 0x04, 0xFF, 0x00, 0x80, 0x7F, 1, 2, 3, 0xFF, 0, 0, 0, 0},
         {0x04030201u, 0x7F8000FFu, 0xFF030201u, 0u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        GeoFileBuilder b;
        Texture t;
        t.width = t.height = 2;
        t.format = c.format;
        t.images = {c.texels};
        b.AddTexture(Tex(1), t);
        auto f = Linked(b);
        ASSERT_TRUE(f);
        EXPECT_EQ(ReadLevel(f->Header()->GetTexture(Tex(1)), 0), c.expect);
    }
}

TEST_F(GLTextures, BlockFormatsMatchTheDecoderAndKeepTransparentTexels)
{
    // 8 x 8: four blocks; block 0 is a three-colour DXT1 block (first colour not above
    // the second) whose index-3 texels are transparent.
    std::vector<uint8_t> dxt1;
    const uint8_t idx[4][16] = {{0, 1, 2, 3, 3, 2, 1, 0, 0, 3, 0, 3, 1, 1, 2, 2},
                                {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
                                {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0},
                                {1, 0, 1, 0, 0, 1, 0, 1, 2, 3, 2, 3, 3, 2, 3, 2}};
    const uint16_t colours[4][2] = {{0x001F, 0xF800}, {0xF800, 0x07E0}, {0xFFFF, 0x0000}, {0x8410, 0x0410}};
    for (int k = 0; k < 4; ++k) {
        const std::vector<uint8_t> block = Dxt1Block(colours[k][0], colours[k][1], idx[k]);
        dxt1.insert(dxt1.end(), block.begin(), block.end());
    }
    std::vector<uint8_t> dxt3;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 8; ++i) dxt3.push_back(uint8_t(0x10 * (i + 2 * k) + 0x0F - i));
        const std::vector<uint8_t> block = Dxt1Block(colours[k][1], colours[k][0], idx[k]);
        dxt3.insert(dxt3.end(), block.begin(), block.end());
    }
    for (uint8_t format : {uint8_t(2), uint8_t(3), uint8_t(4)}) {
        SCOPED_TRACE(int(format));
        GeoFileBuilder b;
        Texture t;
        t.width = t.height = 8;
        t.format = format;
        t.images = {format == 4 ? dxt3 : dxt1};
        b.AddTexture(Tex(1), t);
        auto f = Linked(b);
        ASSERT_TRUE(f);
        const std::vector<uint32_t> got = ReadLevel(f->Header()->GetTexture(Tex(1)), 0);
        const std::vector<uint32_t> want = format == 4 ? DecodeDxt3(dxt3.data(), 8, 8) : DecodeDxt1(dxt1.data(), 8, 8);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Interpolated colours may round differently by one step.
            for (int s = 0; s < 32; s += 8)
                ASSERT_NEAR(int(got[i] >> s & 255), int(want[i] >> s & 255), 8) << "texel " << i;
        }
        if (format != 4) {
            EXPECT_EQ(got[3] >> 24, 0u);   // block 0, texel 3: index 3, transparent
            EXPECT_EQ(got[0] >> 24, 255u);
        }
    }
}

TEST_F(GLTextures, LevelsArriveInOrder)
{
    GeoFileBuilder b;
    Texture t;
    t.width = 4;
    t.height = 4;
    t.levels = 3;
    t.format = 6;
    std::vector<uint8_t> data;
    for (uint32_t level : {0u, 1u, 2u}) {
        const uint32_t n = (4u >> level) * (4u >> level);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = 0xFF000000u | (level << 16) | i;
            data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        }
    }
    t.images = {data};
    b.AddTexture(Tex(1), t);
    auto f = Linked(b);
    ASSERT_TRUE(f);
    KWTexture* texture = f->Header()->GetTexture(Tex(1));
    for (uint32_t level : {0u, 1u, 2u}) {
        const std::vector<uint32_t> px = ReadLevel(texture, level);
        ASSERT_EQ(px.size(), size_t((4u >> level) * (4u >> level)));
        for (uint32_t i = 0; i < px.size(); ++i) EXPECT_EQ(px[i], 0xFF000000u | (level << 16) | i);
    }
}

TEST_F(GLTextures, TheTopLeftOfARefusedSizeIsShown)
{
    g_Device->m_RefuseNonPowerOfTwo = 1;
    GeoFileBuilder b;
    Texture t;
    t.width = 6;
    t.height = 5;
    t.levels = 2;
    t.format = 6;
    std::vector<uint8_t> data;
    for (uint32_t level : {0u, 1u}) {
        const uint32_t w = 6u >> level, h = 5u >> level;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t v = 0xFF000000u | (level << 16) | (y << 8) | x;
                data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
            }
    }
    t.images = {data};
    b.AddTexture(Tex(1), t);
    auto f = Linked(b);
    ASSERT_TRUE(f);
    KWTexture* texture = f->Header()->GetTexture(Tex(1));
    for (uint32_t level : {0u, 1u}) {
        const uint32_t w = 4u >> level, h = 4u >> level;
        const std::vector<uint32_t> px = ReadLevel(texture, level);
        ASSERT_EQ(px.size(), size_t(w * h));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                EXPECT_EQ(px[y * w + x], 0xFF000000u | (level << 16) | (y << 8) | x) << level << " " << x << "," << y;
    }
}

}  // namespace

namespace {

// Without a device a blank texture keeps its record for a later upload and reports
// that nothing was made.
TEST(BlankTexture, WithoutADeviceNothingIsMadeAndTheRecordWaits)
{
    ASSERT_EQ(g_Device, nullptr);
    PCTexture texture;
    EXPECT_FALSE(texture.CreateBlank(64, 32, 16, 0x100));
    EXPECT_EQ(texture.m_pDeviceTexture, nullptr);
    EXPECT_EQ(texture.m_Blank, 1);
    ASSERT_NE(texture.m_pRecord, nullptr);
    EXPECT_EQ(texture.m_pRecord->m_Width, 64);
    EXPECT_EQ(texture.m_pRecord->m_Height, 32);
    EXPECT_EQ(texture.m_pRecord->Flags(), 0x100u);
}

// With the heap full a blank texture cannot hold its record: nothing is made.
TEST(BlankTexture, AFullHeapMakesNothing)
{
    const uint8_t wasOutOfMemory = g_MemOutOfMemory;
    std::vector<void*> held;
    for (uint32_t size = 1u << 26; size >= 8; size /= 2)
        while (void* p = MemAlloc(size)) held.push_back(p);  // reclaiming tagged blocks too
    PCTexture texture;
    const bool made = texture.CreateBlank(64, 32, 16, 0x100);
    const KWTextureRecord* record = texture.m_pRecord;
    for (void* p : held) MemFree(p);
    g_MemOutOfMemory = wasOutOfMemory;
    EXPECT_FALSE(made);
    EXPECT_EQ(record, nullptr);
}

}  // namespace
