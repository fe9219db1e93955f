// HUD script elements, one frame: 20 root elements, each looping inside a key of a
// script of 60 object bindings (nested scripts, each on a channel of its own, over
// staggered frame ranges), ticked as their views tick them: the timeline step, the
// channel pass over the bindings when the integer frame changed, the frame applied to
// the script animator and the pending work of the bindings in range. Beside it a plain
// loop over contiguous arrays of the same records: the same range tests and one virtual
// call per record (ratio; goal: under 0.2 ms a frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Code/Game/hud/XHudScriptWnd.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"

namespace {

using TestSupport::ScriptSpec;

constexpr HashCode kFile = 0x01000077u;
constexpr uint32_t kScript = 0x04000001u, kNested = 0x04000002u;
constexpr int kElements = 20, kBindings = 60;
// The looping key spans frames 1 to 110 of a 120-frame script at 30 frames a second
// (half a frame a tick; the loop wraps once the step passes the key's end, which must
// lie before the script's last frame); binding i spans 20 frames from frame 2i (mod 100).
constexpr int kKeyStart = 1, kKeyEnd = 110, kScriptEnd = 120, kBindingFrames = 20;
constexpr float kSpeed = 0.5f;

int BindingStart(int i) { return (2 * i) % 100; }

std::unique_ptr<TestSupport::RegisteredGeoFile> MakeFile()
{
    TestSupport::GeoFileBuilder b(kFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    ScriptSpec nested;
    nested.events = {ScriptSpec::Short(18, 30)};
    b.AddScript(kNested, nested);
    ScriptSpec spec;
    spec.events.push_back(ScriptSpec::HudKey(kKeyStart, 0x2));
    for (int i = 0; i < kBindings; ++i) {
        spec.channelStates.push_back(0);
        spec.curves.push_back({0, {}});
    }
    // Records in frame order, as a script holds them.
    for (int f = 0; f < kScriptEnd; ++f)
        for (int i = 0; i < kBindings; ++i)
            if (BindingStart(i) == f)
                spec.events.push_back(ScriptSpec::HudBinding(4, int16_t(f), kBindingFrames, uint8_t(i),
                                                             0x15000100u + uint32_t(i), -1, kNested));
    spec.events.push_back(ScriptSpec::HudKeyEnd(kKeyEnd));
    spec.events.push_back(ScriptSpec::Short(18, kScriptEnd));
    b.AddScript(kScript, spec);
    return std::make_unique<TestSupport::RegisteredGeoFile>(b);
}

void BM_HudScriptFrame(benchmark::State& state)
{
    g_FrameRate.frameFactor = 1.0f;
    KWDisplay::SetInstance(new StubDisplay());
    g_Display->m_Mode = KWDisplay::DefaultMode();
    std::unique_ptr<TestSupport::RegisteredGeoFile> file = MakeFile();
    std::vector<XHudScriptWnd*> elements;
    bool loaded = file->linked;
    for (int e = 0; loaded && e < kElements; ++e) {
        auto* element = new XHudScriptWnd();
        elements.push_back(element);
        loaded = element->LoadScript(kScript, kFile, -1, 0.0f) &&
                 element->m_ObjectBindings.GetCount() == kBindings && element->m_Timeline.m_Keys.GetCount() == 1;
        element->m_PlayMode = XHudScriptTimeline::kForward;
        // Staggered: the elements' frames change on different ticks.
        for (int i = 0; i < e; ++i) element->Tick(false);
    }
    if (!loaded) state.SkipWithError("the HUD script did not load");
    for (auto _ : state) {
        if (!loaded) break;
        for (XHudScriptWnd* element : elements) element->Tick(false);
    }
    int resolved = 0;
    for (XHudScriptWnd* element : elements) {
        for (int i = 0; i < element->m_ObjectBindings.GetCount(); ++i)
            resolved += element->m_ObjectBindings[i].item != nullptr;
        delete element;
    }
    state.counters["bindings_resolved"] = double(resolved);
    KWDisplay::DeleteInstance();
}

// The reference: per element a time that advances and loops inside the key, and per
// changed integer frame the records' range tests over a contiguous array, with one
// virtual call per record (the enter or leave hook of a record that crossed its edge,
// else a per-record query).
struct Record {
    int32_t start, end;
    uint32_t flags;
};

class Hooks {
public:
    virtual ~Hooks() = default;
    virtual bool Enter(Record& r) = 0;
    virtual void Leave(Record& r) = 0;
    virtual bool Shown(const Record& r) = 0;
};

class CountingHooks final : public Hooks {
public:
    bool Enter(Record& r) override { return (++entered & 1) || r.start >= 0; }
    void Leave(Record&) override { ++left; }
    bool Shown(const Record& r) override { return (r.flags & 0x10) != 0; }
    uint64_t entered = 0, left = 0;
};

bool InRange(const Record& r, float t)
{
    return r.start != -1 && float(r.start) <= t && (r.end == -1 || t <= float(r.end));
}

void BM_PlainRangeTestsAndVirtualCalls(benchmark::State& state)
{
    std::vector<Record> records(size_t(kElements) * kBindings);
    for (int e = 0; e < kElements; ++e)
        for (int i = 0; i < kBindings; ++i)
            records[size_t(e) * kBindings + size_t(i)] = {BindingStart(i), BindingStart(i) + kBindingFrames - 1, 0x30};
    std::vector<float> time(kElements);
    for (int e = 0; e < kElements; ++e) time[size_t(e)] = float(kKeyStart) + kSpeed * float(e);
    std::unique_ptr<Hooks> hooks = std::make_unique<CountingHooks>();
    uint64_t shown = 0;
    for (auto _ : state) {
        for (int e = 0; e < kElements; ++e) {
            const float old = time[size_t(e)];
            float now = old + kSpeed;
            if (now > float(kKeyEnd)) now = float(kKeyStart);
            time[size_t(e)] = now;
            const float oldFrame = std::floor(old + 0.01f), newFrame = std::floor(now + 0.01f);
            if (oldFrame == newFrame) continue;
            Record* r = &records[size_t(e) * kBindings];
            for (int i = 0; i < kBindings; ++i) {
                const bool was = InRange(r[i], oldFrame), is = InRange(r[i], now);
                if (was && !is) {
                    hooks->Leave(r[i]);
                } else if (is && !was) {
                    r[i].flags = (r[i].flags & ~0x10u) | (hooks->Enter(r[i]) ? 0x30u : 0x20u);
                } else {
                    shown += hooks->Shown(r[i]);
                }
            }
        }
        benchmark::DoNotOptimize(shown);
        benchmark::DoNotOptimize(records.data());
    }
}

BENCHMARK(BM_HudScriptFrame);
BENCHMARK(BM_PlainRangeTestsAndVirtualCalls);

}  // namespace
