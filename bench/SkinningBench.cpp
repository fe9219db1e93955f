// CPU skinning of a 10,000-vertex mesh with four bones a vertex (the software path:
// palette from the skeleton's matrices and pivots, weighted positions, normals by the
// first bone) beside the same arithmetic written with glm over the same vertices and
// weights. tools/run-bench.sh (area "anim") reports the ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWSkinDrawContext.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/engine/SkinFile.h"

using namespace TestSupport;

namespace {

constexpr int kVertices = 10000, kBones = 4;
constexpr HashCode kMesh = 0x02000001u;

// The scene shared by both benchmarks. It owns the file and the skeleton, while mesh and the model
// record in context point into the file's image and are valid only as long as file lives. A failed
// setup step leaves mesh null, which is what the benchmarks test.
struct Rig {
    std::unique_ptr<SkinFile> file;
    KWItemRender_SkinAnim* skeleton = nullptr;
    KWGeoEntity* mesh = nullptr;
    KWSkinDrawContext context{};
    PCEntityCache instance;

    Rig()
    {
        GeoFileBuilder b;
        MeshSpec m;
        GeoFileBuilder::SkinSpec s;
        GeoFileBuilder::SkinSpec::BoneList list;
        for (int i = 0; i < kBones; ++i) {
            s.parents.push_back(i == 0 ? uint16_t(0xFFFF) : uint16_t(i - 1));
            s.bindPositions.push_back({0.0f, float(i), 0.0f, 0.0f});
            list.bones.push_back(uint8_t(i));
        }
        for (int v = 0; v < kVertices; ++v) {
            // f runs from 0 to just under 1, so vertex 5000 sits at (0.5, 1, 0.5), with normal (0,
            // 1, 0) and 0.5 for both texture coordinates.
            const float f = float(v) / kVertices;
            m.vertices.push_back({f, 2.0f * f, 1.0f - f, 0.0f, 1.0f, 0.0f, f, f});
            GeoFileBuilder::SkinSpec::Weight w;
            // Slots are stored as three times the position in the bone list, so 0, 3, 6, 9 mean
            // entries 0 to 3; the glm loop divides by 3 to get back. The weights add up to 1.
            w.slots = {0, 3, 6, 9};
            w.weights = {0.4f, 0.3f, 0.2f, 0.1f};
            list.weights.push_back(w);
        }
        GeoFileBuilder::SkinSpec::ModelEntity e;
        e.boneLists = {list};
        s.entities = {e};
        b.AddEntityEntry(kMesh, b.AddMesh(0, m));
        b.AddEntry(kGeoAnimSkins, SkinFile::kSkin, b.AddSkin(0, s));
        file = std::make_unique<SkinFile>(b);
        if (!file->Linked()) return;
        skeleton = file->BuildSkeleton();
        if (!skeleton) return;
        skeleton->SetMainModel(file->File(), SkinFile::kSkin);
        for (int i = 0; i < kBones; ++i) {
            KWMatrix& r = skeleton->m_pMatrices[i];
            r = KWMatrix::Identity();
            // 0.8 and 0.6 give rows of unit length (0.64 + 0.36 = 1), so this is a rotation about
            // z without scaling. Row 3 holds the translation, for example (2, 0.5, -2) for bone 2.
            r.m[0][0] = r.m[1][1] = 0.8f;
            r.m[0][1] = 0.6f, r.m[1][0] = -0.6f;
            r.m[3][0] = float(i), r.m[3][1] = 0.5f, r.m[3][2] = -float(i);
        }
        skeleton->SelectSlot(3)->m_Selected.Set(file->File(), SkinFile::kSkin);
        skeleton->UpdateSlotRecord(3);
        // Set only after the early returns above, so a non-null mesh also means that the skeleton
        // was built.
        mesh = file->Image().Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
        const auto* skin = file->Image().Header()->FindAnimSkin(SkinFile::kSkin)->Target<KWGeoAnimSkin>();
        context = {skin->ModelRecord(0), skeleton, nullptr, 0, 0};
    }
    ~Rig()
    {
        // This runs before the members are destroyed, so the file is still alive while the
        // instance is cleared and the skeleton deleted. After a failed setup the skeleton is null
        // and the delete does nothing.
        instance.Clear();
        delete skeleton;
    }
};

// Copies row r into glm column r, because g[r] is a column. That is why callers write v *
// glm::transpose(g): it yields the sum of v[r] times row r, the row-vector product.
glm::mat4 G(const KWMatrix& m)
{
    glm::mat4 g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) g[r][c] = m.m[r][c];
    return g;
}

void BM_SkinVerticesCpu_KW(benchmark::State& state)
{
    Rig rig;
    if (!rig.mesh) {
        state.SkipWithError("no rig");
        return;
    }
    for (auto _ : state) {
        rig.mesh->SkinVerticesCpu(rig.context, &rig.instance);
        benchmark::DoNotOptimize(rig.instance.m_pBlockA);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

void BM_SkinVerticesCpu_glm(benchmark::State& state)
{
    Rig rig;
    if (!rig.mesh) {
        state.SkipWithError("no rig");
        return;
    }
    const KWGeoAnimSkin* skin = rig.skeleton->SkinData();
    const uint8_t* source = rig.mesh->Vertices();
    const KWSkinBoneList* list = rig.context.m_pPart->BoneList(0);
    const KWSkinWeight* weights = list->Weights();
    std::vector<uint8_t> out(size_t(kVertices) * 32);
    for (auto _ : state) {
        // The palette: bone matrices (row vectors) with the pivot correction.
        glm::mat4 palette[kBones];
        for (int i = 0; i < kBones; ++i) {
            const int k = list->Bones()[i];
            const glm::mat4 m = G(rig.skeleton->m_pMatrices[k]);
            const KWVector& p = skin->Pivots()[k];
            // Subtracting the moved pivot from the translation makes the bone turn about its
            // pivot. On bone 1, a pivot of (0, 1, 0, 0) moves to (-0.6, 0.8, 0), so the
            // translation (1, 0.5, -1) becomes (1.6, -0.3, -1), and a vertex at the pivot lands on
            // (1, 0.5, -1).
            const glm::vec4 moved = glm::vec4(p.x, p.y, p.z, p.w) * glm::transpose(m);
            palette[i] = m;
            palette[i][3] -= glm::vec4(moved.x, moved.y, moved.z, 0.0f);
        }
        for (int v = 0; v < kVertices; ++v) {
            // A vertex is 32 bytes, or eight floats: position in 0 to 2, normal in 3 to 5, then
            // the texture coordinates.
            const float* in = reinterpret_cast<const float*>(source + 32 * size_t(v));
            const glm::vec4 pos(in[0], in[1], in[2], 1.0f);
            const KWSkinWeight& w = weights[v];
            glm::vec4 acc(0.0f);
            for (int s = 0; s < 4; ++s) {
                if (w.m_Weights[s] == 0.0f) continue;
                acc += w.m_Weights[s] * (pos * glm::transpose(palette[w.m_Slots[s] / 3]));
            }
            // With w = 0 the palette's translation row drops out, so the normal is only rotated.
            const glm::vec4 n = glm::vec4(in[3], in[4], in[5], 0.0f) * glm::transpose(palette[w.m_Slots[0] / 3]);
            float* o = reinterpret_cast<float*>(out.data() + 32 * size_t(v));
            o[0] = acc.x, o[1] = acc.y, o[2] = acc.z;
            o[3] = n.x, o[4] = n.y, o[5] = n.z;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

}  // namespace

BENCHMARK(BM_SkinVerticesCpu_KW);
BENCHMARK(BM_SkinVerticesCpu_glm);
