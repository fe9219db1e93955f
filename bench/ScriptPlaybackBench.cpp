// Keyframe script playback: one update of a script animator whose 32 transform
// channels each play position, rotation and colour tracks of 64 keys (uneven key
// times), beside a plain loop that samples the same keys for the same 32 channels by
// binary search (std::upper_bound, a straight line for position and colour, KWQuat's
// slerp for rotation) and stores the values. Both advance one script frame per update
// and wrap after 600 frames (ours by a jump back to frame 0, outside the timing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/core/KWObjectPool.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Platform/Address32.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

namespace {

using Spec = TestSupport::ScriptSpec;
constexpr HashCode kScript = 0x04000001u;
constexpr int kChannels = 32, kKeys = 64, kWrapFrame = 600;

// Key times 0, 10, 19, 30, ... (steps of 9 to 11 frames), channel c's values offset by c.
struct Keys {
    std::vector<float> times, rotationTimes, colourTimes;  // one copy per track
    std::vector<float> position, rotation, colour;  // time then components, per key
};

Keys MakeKeys(int c)
{
    Keys k;
    float t = 0.0f;
    for (int i = 0; i < kKeys; ++i) {
        k.times.push_back(t);
        const float v = float(i + c);
        k.position.insert(k.position.end(), {t, v, 0.5f * v, -v});
        const float angle = 0.1f * v;
        k.rotation.insert(k.rotation.end(), {t, 0.0f, std::sin(angle), 0.0f, std::cos(angle)});
        k.colour.insert(k.colour.end(), {t, v / 100.0f, 0.5f, 1.0f - v / 100.0f});
        t += 9.0f + float((i * 7) % 3);
    }
    k.rotationTimes = k.colourTimes = k.times;
    return k;
}

struct ScriptWorld {
    ScriptWorld()
    {
        Spec spec;
        spec.frameRate = 60.0f;
        for (int c = 0; c < kChannels; ++c) {
            const Keys k = MakeKeys(c);
            spec.curves.push_back({0,
                                   {{KW_CURVE_POSITION, kKeys, k.position, {}},
                                    {KW_CURVE_ROTATION, kKeys, k.rotation, {}},
                                    {KW_CURVE_COLOUR, kKeys, k.colour, {}}}});
            spec.channelStates.push_back(3);
            spec.events.push_back(Spec::Event(9, 0, 30000, uint16_t(c), uint8_t(c)));
        }
        spec.events.push_back(Spec::Short(18, 30000));
        TestSupport::GeoFileBuilder b;
        b.AddScript(kScript, spec);
        image = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
        linked = image->Link("bench.geo");
        file = new KWGeoFile;
        file->m_pImage = image->Header();
        image->Header()->m_Owner = Platform::ToAddr32(file);
        script = static_cast<KWItemAnimator_Script*>(KWItemAnimator_Script::Create());
        linked = linked && script->Bind(file, kScript);
        if (linked) script->RunEvents(1.0f);  // starts the channels
    }
    ~ScriptWorld()
    {
        delete script;
        file->m_pImage = nullptr;
        delete file;
        g_AnimatorPool.DestroyAnimatorPool();
    }
    std::unique_ptr<TestSupport::GeoImageFixture> image;
    KWGeoFile* file = nullptr;
    KWItemAnimator_Script* script = nullptr;
    bool linked = false;
};

void BM_ScriptPlayback32Channels(benchmark::State& state)
{
    ScriptWorld world;
    if (!world.linked) {
        state.SkipWithError("the script did not link or bind");
        return;
    }
    KWItemAnimator_Script* s = world.script;
    for (auto _ : state) {
        s->RunEvents(1.0f);
        s->ReapFinishedChannels();
        if (s->GetFrame() >= float(kWrapFrame)) {
            state.PauseTiming();
            s->SetFrame(0.0f);
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(s->Channel(kChannels - 1)->m_pAnimator->m_Position);
}

// The same values by binary search over each track's key times.
struct PlainChannel {
    Keys keys;
    KWVector position{}, colour{};
    KWQuat rotation{};
};

inline int Segment(const std::vector<float>& times, float t)
{
    const auto it = std::upper_bound(times.begin(), times.end(), t);
    return int(it - times.begin()) - 1;
}

void SampleLinear(const std::vector<float>& keys, int stride, int i, int n, float t, float* out, int d)
{
    if (i >= n - 1) {
        for (int k = 0; k < d; ++k) out[k] = keys[size_t((n - 1) * stride + 1 + k)];
        return;
    }
    const float* a = &keys[size_t(i * stride)];
    const float* b = a + stride;
    const float f = (b[0] - t) / (b[0] - a[0]);
    for (int k = 0; k < d; ++k) out[k] = (a[1 + k] - b[1 + k]) * f + b[1 + k];
}

void BM_PlainBinarySearchSampling(benchmark::State& state)
{
    std::vector<PlainChannel> channels(kChannels);
    for (int c = 0; c < kChannels; ++c) channels[size_t(c)].keys = MakeKeys(c);
    float frame = 1.0f;
    for (auto _ : state) {
        for (PlainChannel& ch : channels) {
            float v[4];
            int i = std::max(0, Segment(ch.keys.times, frame));
            SampleLinear(ch.keys.position, 4, i, kKeys, frame, v, 3);
            ch.position = {v[0], v[1], v[2], 0.0f};
            i = std::max(0, Segment(ch.keys.colourTimes, frame));
            SampleLinear(ch.keys.colour, 4, i, kKeys, frame, v, 3);
            ch.colour = {v[0], v[1], v[2], 1.0f};
            i = std::max(0, Segment(ch.keys.rotationTimes, frame));
            if (i >= kKeys - 1) {
                const float* q = &ch.keys.rotation[size_t((kKeys - 1) * 5 + 1)];
                ch.rotation = {q[0], q[1], q[2], q[3]};
            } else {
                const float* a = &ch.keys.rotation[size_t(i * 5)];
                const float* b = a + 5;
                const KWQuat qa{a[1], a[2], a[3], a[4]}, qb{b[1], b[2], b[3], b[4]};
                ch.rotation = KWQuat::Slerp(qa, qb, (frame - a[0]) / (b[0] - a[0]));
            }
        }
        frame += 1.0f;
        if (frame >= float(kWrapFrame)) frame = 0.0f;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(channels.back().position);
}

}  // namespace

BENCHMARK(BM_ScriptPlayback32Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBinarySearchSampling)->Unit(benchmark::kMicrosecond);
