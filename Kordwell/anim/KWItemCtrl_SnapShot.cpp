/*
 * Freezes a pose into one heap block and plays it back as a controller. A capture first runs Bind,
 * which takes the counts from the skeleton and the animator and has Allocate lay out the block; it
 * then fills the block from the skeleton's bones or by running a layer's controllers straight into
 * it. EvaluatePose and GetLocatorPose later only read what was stored. The three counts define
 * where each part of the block starts, so they change only together with a new allocation.
 */
#include "Kordwell/anim/KWItemCtrl_SnapShot.h"

#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/core/KWBlockCopy.h"
#include "Kordwell/core/KWLog.h"

#include <cstring>
#include <new>

static_assert(sizeof(KWLocatorRecord) == 12 * 4, "a locator entry is the record and its key");

const KWClassRecord KWItemCtrl_SnapShot::s_Class = {&KWItemCtrl::s_Class, "KWItemCtrl_SnapShot",
                                                    sizeof(KWItemCtrl_SnapShot), &KWItemCtrl_SnapShot::Create,
                                                    nullptr};

KWItemCtrl_SnapShot::KWItemCtrl_SnapShot() : KWItemCtrl(0xffffffffu) {}

KWItemCtrl_SnapShot::KWItemCtrl_SnapShot(KWItemAnimator_Anim* animator) : KWItemCtrl_SnapShot()
{
    CaptureAnimator(animator);
}

KWItemCtrl_SnapShot::~KWItemCtrl_SnapShot() { MemFree(m_pData); }

void* KWItemCtrl_SnapShot::Create()
{
    void* mem = MemAlloc(sizeof(KWItemCtrl_SnapShot));
    return mem ? new (mem) KWItemCtrl_SnapShot() : nullptr;
}

KWItemCtrl_SnapShot* KWItemCtrl_SnapShot::CreateFromSource(KWItemAnimator_Anim* animator, KWAnimLayer* layer)
{
    auto* s = static_cast<KWItemCtrl_SnapShot*>(Create());
    if (s) s->CaptureLayer(animator, layer, nullptr);
    return s;
}

// The counts have to be set before the call, since they fix the size and the offsets. With 2
// bones, 3 channels and 1 locator the block is 16 + 3 + 13 = 32 words, or 128 bytes, with the
// channels at word 16 and the locators at word 19. When all counts are zero the pointers stay
// null, which EvaluatePose takes as having no pose.
void KWItemCtrl_SnapShot::Allocate()
{
    MemFree(m_pData);
    m_pData = nullptr;
    m_pChannels = nullptr;
    m_pLocators = nullptr;
    const uint32_t bytes = DataBytes();
    if (!bytes) return;
    m_pData = static_cast<float*>(MemAlloc(bytes));
    if (!m_pData) KWFatal("KWItemCtrl_SnapShot: no memory for %u bytes of pose data", bytes);
    m_pChannels = m_pData + m_BoneCount * 8;
    m_pLocators = reinterpret_cast<uint32_t*>(m_pChannels + m_ChannelCount);
}

void KWItemCtrl_SnapShot::Capture(const KWItemCtrl_SnapShot& other)
{
    m_BoneCount = other.m_BoneCount;
    m_ChannelCount = other.m_ChannelCount;
    m_LocatorCount = other.m_LocatorCount;
    Allocate();
    // Equal counts give equal offsets, so one copy moves all three parts.
    if (m_pData) KWBlockCopy(m_pData, other.m_pData, DataBytes());
}

bool KWItemCtrl_SnapShot::Bind(KWItemAnimator_Anim* animator)
{
    KWItemRender_SkinAnim* skel = animator->m_pSkeleton;
    if (!skel) return false;
    m_BoneCount = uint16_t(skel->m_BoneCount);
    m_ChannelCount = uint16_t(skel->m_ChannelCount);
    m_LocatorCount = uint16_t(animator->m_LocatorKeys.GetCount());
    Allocate();
    return true;
}

namespace {

void CaptureLocators(KWItemCtrl_SnapShot* s, KWItemAnimator_Anim* animator, KWAnimLayer* layer)
{
    for (int i = 0; i < s->m_LocatorCount; ++i) {
        uint32_t* entry = s->m_pLocators + i * KWItemCtrl_SnapShot::LOCATOR_WORDS;
        auto* record = reinterpret_cast<KWLocatorRecord*>(entry);
        const uint32_t key = animator->m_LocatorKeys.GetData()[i];
        void* found = layer ? animator->GetLayerLocatorPose(layer, key, record, 1)
                            : animator->GetLocatorPose(key, record, 1);
        // A locator that is not found still takes up its entry, so that entry i stays with the
        // animator's key i.
        entry[12] = found ? key : 0xffffffffu;
    }
}

}  // namespace

void KWItemCtrl_SnapShot::CaptureAnimator(KWItemAnimator_Anim* animator)
{
    // The bones are copied as this update leaves them, so it has to come first.
    animator->Update();
    if (!Bind(animator)) return;
    const KWItemRender_SkinAnim* skel = animator->m_pSkeleton;
    for (int i = 0; i < m_BoneCount; ++i) {
        std::memcpy(m_pData + i * 8, &skel->m_pBones[i].m_Translation, 4 * sizeof(float));
        std::memcpy(m_pData + i * 8 + 4, &skel->m_pBones[i].m_Rotation, 4 * sizeof(float));
    }
    if (m_ChannelCount) std::memset(m_pChannels, 0, m_ChannelCount * sizeof(float));
    CaptureLocators(this, animator, nullptr);
}

void KWItemCtrl_SnapShot::CaptureLayer(KWItemAnimator_Anim* animator, KWAnimLayer* layer, KWItemCtrl* stop)
{
    if (!Bind(animator) || !m_pData) return;
    // The pose set points into the block itself, so what the controllers write needs no copy
    // afterwards.
    KWPoseSet out{{~0u, ~0u, ~0u, ~0u}, reinterpret_cast<KWBonePose*>(m_pData), m_pChannels};
    // The layer's controllers write over the bind pose.
    animator->m_pSkeleton->InitPoseBuffer(&out, true);
    int written = 0;
    for (KWListNode* n = layer->m_Controllers.m_pFirst; n; n = n->m_pNext) {
        KWItemCtrl* c = KWItemCtrl::FromListNode(n);
        if (c->EvaluatePose(animator, layer, &out, written)) ++written;
        if (c == stop) break;
    }
    // When no controller wrote anything, the bind pose from InitPoseBuffer is replaced by zero
    // translations and identity rotations.
    if (!written) {
        for (int i = 0; i < m_BoneCount; ++i) {
            const float identity[8] = {0, 0, 0, 0, 0, 0, 0, 1};
            std::memcpy(m_pData + i * 8, identity, sizeof identity);
        }
        if (m_ChannelCount) std::memset(m_pChannels, 0, m_ChannelCount * sizeof(float));
    }
    CaptureLocators(this, animator, layer);
}

bool KWItemCtrl_SnapShot::EvaluatePose(KWItemAnimator_Anim* animator, KWAnimLayer*, KWPoseSet* out, int)
{
    const KWItemRender_SkinAnim* skel = animator->m_pSkeleton;
    if (!skel || !m_pData) return false;
    // Never more than was captured, should the skeleton have grown since.
    const int bones = skel->m_BoneCount < m_BoneCount ? skel->m_BoneCount : m_BoneCount;
    const int channels = skel->m_ChannelCount < m_ChannelCount ? skel->m_ChannelCount : m_ChannelCount;
    if (bones) KWBlockCopy(out->m_pBonePoses, m_pData, bones * 32u);
    if (channels) KWBlockCopy(out->m_pChannels, m_pChannels, channels * 4u);
    for (uint32_t& w : out->m_BoneMask) w = ~0u;
    return true;
}

// The first entry with the key wins. The returned pointer leads into the block, so it lasts only
// until the next capture or the destructor; without a match out is left untouched.
void* KWItemCtrl_SnapShot::GetLocatorPose(KWItemAnimator_Anim*, uint32_t key, KWLocatorRecord* out, uint32_t)
{
    for (int i = 0; i < m_LocatorCount; ++i) {
        uint32_t* entry = m_pLocators + i * LOCATOR_WORDS;
        if (entry[12] == key) {
            std::memcpy(out, entry, sizeof(KWLocatorRecord));
            return entry;
        }
    }
    return nullptr;
}
