// Instance batch drawing: 64 batches of 199 instances of a 4-vertex strip drawn by the
// quad-batch list on the recording device (shader path: one transform upload, colour
// and draw per instance), beside glm composing the same matrices (scale, Rz Ry Rx,
// position, then view x projection) and storing them with the colours. The batches are
// filled outside the timing; ours is the Draw call alone.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWEffectsSys.h"
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/DisplayTestKit.h"
#include "tests/support/engine/GeoImageFixture.h"

namespace {

using TestSupport::GeoFileBuilder;
// The same key registers the entity in the built file and names it in every Reserve call, so the
// two uses have to stay equal.
constexpr HashCode kEntity = 0x02000021u;
constexpr int kBatches = 64;
// Each batch is filled to the list's own limit. With 199 records a batch, one iteration draws 64 x
// 199 = 12,736 instances.
constexpr uint32_t kPerBatch = KWQuadBatchList::kMaxRecords;

// The smallest effects system the batches can be reserved for. It declares no class record of its
// own, so s_Class is the inherited one.
struct Source : KWEffectsSys {
    bool IsLocalSpace() const override { return false; }
    const KWClassRecord* GetClass() const override { return &s_Class; }
};

// The placements every iteration draws: random angles, scales, positions and colours.
std::vector<KWQuadInstance> Instances()
{
    // The fixed seed gives both benchmarks the same placements, since each calls this function for
    // its own copy.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), scale(0.5f, 2.0f), place(-50.0f, 50.0f);
    std::vector<KWQuadInstance> v(size_t(kBatches) * kPerBatch);
    for (KWQuadInstance& r : v) {
        // Clears the fields not set below. The records are later copied whole, so a leftover value
        // would reach the list too.
        r = {};
        r.m_Scale = {scale(random), scale(random), scale(random), 1};
        r.m_Angles = {angle(random), angle(random), angle(random), 0};
        r.m_Position = {place(random), place(random), place(random), 1};
        r.m_Colour = {0.25f, 0.5f, 0.75f, 1.0f};
        // The glm loop multiplies a scale into every matrix, so every record has its scale
        // switched on as well.
        r.m_ScaleOn = 1;
    }
    return v;
}

// Writes the global transforms that both benchmarks start from. Vectors are rows here, so m[3][2]
// moves z by 100 and m[2][3] adds z to w. A point at the origin gets z = 100 and w = 100 + 1 =
// 101. Positions between -50 and 50 are halved by the view, which keeps w between 76 and 126,
// above zero.
void SetViewProjection()
{
    g_Transforms.View = KWMatrix::Scaling(0.5f, 0.5f, 0.5f);
    g_Transforms.View.m[3][2] = 100.0f;
    g_Transforms.Projection = KWMatrix::Identity();
    g_Transforms.Projection.m[2][3] = 1.0f;
    g_Transforms.World = KWMatrix::Identity();
}

// Builds a display on a recording device and a one-entity geometry file, then times only Draw. The
// locals are declared so that what is pointed to outlives its user: the platform and owners come
// before the display, and the linked image before the file object that borrows its header.
void BM_InstanceBatchDraw(benchmark::State& state)
{
    TestSupport::ScopedSettingsFile settings;
    displaytest::FakePlatform platform;
    displaytest::RecordingOwners owners;
    PCDisplay display{&platform, &owners};
    // Cleared before the display starts and again at the end, so that state cached for one device
    // is not carried over to the next.
    ClearRenderStateCache();
    if (!display.Init()) {
        state.SkipWithError("the recording display did not start");
        return;
    }
    // The global points at a local from here on, so each later way out has to set it back to null.
    // The return above comes before this line and needs no reset.
    g_Display = &display;
    display.m_UseShaders = 1;
    SetViewProjection();
    GeoFileBuilder b;
    b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
    b.AddEntityEntry(kEntity, b.AddInstanceEntity(0, GeoFileBuilder::InstanceQuad(), 0, 0, -1));
    TestSupport::GeoImageFixture image(b.Build());
    auto file = std::make_unique<KWGeoFile>();
    if (!image.Link()) {
        state.SkipWithError("the instance entity did not link");
        g_Display = nullptr;
        return;
    }
    // The header still belongs to the image fixture. The file object only borrows it, which is why
    // the pointer is taken back before the file is destroyed.
    file->m_pImage = image.Header();
    Source source;
    source.m_Definition.Set(file.get(), 0x0A000001u);
    const std::vector<KWQuadInstance> instances = Instances();
    auto list = std::make_unique<KWQuadBatchList>();
    size_t draws = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied in every iteration, so the count read after Draw covers one frame and the record
        // does not grow with the run.
        platform.device->m_BufferDraws.clear();
        list->BeginFrame();
        bool full = true;
        for (int k = 0; k < kBatches; ++k) {
            // A null result ends the filling early. The frame is still drawn with the batches
            // reserved so far, and the error is reported after the timer has been resumed.
            auto* r = static_cast<KWQuadInstance*>(list->Reserve(&source, kEntity, 0, kPerBatch));
            if (!r) {
                full = false;
                break;
            }
            // Batch k takes its own slice of the instances: batch 2 starts at 2 x 199 = 398.
            std::memcpy(static_cast<void*>(r), &instances[size_t(k) * kPerBatch], kPerBatch * sizeof(KWQuadInstance));
        }
        state.ResumeTiming();
        list->Draw();
        if (!full) state.SkipWithError("a batch could not be reserved");
        // Overwritten each time, so the counter shows the last iteration's draws and not a sum.
        draws = platform.device->m_BufferDraws.size();
    }
    state.counters["draws"] = double(draws);
    // Counts instances, as the glm benchmark does, so the two items-per-second figures compare
    // directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatches * kPerBatch);
    // The list goes first, while the source, the file image and the display it worked with are all
    // still in place.
    list.reset();
    file->m_pImage = nullptr;
    g_Display = nullptr;
    ClearRenderStateCache();
}

// Composes one matrix per instance from the same placements and stores it with the colour, with no
// display or draw calls involved.
void BM_GlmInstanceMatrices(benchmark::State& state)
{
    SetViewProjection();
    const std::vector<KWQuadInstance> instances = Instances();
    glm::mat4 viewProjection;
    const KWMatrix vp = g_Transforms.View * g_Transforms.Projection;
    // glm indexes by column first, so copying [i][j] to [i][j] turns the engine's row i into glm's
    // column i. That is the transpose needed to go from row vectors to column vectors: the
    // translation in row 3 lands in column 3.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) viewProjection[i][j] = vp.m[i][j];
    struct Constants {
        glm::mat4 transform;
        glm::vec4 colour;
    };
    std::vector<Constants> out(instances.size());
    for (auto _ : state) {
        for (size_t i = 0; i < instances.size(); ++i) {
            const KWQuadInstance& r = instances[i];
            // Row vectors: scale, then Rz Ry Rx, then the position; glm's column
            // vectors compose the same transform right to left.
            const glm::mat4 placed = glm::translate(glm::mat4(1.0f), {r.m_Position.x, r.m_Position.y, r.m_Position.z}) *
                                     glm::eulerAngleXYZ(r.m_Angles.x, r.m_Angles.y, r.m_Angles.z) *
                                     glm::scale(glm::mat4(1.0f), {r.m_Scale.x, r.m_Scale.y, r.m_Scale.z});
            // With column vectors the rightmost matrix acts first, so the placement is applied
            // before the view and projection.
            out[i].transform = viewProjection * placed;
            out[i].colour = {r.m_Colour.x, r.m_Colour.y, r.m_Colour.z, r.m_Colour.w};
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out.back());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(instances.size()));
}

}  // namespace

BENCHMARK(BM_InstanceBatchDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlmInstanceMatrices)->Unit(benchmark::kMillisecond);
