#include "tests/support/GameDataSet.h"

#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWGeoScript.h"

#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/AudioBankFileBuilder.h"
#include "tests/support/AudioMusicStreamBuilder.h"
#include "tests/support/AudioProjectFileBuilder.h"
#include "tests/support/AudioStreamInitBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/ImaAdpcmBuilder.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/SoundBankDataBuilder.h"
#include "tests/support/TriggerTableBuilder.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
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

// Level entries carry the type bits that list them in the developer's "Level" menu.
constexpr uint32_t kLevelTypeWord = 0x80000000u | 0x4u;

// The HUD's fonts: the button font in sub-file 0x08000001 over texture 0x06000001 and
// the text font in sub-file 0x08000005 over texture 0x06000005 (texture-table indices 0
// and 1), each an ASCII page and page 0xFF with the frame and two button glyphs.
void AddHudFonts(GeoFileBuilder& b)
{
    auto font = [&](HashCode code, HashCode textureCode, uint32_t textureIndex, int part) {
        GeoFileBuilder::Texture texture;
        texture.images = {std::vector<uint8_t>(texture.ImageBytes(), 0x7F)};
        b.AddTexture(textureCode, texture, part);
        GeoFileBuilder::FontSpec spec =
            GeoFileBuilder::FontSpec::Ascii(GameDataSet::kGlyphWidth, GameDataSet::kGlyphHeight);
        spec.textureIndex = textureIndex;
        spec.glyphs.push_back({u'\uFF40', 24, 24, 0});
        spec.glyphs.push_back({u'\uFF41', 16, 16, 0});
        spec.glyphs.push_back({u'\uFF42', 16, 16, 0});
        b.AddFont(code, spec, part);
    };
    font(GameDataSet::kButtonFont, 0x06000001, 0, 1);
    font(GameDataSet::kTextFont, 0x06000005, 1, 5);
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
    return Synthesise(1.0, [](double t) {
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

// The sample information of every sound, at the low 20 bits of its id.
std::vector<uint8_t> SampleInfo()
{
    SoundBankDataBuilder info;
    for (HashCode id : {GameDataSet::kClickSound, GameDataSet::kChimeSound, GameDataSet::kNoiseSound})
        info.SetEntry(id & 0xFFFFF, {10, 200, 0, 1, 0, 0});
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
    // The bank memory: one slot of two banks of 256 KiB, both banks in it.
    const std::vector<uint8_t> project = AudioProjectFileBuilder()
                                             .Slot(1, 256, 2)
                                             .Pair(GameDataSet::kCommonBank & 0xFFFFF, 1)
                                             .Pair(GameDataSet::kLevelBank & 0xFFFFF, 1)
                                             .Build();
    return {
        {SoundFile(0xc000), project, 0},
        // No effect streams: one empty entry.
        {SoundFile(0xd000), AudioStreamInitBuilder().Stream().Build(), 0},
        {SoundFile(0xb000), SampleInfo(), 0},
        {SoundFile(0xe000 | (GameDataSet::kCommonBank & 0xFFF)),
         Bank({{GameDataSet::kClickSound, Click()}, {GameDataSet::kChimeSound, Chime()}}), 0},
        {SoundFile(0xe000 | (GameDataSet::kLevelBank & 0xFFF)), Bank({{GameDataSet::kNoiseSound, NoiseBurst()}}), 0},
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
              .Target(0, kPlayerStart));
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
              .Entity(int32_t(kDeviceScript))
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
    b.AddScript(kSwitchScript, device);
    ScriptSpec plain;
    plain.events = {ScriptSpec::Short(18, 60)};
    b.AddScript(kDeviceScript, plain);
    FluidMeshSpec fluid;
    b.AddEntityEntry(kFluidMesh, b.AddFluidMesh(0, fluid));
    b.AddEntityEntry(kClockHand, b.AddEntity(0));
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
        GeoFileBuilder::SkinSpec skin;
        skin.parents = {0xFFFF};
        b.AddEntry(kGeoAnimSkins, kPlayerEntity, b.AddSkin(0, skin));
    }
    return Bytes(b);
}

std::vector<uint8_t> GameDataSet::TestLevelTriggers()
{
    // Class-table rows: 5 timer, 6 counter, 13 relay, 14 group, 38 sequence, 43 pattern.
    constexpr uint32_t kLive = 0x4;
    const uint32_t oneSecond = 0x3F800000;
    TriggerTableBuilder t;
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
    AddDeviceTriggers(t);
    return t.Build();
}

namespace {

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
    return {loop, data, network};
}

}  // namespace

void GameDataSet::AddTestLevelFloor(GeoFileBuilder& b, MapSpec& map)
{
    GeoFileBuilder::Texture plain;
    plain.images = {std::vector<uint8_t>(plain.ImageBytes(), 0)};
    b.AddTexture(0x06000001, plain);
    GeoFileBuilder::Texture scrolling = plain;
    scrolling.scrollU = kFloorScrollU;
    b.AddTexture(0x06000002, scrolling);
    MeshSpec::FloorSpec floor;
    floor.columns = 4;
    floor.rows = 4;
    floor.cell = 5.0f;
    floor.corner = {0.0f, kFloorHeight, -10.0f};
    floor.cellTextures = {1, 1, 1, 1};
    b.AddEntry(kGeoSubZones, kFloorMesh, b.AddMesh(0, MeshSpec::Floor(floor)));
    for (MapSpec::Zone& zone : map.zones) zone.subZone = kFloorMesh;
}

std::vector<uint8_t> GameDataSet::LevelFile(HashCode code, bool withMap, const std::vector<uint8_t>& triggers)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    if (withMap) {
        MapSpec map = MapSpec::Row(2);
        if (code == kFrontEndLevel) AddZoneSounds(map, kFrontEndMusic, kChimeSound);
        if (code == kTestLevel) {
            AddZoneSounds(map, kTestLevelMusic, 0);
            map.paths = TestLevelPaths();
            AddTestLevelFloor(b, map);
        }
        map.triggerTable = triggers;
        b.AddEntry(kGeoMaps, 0x05000000, b.AddMap(0, map));
    }
    if (code == kTestLevel) {
        AddScriptedModel(b);
        AddCharacterModel(b, 0);
        AddPlatformModel(b);
        AddDeviceModels(b);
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
    return Bytes(b);
}

void GameDataSet::AddHudElements(GeoFileBuilder& b)
{
    struct Element {
        uint32_t script;
        int keys;
        std::vector<uint32_t> texts;
        bool meter;
    };
    const Element elements[] = {
        {0x04000001, 6, {0x45000239}, true},                          // health bar
        {0x04000241, 6, {0x45000239}, true},                          // second health bar
        {0x04000006, 2, {}, false},                                   // gadget gauge
        {0x0400005b, 5, {0x45000027, 0x4500004c, 0x4500004d}, false}, // message box
        {0x0400006d, 5, {0x45000027, 0x4500004c, 0x4500004d}, false}, // forced message box
        {0x0400007b, 2, {0x45000056, 0x45000057}, false},             // mission display
        {0x04000088, 1, {0x4500005a}, false},                         // timer
        {0x04000089, 1, {}, false},                                   // countdown
        {0x0400021c, 15, {}, false},                                  // sewer boss bar
        {0x04000298, 2, {}, false},                                   // final boss bar
        {0x040001ac, 8, {}, false},                                   // executive boss bar
        {0x040001d1, 1, {0x45000056}, false},                         // race map
        {0x04000218, 1, {0x45000056}, false},                         // second race map
        {0x0400027c, 1, {}, false},                                   // pause screen
    };
    for (const Element& e : elements) {
        const int16_t end = int16_t(kKeyFrames * (e.keys + 1));
        ScriptSpec spec;
        if (e.meter) {
            spec.channelStates = {0};
            spec.curves = {{0, {}}};
            spec.events.push_back(ScriptSpec::HudBinding(4, 0, uint16_t(end + 1), 0, 0x1500007a, -1, kHudMeterScript));
        }
        for (uint32_t text : e.texts) spec.events.push_back(ScriptSpec::HudText(0, uint16_t(end + 1), text));
        for (int k = 0; k < e.keys; ++k) spec.events.push_back(ScriptSpec::HudKey(int16_t(kKeyFrames * (k + 1))));
        spec.events.push_back(ScriptSpec::Short(18, end));
        b.AddScript(e.script, spec);
    }
    AddHudScripts(b, {{kHudMeterScript, 3}});
    for (HashCode code : {HashCode(0x06000027), HashCode(0x06000017), HashCode(0x06000018), HashCode(0x06000019)}) {
        GeoFileBuilder::Texture texture;
        texture.images = {std::vector<uint8_t>(texture.ImageBytes(), kHudTexel)};
        b.AddTexture(code, texture);
    }
    AddHudOverlays(b);
    AddHudInventory(b);
}

void GameDataSet::AddHudInventory(GeoFileBuilder& b)
{
    AddHudScripts(b, {{0x0400000b, 8, 0x45000027}, {0x04000271, 1}});
}

void GameDataSet::AddHudOverlays(GeoFileBuilder& b)
{
    AddHudScripts(b, {{0x04000093, 1}, {0x0400016f, 1}});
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
    for (const HudScript& s : scripts) {
        ScriptSpec spec;
        const int16_t end = int16_t(kKeyFrames * (s.keys + 1));
        if (s.text) spec.events.push_back(ScriptSpec::HudText(0, uint16_t(end + 1), uint32_t(s.text)));
        for (int k = 0; k < s.keys; ++k) spec.events.push_back(ScriptSpec::HudKey(int16_t(kKeyFrames * (k + 1))));
        spec.events.push_back(ScriptSpec::Short(18, end));
        b.AddScript(s.entity, spec);
    }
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
        GeoFileBuilder::AnimSpec spec;
        spec.frameCount = 10;
        spec.frameRate = 60;
        spec.boneCount = 2;
        spec.key = a.code;
        if (a.moves) {
            spec.rootAxes = KW_ROOT_TX;
            spec.endTranslation[0] = 10.0f;
        }
        std::vector<KeyChannel> channels;
        channels.push_back(a.moves ? PolynomialChannel(line, 10) : ConstantChannel(0, 10));
        while (channels.size() < 9) channels.push_back(ConstantChannel(0, 10));
        const std::vector<uint8_t> keys = EncodeKeyBlock(channels, 0, 10);
        b.AddAnimEntry(a.code, b.AddAnim(animPart, spec), b.AddBlob(animPart, keys, 4), uint32_t(keys.size()));
        b.SetAnimModel(a.code, kCharacterSkin);
    }
    b.AddPlayList(0, kCharacterStandList, {{0, 1.0f, {{kCharacterStandAnim}}}});
    // Index 1 of the character-animation table is kCharacterStand (the default list is 0).
    b.AddCommandSet(0, 0x09000002, {{1, {{0x0c000004u, kCharacterStandList}}}});
    b.AddCommandSet(0, kCharacterStand, {});
}

std::vector<GameDataSet::Text> GameDataSet::ScriptTexts() { return {{kLoadingText, kLoadingString}}; }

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
        if (s.subFile == kScriptTextSubFile)
            for (const Text& t : ScriptTexts()) entries.push_back({HashCode(t.id), t.string, true, {}});
        b.AddTextTable(b.AddPart(s.subFile), 0x23000001 + index, entries);
        (s.entity == kMainTexts ? mainTables : s.entity == kTexts49 ? tables49 : tables22).push_back(index);
        ++index;
    }
    b.AddEntry(kGeoType20, kMainTexts, b.AddKeyedTable(0, mainTables));
    b.AddEntry(kGeoType20, kTexts49, b.AddKeyedTable(0, tables49));
    b.AddEntry(kGeoType20, kTexts22, b.AddKeyedTable(0, tables22));
    return Bytes(b);
}

std::vector<GameDataSet::File> GameDataSet::Files(Variant variant)
{
    std::vector<File> files;
    files.push_back({kFrontEndLevel, LevelFile(kFrontEndLevel), kLevelTypeWord});
    if (variant != kNoTestLevelFile)
        files.push_back(
            {kTestLevel, LevelFile(kTestLevel, variant != kTestLevelWithoutMap, TestLevelTriggers()), kLevelTypeWord});
    files.push_back({kFontFile, FontFile(), 0});
    files.push_back({kTextFile, TextFile(), 0});
    files.push_back({kHudFile, HudFile(), 0});
    for (HashCode code : {kPlayerFile, kWatchBotFile}) files.push_back({code, PlayerFile(code), 0});
    files.push_back({kPatternFile, PatternFile(), 0});
    files.push_back({kMessageScreenFile, MessageScreenFile(), 0});
    if (variant == kWithScreens) {
        files.push_back({kBootScreenFile, HudScriptFile(kBootScreenFile, {{kLanguageScreenScript, 3}}), 0});
        files.push_back(
            {kLoadingScreenFile, HudScriptFile(kLoadingScreenFile, {{kLoadingScreenScript, 5, kLoadingText}}), 0});
        files.push_back({kDemoExitScreenFile, HudScriptFile(kDemoExitScreenFile, {{kLanguageScreenScript, 3}}), 0});
    }
    for (File& f : SoundFiles()) files.push_back(std::move(f));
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

}  // namespace TestSupport
