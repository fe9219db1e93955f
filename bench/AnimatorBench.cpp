// A full skeletal animator update beside the same pose work called directly.
//
// - BM_AnimatorUpdate: 2 layers x 2 controllers on a 64-bone skeleton, every frame
//   record already decoded (warm): KWItemAnimator_Anim::Update (LOD choice, fades,
//   controller advance, pose build on the scratch stack, layer blend, ApplyPose).
// - BM_AnimatorPlainLoop: the reference: the same four controllers' advance and
//   EvaluatePose (decode look-up and sampling) into two fixed pose sets, the layer
//   blend in a plain loop and ApplyPose, without layers, walks, pruning, fades, LOD
//   choice or the scratch stack.
// Counter animators_per_ms. The share of the machinery is 1 - plain / update.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/anim/KWAnimLayer.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "Platform/Address32.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/GeoImageFixture.h"

using namespace TestSupport;

namespace {

constexpr int kBones = 64;
constexpr HashCode kSkin = 0x0D000001u;
constexpr HashCode kAnims[4] = {0x03000001u, 0x03000002u, 0x03000003u, 0x03000004u};

// A file with a 64-bone skin and four 30-frame anims for it in a loaded part,
// and an animator on it with two layers of two controllers each at half weight.
struct AnimatorRig {
    AnimCacheScope cache{64, 0x100000, 0x40000};
    std::unique_ptr<GeoImageFixture> f;
    KWGeoFile* file = new KWGeoFile(0x01000001u);
    int part = 0;
    KWItemAnimator_Anim* animator = nullptr;
    bool ok = false;
    const char* failed = "the file does not link";

    AnimatorRig()
    {
        g_FrameRate.scaledAOverRate = 1.0f;
        GeoFileBuilder b;
        GeoFileBuilder::SkinSpec skin;
        // A root with seven chains of nine bones, depth first.
        skin.parents.push_back(0xFFFF);
        for (int i = 1; i < kBones; ++i) skin.parents.push_back((i - 1) % 9 == 0 ? uint16_t(0) : uint16_t(i - 1));
        b.AddEntry(kGeoAnimSkins, kSkin, b.AddSkin(0, skin));
        part = b.AddPart();
        for (int a = 0; a < 4; ++a) {
            GeoFileBuilder::AnimSpec spec;
            spec.frameCount = 30;
            spec.frameRate = 30;
            spec.boneCount = kBones;
            spec.key = kAnims[a];
            std::vector<KeyChannel> channels;
            for (int c = 0; c < 3 + 3 * kBones; ++c) {
                const float line[6] = {0.01f * float(c % 7), 0.2f * float(a + 1), 0, 0, 0, 0};
                channels.push_back(PolynomialChannel(line, 30, 0x3));
            }
            const std::vector<uint8_t> keys = EncodeKeyBlock(channels, 0, 30);
            b.AddAnimEntry(kAnims[a], b.AddAnim(part, spec), b.AddBlob(part, keys, 4), uint32_t(keys.size()));
        }
        GeoFileBuilder::Built built = b.Build();
        for (HashCode code : kAnims) built.image.Put32(built.EntryOffset(kGeoAnims, code) + 28, kSkin);
        built.image.Put32(built.EntryOffset(kGeoAnimSkins, kSkin) + 16, kSkin);
        f = std::make_unique<GeoImageFixture>(built);
        f->Header()->m_Owner = Platform::ToAddr32(file);
        if (!f->Link()) {
            std::fprintf(stderr, "%s\n", GetGeoLinkContext().m_Message);
            return;
        }
        f->SetPart(part, KWGeoSubFile::Loaded);
        failed = "the anims' part does not relocate";
        if (!f->Header()->RelocateTables(KW_GEOFLAG_ALL)) return;
        file->m_pImage = f->Header();
        animator = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        failed = "the animator does not bind";
        if (!animator->BindAnimResource(file, kAnims[0])) return;
        failed = "the controllers are not made";
        for (int layer = 0; layer < 2; ++layer) {
            KWItemCtrl* first = animator->PlayAnim(layer, kAnims[2 * layer], 0x3);
            KWItemCtrl* second = animator->PlayAnimBlended(layer, kAnims[2 * layer + 1], 0x3, 0.0f);
            if (!first || !second) return;
            second->SetWeight(0.5f);
            *second->m_pFadeRate = 0.0f;
        }
        animator->m_Layers[1].m_Weight = 0.5f;
        // Warm: every frame of every anim decoded.
        for (int i = 0; i < 120; ++i) animator->Update();
        ok = animator->m_Layers[0].Count() == 2 && animator->m_Layers[1].Count() == 2;
    }
    ~AnimatorRig()
    {
        delete animator;
        if (ok || file->m_pImage) f->Header()->UnlinkSubFile(uint32_t(part), KW_GEOFLAG_ALL);
        file->m_pImage = nullptr;
        delete file;
        f.reset();
    }
};

void BlendInto(KWBonePose* p, const KWBonePose* s, int bones, float w)
{
    for (int b = 0; b < bones; ++b) {
        p[b].m_Translation = p[b].m_Translation + (s[b].m_Translation - p[b].m_Translation) * w;
        p[b].m_Rotation = KWQuat::Slerp(p[b].m_Rotation, s[b].m_Rotation, w);
    }
}

void Report(benchmark::State& state)
{
    state.counters["animators_per_ms"] =
        benchmark::Counter(double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

void BM_AnimatorUpdate(benchmark::State& state)
{
    AnimatorRig rig;
    if (!rig.ok) {
        state.SkipWithError(rig.failed);
        return;
    }
    for (auto _ : state) {
        rig.animator->Update();
        benchmark::DoNotOptimize(rig.animator->m_pSkeleton->m_pBones);
    }
    Report(state);
}

void BM_AnimatorPlainLoop(benchmark::State& state)
{
    AnimatorRig rig;
    if (!rig.ok) {
        state.SkipWithError(rig.failed);
        return;
    }
    KWItemAnimator_Anim* a = rig.animator;
    KWItemRender_SkinAnim* skel = a->m_pSkeleton;
    // Aligned as the scratch stack's block is.
    alignas(64) static KWBonePose poses[2 * 128];
    alignas(64) static float channels[2 * 64];
    KWPoseSet sets[2] = {{{~0u, ~0u, ~0u, ~0u}, poses, channels},
                                {{~0u, ~0u, ~0u, ~0u}, poses + 128, channels + 64}};
    KWItemCtrl* ctrls[2][2];
    for (int l = 0; l < 2; ++l) {
        ctrls[l][0] = KWItemCtrl::FromListNode(a->m_Layers[l].m_Controllers.m_pLast);
        ctrls[l][1] = KWItemCtrl::FromListNode(a->m_Layers[l].m_Controllers.m_pFirst);
    }
    KWPoseBuildState& st = g_PoseBuild;
    for (auto _ : state) {
        for (int l = 0; l < 2; ++l) {
            // The controllers advance as in the update, so that both sample the same frames.
            ctrls[l][0]->Update(a);
            ctrls[l][1]->Update(a);
            skel->InitPoseBuffer(&sets[l], false);
            ctrls[l][0]->EvaluatePose(a, &a->m_Layers[l], &sets[l], 0);
            ctrls[l][1]->EvaluatePose(a, &a->m_Layers[l], &sets[l], 1);
        }
        BlendInto(sets[0].m_pBonePoses, sets[1].m_pBonePoses, kBones, 0.5f);
        st.m_Primary = sets[0];
        skel->ApplyPose();
        benchmark::DoNotOptimize(skel->m_pBones);
    }
    Report(state);
}

}  // namespace

BENCHMARK(BM_AnimatorUpdate);
BENCHMARK(BM_AnimatorPlainLoop);
