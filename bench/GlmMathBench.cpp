// Engine math beside glm on the same inputs: 4 x 4 multiply, quaternion slerp and
// the transform of an axis-aligned box (ns per operation).
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <random>
#include <vector>

#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWQuat.h"

namespace {

// Runs three operations twice each, once with the engine's types and once with glm, over one
// shared set of random inputs. In() builds that set once, and each benchmark fetches its
// references before its timed loop. The loops step an index through the set and hand each result
// to DoNotOptimize, so the work can't be discarded. The count must stay a power of two, because
// the loops wrap with a mask: 1023 + 1 = 1024, and 1024 & 1023 = 0.
constexpr size_t kCount = 1024;  // inputs cycled through, so nothing folds to a constant

struct Inputs {
    std::vector<KWMatrix> kwMatrices;
    std::vector<glm::mat4> glmMatrices;
    std::vector<KWQuat> kwQuats;
    std::vector<glm::quat> glmQuats;
    std::vector<KWBox> kwBoxes;
    std::vector<glm::vec3> glmMins, glmMaxs;
    std::vector<float> ts;

    Inputs()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(-3, 3), t(0, 1);
        for (size_t i = 0; i < kCount; ++i) {
            // Draws inside braces are evaluated left to right, so the fixed seed fills the
            // components in the same order whichever compiler builds this.
            KWMatrix m = KWMatrix::FromRotation({u(rng), u(rng), u(rng), 0}, KW_EULER_ZYX);
            m.SetRow(3, {u(rng), u(rng), u(rng), 1});
            kwMatrices.push_back(m);
            glm::mat4 g;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) g[r][c] = m.m[r][c];  // same numbers, glm's column-major storage
            glmMatrices.push_back(g);
            const KWQuat q = KWQuat::FromRotation({u(rng), u(rng), u(rng), 0}, KW_EULER_XYZ);
            kwQuats.push_back(q);
            // This glm constructor takes w first, unlike the x, y, z, w order of the storage.
            glmQuats.push_back(glm::quat(q.w, q.x, q.y, q.z));
            const float x = u(rng), y = u(rng), z = u(rng);
            // Each box measures 1 x 2 x 3 from its random low corner, so min stays below max on
            // every axis; the glm corners below repeat the same numbers.
            kwBoxes.push_back({{x, y, z, 1}, {x + 1, y + 2, z + 3, 1}});
            glmMins.emplace_back(x, y, z);
            glmMaxs.emplace_back(x + 1, y + 2, z + 3);
            ts.push_back(t(rng));
        }
    }
};

const Inputs& In()
{
    static const Inputs inputs;
    return inputs;
}

void BM_MatrixMultiply_KW(benchmark::State& state)
{
    const auto& m = In().kwMatrices;
    size_t i = 0;
    for (auto _ : state) {
        KWMatrix r;
        MatrixMultiply(&r, &m[i], &m[(i + 1) & (kCount - 1)]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}

void BM_MatrixMultiply_glm(benchmark::State& state)
{
    const auto& m = In().glmMatrices;
    size_t i = 0;
    for (auto _ : state) {
        // The operands are swapped because each glm matrix holds the engine's rows as columns and
        // so is the transpose: (AB)^T = B^T A^T.
        glm::mat4 r = m[(i + 1) & (kCount - 1)] * m[i];
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}

void BM_Slerp_KW(benchmark::State& state)
{
    const auto& q = In().kwQuats;
    const auto& t = In().ts;
    size_t i = 0;
    for (auto _ : state) {
        KWQuat r = KWQuat::Slerp(q[i], q[(i + 1) & (kCount - 1)], t[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}

void BM_Slerp_glm(benchmark::State& state)
{
    const auto& q = In().glmQuats;
    const auto& t = In().ts;
    size_t i = 0;
    for (auto _ : state) {
        glm::quat r = glm::slerp(q[i], q[(i + 1) & (kCount - 1)], t[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}

void BM_BoxTransform_KW(benchmark::State& state)
{
    const auto& b = In().kwBoxes;
    const auto& m = In().kwMatrices;
    size_t i = 0;
    for (auto _ : state) {
        // Box i meets matrix i + 7, wrapped: box 1020 takes matrix 1027 & 1023 = 3. The glm
        // version must use the same pairing.
        KWBox r = b[i].Transform(m[(i + 7) & (kCount - 1)]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}

// The same enclosing-box method written with glm's vector operations.
void BM_BoxTransform_glm(benchmark::State& state)
{
    const auto& lo = In().glmMins;
    const auto& hi = In().glmMaxs;
    const auto& m = In().glmMatrices;
    size_t i = 0;
    for (auto _ : state) {
        const glm::mat4& g = m[(i + 7) & (kCount - 1)];
        // Both corners start at the translation, which the engine's row 3 put in glm's column 3.
        glm::vec3 rlo(g[3]), rhi(g[3]);
        for (int a = 0; a < 3; ++a) {
            const glm::vec3 axis(g[a]);
            const glm::vec3 p = axis * lo[i][a], q = axis * hi[i][a];
            // A negative matrix element swaps the ends, hence min and max per component: with
            // element -2 and a box from 1 to 2, the products are -2 and -4, so -4 goes to the low
            // corner and -2 to the high one.
            rlo += glm::min(p, q);
            rhi += glm::max(p, q);
        }
        benchmark::DoNotOptimize(rlo);
        benchmark::DoNotOptimize(rhi);
        i = (i + 1) & (kCount - 1);
    }
}

}  // namespace

BENCHMARK(BM_MatrixMultiply_KW);
BENCHMARK(BM_MatrixMultiply_glm);
BENCHMARK(BM_Slerp_KW);
BENCHMARK(BM_Slerp_glm);
BENCHMARK(BM_BoxTransform_KW);
BENCHMARK(BM_BoxTransform_glm);
