// Skeleton pose sampling and evaluation beside the same work written with glm. Each
// case is a pair, ours (_KW) and the reference (_glm), that tools/run-bench.sh (area
// "anim") runs interleaved and reports as a ratio.
//
// - SampleSinglePose / SampleTwoPoses: 32, 64 and 128 bones with weight 1 and 0.5,
//   frames A and B half way apart (every bone translated). The reference does the same
//   lerps and slerps with glm over the same buffers. Counter ns_per_bone.
// - EvaluateAll: a binary-tree skeleton of 128 bones; the reference builds each local
//   matrix with glm and multiplies it down the hierarchy. Argument 1: only half the
//   bones are needed by the skin slots (ours skips the rest, the reference does not).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Kordwell/anim/KWAnimFrameRecord.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWPoseSample.h"
#include "tests/support/engine/SkinFile.h"

using namespace TestSupport;

namespace {

// A binary-tree skin of n bones (bone i's parent is (i - 1) / 2).
GeoFileBuilder::SkinSpec TreeSkin(int n)
{
    GeoFileBuilder::SkinSpec s;
    for (int i = 0; i < n; ++i) {
        // Bone 0 is the root and carries 0xFFFF instead of a parent index; bones 1 and 2 hang from
        // 0, bones 3 and 4 from 1, and so on.
        s.parents.push_back(i == 0 ? uint16_t(0xFFFF) : uint16_t((i - 1) / 2));
        s.bindLocal.push_back({0.0f, 1.0f, 0.0f, 1.0f});
    }
    // Depth first order: renumber so that every subtree is contiguous.
    std::vector<int> order, stack = {0};
    while (!stack.empty()) {
        const int b = stack.back();
        stack.pop_back();
        order.push_back(b);
        // The right child goes on the stack first so that the left one is popped first, and a
        // whole left subtree is finished before the right one starts. For n = 7 the order comes
        // out as 0, 1, 3, 4, 2, 5, 6.
        if (2 * b + 2 < n) stack.push_back(2 * b + 2);
        if (2 * b + 1 < n) stack.push_back(2 * b + 1);
    }
    // The inverse of order: index[old] is the new number. With n = 7, old bone 2 becomes 4 and old
    // bone 3 becomes 2.
    std::vector<int> index(static_cast<size_t>(n), 0);
    for (int k = 0; k < n; ++k) index[size_t(order[size_t(k)])] = k;
    std::vector<uint16_t> parents(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int p = s.parents[size_t(i)];
        // Both sides need translating: the position written to and the parent stored there. For n
        // = 7, old bone 6 with parent 2 stays at 6 but now names parent 4. A parent still comes
        // before its children, which the glm loop in RunEvaluateAll relies on. bindLocal holds the
        // same value for each bone, so it needs no reordering.
        parents[size_t(index[size_t(i)])] = p == 0xFFFF ? uint16_t(0xFFFF) : uint16_t(index[size_t(p)]);
    }
    s.parents = parents;
    return s;
}

// One animation frame made in memory: object is zeroed raw storage viewed as a KWGeoAnim, without
// running a constructor, and record holds the key data. RunSample keeps raw pointers into both, so
// a Frame must outlive the sample and its record must not be resized after construction.
struct Frame {
    alignas(16) uint8_t object[160] = {};
    std::vector<uint8_t> record;
    KWGeoAnim* Anim() { return reinterpret_cast<KWGeoAnim*>(object); }
    KWAnimFrameRecord* Rec() { return reinterpret_cast<KWAnimFrameRecord*>(record.data()); }
    Frame(int bones, float base)
    {
        // The counts are narrowed to eight bits: the largest case, 128, fits, while 256 would wrap
        // to 0.
        Anim()->m_BoneCount = uint8_t(bones);
        Anim()->m_TranslationCount = uint8_t(bones);
        for (int b = 0; b < bones; ++b) Anim()->m_TranslationSet.Set(b);
        const KWAnimFrameRecord::Layout l = Anim()->RecordLayout();
        // Rec() points into this buffer, so it has to get its size before the loop below writes
        // through it.
        record.assign(l.m_Size, 0);
        for (int i = 0; i < bones; ++i) {
            // The fourth component carries the angle, which grows with the bone: bone 10 of a
            // frame with base 0.5 gets 0.5 + 0.5 = 1.0, and an x translation of 10.5.
            Rec()->Rotations()[i] = KWQuat::FromAxisAngle({0.3f, 1.0f, 0.2f, base + 0.05f * float(i)});
            Rec()->Translations(l)[i] = {base + float(i), 1.0f, 0.5f, 1.0f};
        }
    }
};

// The glm::quat constructor takes w first, so the components can't be passed in x, y, z, w order.
glm::quat G(const KWQuat& q) { return glm::quat(q.w, q.x, q.y, q.z); }
glm::vec4 G(const KWVector& v) { return glm::vec4(v.x, v.y, v.z, v.w); }

// Runs one sampling case. Both variants go through the same setup, and only the body of the state
// loop is timed; two adds the second pair of frames, and ours picks the engine call or the glm
// loop.
void RunSample(benchmark::State& state, bool two, bool ours)
{
    const int bones = int(state.range(0));
    // Benchmark arguments are integers, so the weight arrives as a percentage: 100 gives 1,
    // anything else 0.5.
    const float weight = state.range(1) == 100 ? 1.0f : 0.5f;
    SkinFile file(TreeSkin(bones));
    KWItemRender_SkinAnim* skel = file.BuildSkeleton();
    if (!skel) {
        state.SkipWithError("no skeleton");
        return;
    }
    Frame a1(bones, 0.0f), b1(bones, 0.5f), a2(bones, 0.2f), b2(bones, 0.7f);
    KWGeoRef skinRef;
    skinRef.Set(file.File(), SkinFile::kSkin);
    KWPoseSample s;
    // The order matters: entries 0 and 1 are the first pair, 2 and 3 the second, matching the
    // pairs that the glm loop blends.
    Frame* frames[4] = {&a1, &b1, &a2, &b2};
    for (int k = 0; k < 4; ++k) {
        s.m_pKeys[k] = s.m_pChannelKeys[k] = frames[k]->Rec();
        s.m_pAnims[k] = s.m_pChannelAnims[k] = frames[k]->Anim();
    }
    // These factors must agree with the 0.5 constants written into the glm loop, or the two
    // variants would compute different poses.
    s.m_F1 = 0.5f;
    s.m_F2 = 0.5f;
    s.m_Weight = weight;
    s.m_CrossFade = 0.5f;
    s.m_pAnimSkin = &skinRef;
    std::vector<KWBonePose> poses(size_t(bones), KWBonePose{{0, 1, 0, 1}, KWQuat::Identity()});
    std::vector<glm::vec4> refT(size_t(bones), glm::vec4(0, 1, 0, 1));
    std::vector<glm::quat> refQ(size_t(bones), glm::quat(1, 0, 0, 0));
    float channels[64] = {};
    KWPoseSet pose{{~0u, ~0u, ~0u, ~0u}, poses.data(), channels};
    KWBitSet128 mask;
    for (int b = 0; b < bones; ++b) mask.Set(b);
    // One layout serves all four records because the frames share the same bone count and
    // translation set.
    const KWAnimFrameRecord::Layout l = a1.Anim()->RecordLayout();
    const KWQuat* qa1 = a1.Rec()->Rotations();
    const KWQuat* qb1 = b1.Rec()->Rotations();
    const KWQuat* qa2 = a2.Rec()->Rotations();
    const KWQuat* qb2 = b2.Rec()->Rotations();
    const KWVector* ta1 = a1.Rec()->Translations(l);
    const KWVector* tb1 = b1.Rec()->Translations(l);
    const KWVector* ta2 = a2.Rec()->Translations(l);
    const KWVector* tb2 = b2.Rec()->Translations(l);
    for (auto _ : state) {
        if (ours) {
            if (two) skel->SampleTwoPoses(&pose, s, mask);
            else skel->SampleSinglePose(&pose, s, mask);
        } else {
            for (int i = 0; i < bones; ++i) {
                glm::quat q = glm::slerp(G(qa1[i]), G(qb1[i]), 0.5f);
                glm::vec4 t = glm::mix(G(ta1[i]), G(tb1[i]), 0.5f);
                if (two) {
                    // Each pair is blended by itself, then the two results are crossed. For bone 0
                    // the x translations are 0.25 from the first pair and 0.45 from the second,
                    // giving 0.35.
                    q = glm::slerp(q, glm::slerp(G(qa2[i]), G(qb2[i]), 0.5f), 0.5f);
                    t = glm::mix(t, glm::mix(G(ta2[i]), G(tb2[i]), 0.5f), 0.5f);
                }
                if (weight != 1.0f) {
                    // The blend runs from the new pose back towards the stored one, hence 1 -
                    // weight. refQ and refT hold the previous iteration's result, so at weight 0.5
                    // the pose closes in on its target: with one pair, bone 0's x goes 0, 0.125,
                    // 0.1875 towards 0.25.
                    q = glm::slerp(q, refQ[size_t(i)], 1.0f - weight);
                    t = glm::mix(t, refT[size_t(i)], 1.0f - weight);
                }
                refQ[size_t(i)] = q;
                refT[size_t(i)] = t;
            }
        }
        benchmark::ClobberMemory();
    }
    // Seconds per (bones x iterations / 1e9): nanoseconds per bone.
    state.counters["ns_per_bone"] = benchmark::Counter(double(bones) * double(state.iterations()) / 1e9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    delete skel;
}

void BM_SampleSinglePose_KW(benchmark::State& s) { RunSample(s, false, true); }
void BM_SampleSinglePose_glm(benchmark::State& s) { RunSample(s, false, false); }
void BM_SampleTwoPoses_KW(benchmark::State& s) { RunSample(s, true, true); }
void BM_SampleTwoPoses_glm(benchmark::State& s) { RunSample(s, true, false); }

void RunEvaluateAll(benchmark::State& state, bool ours)
{
    const int bones = 128;
    // Bone 1 keeps its number in TreeSkin's reordering, and its subtree has 64 of the 128 bones:
    // 63 from the full levels plus the single bone on the last level.
    const bool half = state.range(0) == 1;
    SkinFile file(TreeSkin(bones));
    KWItemRender_SkinAnim* skel = file.BuildSkeleton();
    if (!skel) {
        state.SkipWithError("no skeleton");
        return;
    }
    for (int i = 0; i < bones; ++i) {
        skel->m_pBones[i].m_Rotation = KWQuat::FromAxisAngle({0.3f, 1.0f, 0.2f, 0.05f * float(i)});
        skel->m_pBones[i].m_Translation = {0.1f * float(i), 1.0f, 0.5f, 1.0f};
    }
    // Half: the bones of the first child's subtree (bone 1 and its descendants).
    for (int i = 0; i < bones; ++i)
        if (!half || skel->m_pBones[1].m_Subtree.Test(i)) skel->m_pSlots[3]->m_UsedBones.Set(i);
    std::vector<glm::mat4> ref(static_cast<size_t>(bones));
    for (auto _ : state) {
        if (ours) {
            skel->EvaluateAll();
        } else {
            // A single ascending pass is enough because TreeSkin numbers a parent before its
            // children, so ref[b.m_Parent] is already final when it is read.
            for (int i = 0; i < bones; ++i) {
                const KWSkinBone& b = skel->m_pBones[i];
                glm::mat4 m = glm::mat4_cast(G(b.m_Rotation));
                // m[3] is the fourth column in glm, where the translation belongs; its w of 1
                // keeps the matrix affine.
                m[3] = G(b.m_Translation);
                ref[size_t(i)] = b.m_Parent == 0xFFFF ? m : ref[b.m_Parent] * m;
            }
        }
        benchmark::ClobberMemory();
    }
    // The divisor is always the full 128 bones, even when only half are needed, so the skipped
    // work shows up as a lower figure.
    state.counters["ns_per_bone"] = benchmark::Counter(double(bones) * double(state.iterations()) / 1e9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    delete skel;
}

void BM_EvaluateAll_KW(benchmark::State& s) { RunEvaluateAll(s, true); }
void BM_EvaluateAll_glm(benchmark::State& s) { RunEvaluateAll(s, false); }

}  // namespace

// The product of bone counts and weight percentages gives six runs. The _glm case must be
// registered with the same arguments for the pairs to line up.
BENCHMARK(BM_SampleSinglePose_KW)->ArgsProduct({{32, 64, 128}, {100, 50}});
BENCHMARK(BM_SampleSinglePose_glm)->ArgsProduct({{32, 64, 128}, {100, 50}});
BENCHMARK(BM_SampleTwoPoses_KW)->ArgsProduct({{32, 64, 128}, {100, 50}});
BENCHMARK(BM_SampleTwoPoses_glm)->ArgsProduct({{32, 64, 128}, {100, 50}});
BENCHMARK(BM_EvaluateAll_KW)->Arg(0)->Arg(1);
BENCHMARK(BM_EvaluateAll_glm)->Arg(0)->Arg(1);
