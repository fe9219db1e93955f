/*
 * Plays a skeletal anim, or a row of anim steps blended by an input value, as one controller of a
 * layer. m_Time is a fraction of the current step, not a frame: Update moves it through Advance,
 * which then lets RunFrameEvents start the sounds of the frames crossed. The pose, locator, bounds
 * and root motion queries pick the step again with GetCurrentStep, turn m_Time into a frame and
 * blend toward the next step where needed. m_CurrentStep and m_StepLength are a cached pair, which
 * the setters and the sound events use and GetStepLength refreshes during Advance.
 */
#include "Kordwell/anim/KWItemCtrl_Anim.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Kordwell/anim/KWAnimLayer.h"
#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/anim/KWPoseSample.h"
#include "Kordwell/anim/KWRootMotionRequest.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

const KWClassRecord KWItemCtrl_Anim::s_Class = {&KWItemCtrl::s_Class, "KWItemCtrl_Anim", sizeof(KWItemCtrl_Anim),
                                                &KWItemCtrl_Anim::Create, nullptr};

namespace {

// SampleRootMotion may take the axes out of the request's sample flags, so this mask also removes
// the bits there that are not axes.
constexpr uint32_t kAxisMask = 0x7F00;
constexpr uint8_t kOneShot = 0x08;  // the animator's placement flag: no advance this frame

float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// The 12-byte head of the data given to SetScript. The main records of 16 bytes follow it, then
// the overlay records of 12 bytes, so 3 main steps and 1 overlay need 12 + 48 + 12 = 72 bytes.
struct StepDefinition {
    uint8_t m_MainCount, m_Flags, m_Initial, m_OverlayCount;
    uint8_t m_Bytes[8];
};

// A step without a file of its own belongs to the controller's file.
KWGeoFile* FileOfStep(const KWAnimStep& s, const KWItemCtrl& c) { return s.m_Anim.m_pFile ? s.m_Anim.m_pFile : c.m_Resource.m_pFile; }

}  // namespace

void* KWItemCtrl_Anim::Create()
{
    void* mem = MemAlloc(sizeof(KWItemCtrl_Anim));
    return mem ? new (mem) KWItemCtrl_Anim() : nullptr;
}

KWItemCtrl_Anim::KWItemCtrl_Anim() : KWItemCtrl(), m_pSteps(&m_InlineStep), m_pStepBlend(&m_StepBlend)
{
    // The code 0xFFFFFFFF means no anim; EvaluatePose returns false when step 0 holds it.
    m_InlineStep.m_Anim.Set(nullptr, 0xFFFFFFFFu);
}

KWItemCtrl_Anim::KWItemCtrl_Anim(KWGeoFile* file, HashCode anim)
    : KWItemCtrl(anim), m_pSteps(&m_InlineStep), m_pStepBlend(&m_StepBlend)
{
    // The file must be set before the length is computed, because the inline step has none and
    // resolves its anim through m_Resource.
    m_Resource.SetFile(file);
    m_InlineStep.m_Anim.Set(nullptr, anim);
    m_StepLength = ComputeStepLength();
}

KWItemCtrl_Anim::~KWItemCtrl_Anim()
{
    FreeSteps();
    m_Voices.ReleaseAll(false);
}

// Only an allocated block is freed, not the inline step, and m_pSteps is left pointing at valid
// storage. The step counts are not touched, so a caller that drops a longer row must reset them,
// as SetScript does.
void KWItemCtrl_Anim::FreeSteps()
{
    if (m_OwnsSteps) MemFree(m_pSteps);
    m_pSteps = &m_InlineStep;
    m_OwnsSteps = 0;
}

// Resolves main steps only: overlay steps lie at m_StepCount and above, so they give null here and
// ApplyOverlaySteps looks up their anims itself. Null also stands for a missing file or anim.
KWGeoAnim* KWItemCtrl_Anim::StepAnim(int step)
{
    if (step < 0 || step >= m_StepCount) return nullptr;
    KWAnimStep& s = m_pSteps[step];
    KWGeoFile* file = FileOfStep(s, *this);
    if (!file) return nullptr;
    KWGeoRef ref;
    ref.Set(file, s.m_Anim.m_Code);
    KWGeoAnimEntry* e = ref.GetAnim();
    return e ? e->m_Entry.Target<KWGeoAnim>() : nullptr;
}

// The length in frames of the step in m_CurrentStep, which must therefore be set first. A range of
// 10 to 40 gives 30 frames, with 40 itself outside; an empty or reversed range means the anim's
// whole frame count, and 0 is returned when there is no anim.
uint16_t KWItemCtrl_Anim::ComputeStepLength()
{
    const KWAnimStep& s = m_pSteps[m_CurrentStep < m_StepCount ? m_CurrentStep : 0];
    const int length = s.m_End - s.m_Start;
    if (length > 0) return uint16_t(length);
    KWGeoAnim* a = StepAnim(m_CurrentStep);
    return a ? a->m_FrameCount : 0;
}

// ----- Steps -----

void KWItemCtrl_Anim::SetScript(const uint8_t* definition, uint32_t size)
{
    FreeSteps();
    // Until a definition is taken: the inline step alone.
    m_StepCount = 1;
    m_OverlayCount = 0;
    m_CurrentStep = 0;
    StepDefinition d;
    if (!definition || size < sizeof d) return;
    std::memcpy(&d, definition, sizeof d);
    // Both counts are bytes, so the size sum below reaches at most 12 + 4080 + 3060 = 7152 and
    // cannot overflow.
    const uint32_t total = uint32_t(d.m_MainCount) + d.m_OverlayCount;
    // The definition comes from a file: it must hold what it counts.
    if (sizeof d + 16u * d.m_MainCount + 12u * d.m_OverlayCount > size || d.m_MainCount == 0) return;
    // A single step is written over the inline one, which saves the allocation.
    if (total > 1) {
        m_pSteps = static_cast<KWAnimStep*>(MemAlloc(uint32_t(total * sizeof(KWAnimStep))));
        if (!m_pSteps) KWFatal("KWItemCtrl_Anim::SetScript - no memory for %u steps", total);
        m_OwnsSteps = 1;
    }
    const uint8_t* p = definition + sizeof d;
    uint32_t kept = 0, keptMain = 0;
    for (uint32_t i = 0; i < total; ++i) {
        // Main records come first. An overlay record has no blend value, so its start and end sit
        // 4 bytes earlier, at 8 and 10 instead of 12 and 14.
        const bool overlay = i >= d.m_MainCount;
        int32_t fileCode, anim;
        int16_t start, end;
        float blend = 0.0f;
        std::memcpy(&fileCode, p, 4);
        std::memcpy(&anim, p + 4, 4);
        if (!overlay) std::memcpy(&blend, p + 8, 4);
        std::memcpy(&start, p + (overlay ? 8 : 12), 2);
        std::memcpy(&end, p + (overlay ? 10 : 14), 2);
        // Advance before the file lookup: a step that is left out must still be passed over in the
        // data.
        p += overlay ? 12 : 16;
        // A step of another file plays from that file when it is registered; a step
        // whose file cannot be found is left out.
        KWGeoFile* file = nullptr;
        if (fileCode != -1 && !(file = GetGeoFile(uint32_t(fileCode)))) continue;
        // Indexing by kept closes the gaps of dropped steps. As main records are read first, the
        // kept main steps stay together in front and the overlays follow directly, which the step
        // loops rely on.
        KWAnimStep* s = new (m_pSteps + kept++) KWAnimStep();
        s->m_Anim.Set(file, uint32_t(anim));
        s->m_BlendValue = overlay ? 0.0f : blend;
        s->m_Start = start;
        s->m_End = end;
        if (!overlay) ++keptMain;
    }
    // Overlays cannot stand alone, so those kept are dropped too. The counts set at the top, one
    // main step and no overlay, already fit the inline step.
    if (keptMain == 0) {
        // No main step is left: one step naming no anim, so that evaluation fails.
        FreeSteps();
        m_InlineStep = KWAnimStep();
        m_InlineStep.m_Anim.Set(nullptr, 0xFFFFFFFFu);
        m_StepLength = 0;
        return;
    }
    m_StepCount = uint8_t(keptMain);
    m_OverlayCount = uint8_t(kept - keptMain);
    // An initial step at or past the count is the last step.
    m_CurrentStep = uint16_t(d.m_Initial < m_StepCount ? d.m_Initial : m_StepCount - 1);
    if (d.m_Flags & 1) m_Flags |= kNoStepBlend;
    else m_Flags &= ~kNoStepBlend;
    // Comes last, since it reads the steps, their count and the current step.
    m_StepLength = ComputeStepLength();
}

// Finds the last main step whose blend value is not above the input, and how far the input lies
// toward the next one. Values 0, 50, 100 with input 75 give step 1 and fraction 0.5; input 100
// gives step 2 and 0. The values are expected in ascending order, and an input below the first
// gives step 0 with fraction 0. m_CurrentStep is not changed here.
int KWItemCtrl_Anim::GetCurrentStep(float* fraction) const
{
    if (m_StepCount <= 1) {
        *fraction = 0.0f;
        return 0;
    }
    const float input = *m_pStepBlend;
    int i = 0;
    for (int k = 0; k < m_StepCount; ++k)
        if (m_pSteps[k].m_BlendValue <= input) i = k;
    float f = 0.0f;
    // The last step has no next one: its fraction is 0.
    if (i < m_StepCount - 1) {
        float d = m_pSteps[i + 1].m_BlendValue - m_pSteps[i].m_BlendValue;
        // Keeps the divisor positive when neighbouring values are equal or nearly so.
        if (d < 1.1920929e-7f) d = 1.1920929e-7f;
        f = Clamp01((input - m_pSteps[i].m_BlendValue) / d);
        // Nearly at the next step counts as there, so callers need to sample one anim instead of
        // two.
        if (f >= 0.999f) {
            ++i;
            f = 0.0f;
        }
    }
    // Without blending the step changes abruptly instead of fading into the next.
    if (m_Flags & kNoStepBlend) f = 0.0f;
    if (i > m_StepCount - 1) i = m_StepCount - 1;
    *fraction = f;
    return i;
}

// Refreshes the cached step and length, then gives the length in frames and the rate in frames per
// 60 Hz tick. Both are mixed between the two steps, so that anims of different lengths share one
// time fraction: 30 and 60 frames at fraction 0.5 give 45, and 30 frames per second at speed 1
// gives a rate of 0.5. On false the outputs are not written, though the cached pair has already
// changed.
bool KWItemCtrl_Anim::GetStepLength(float* length, float* rate)
{
    float f = 0.0f;
    const int step = GetCurrentStep(&f);
    m_CurrentStep = uint16_t(step);
    m_StepLength = ComputeStepLength();
    KWGeoAnim* a = StepAnim(step);
    if (!a) return false;
    float len = float(m_StepLength), r = float(a->m_FrameRate);
    if (f > 0.0f) {
        KWGeoAnim* b = StepAnim(step + 1);
        if (!b) return false;
        const KWAnimStep& n = m_pSteps[step + 1];
        const float nextLength = n.m_End - n.m_Start > 0 ? float(n.m_End - n.m_Start) : float(b->m_FrameCount);
        len += (nextLength - len) * f;
        r += (float(b->m_FrameRate) - r) * f;
    }
    *length = len;
    *rate = m_Speed * r / 60.0f;
    return true;
}

// ----- Time -----

void KWItemCtrl_Anim::SetTime(float value)
{
    // The previous time moves along, so the jump itself crosses no sound frames.
    m_Time = value;
    m_PreviousTime = value;
}

// Frames count from the step's start: frame 15 of a 30-frame step gives 0.5. A step of unknown
// length goes to 0, which avoids the division.
void KWItemCtrl_Anim::SetFrame(float frames)
{
    m_Time = m_StepLength ? frames / float(m_StepLength) : 0.0f;
    m_PreviousTime = m_Time;
}

void KWItemCtrl_Anim::SetSpeed(float value)
{
    // On a change of direction the previous time is dropped, so the span covered the other way is
    // not counted again. Zero counts as forward.
    if ((value < 0.0f) != (m_Speed < 0.0f)) {
        m_Direction = value < 0.0f ? -1 : 1;
        m_PreviousTime = m_Time;
    }
    m_Speed = value;
}

// When moving, the old position stays in m_PreviousTime, so the span in between counts as played;
// otherwise both times are set alike and nothing is crossed. The result is neither wrapped nor
// limited: 2 seconds of a 30-frame step at 30 frames per second store 2.0, which the sampling code
// clamps to 1.
void KWItemCtrl_Anim::SetTimeSeconds(float seconds, bool moving)
{
    if (!moving) m_Time = 0.0f;
    else m_PreviousTime = m_Time;
    KWGeoAnim* a = StepAnim(m_CurrentStep);
    if (a && m_StepLength) {
        m_Time = float(a->m_FrameRate) / float(m_StepLength) * seconds;
        if (!moving) m_PreviousTime = m_Time;
    }
}

void KWItemCtrl_Anim::Update(KWItemAnimator_Anim* animator)
{
    if (!(animator->m_Flags & kOneShot) && (m_Flags & kAdvance)) Advance(animator);
}

// Moves the time fraction by the frames played in this update divided by the step's length. At 30
// frames per second, with speeds and frame factor of 1, a is 0.5, so a 30-frame step takes 60
// ticks. A missing anim or zero length leaves the time as it is.
void KWItemCtrl_Anim::Advance(KWItemAnimator_Anim* animator)
{
    float length = 0.0f, rate = 0.0f;
    if (!GetStepLength(&length, &rate) || length <= 0.0f) return;
    float a = g_FrameRate.scaledAOverRate * animator->m_Speed;
    // rate holds both the controller's speed and the anim's frame rate, so kIgnoreSpeeds leaves
    // out the two together; the animator's speed still counts.
    if (!(m_Flags & kIgnoreSpeeds)) a *= rate;
    if (a != 0.0f) m_Direction = a < 0.0f ? -1 : 1;
    // During a move to a given time the previous time is kept, so the span since then stays whole.
    if (!g_PoseBuild.m_MoveToTime) m_PreviousTime = m_Time;
    float t = m_Time + a / length;
    bool end = false;
    if (t >= kTimeEnd) {
        end = true;
        if (m_Flags & kLoop) {
            // Subtracting, rather than setting 0, keeps the overshoot: 1.02 goes on at 0.02.
            t -= 1.0f;
            m_Flags |= kWrapped;
        } else {
            t = kTimeEnd;
            m_Flags |= kClampedEnd;
        }
    } else if (t < 0.0f) {
        end = true;
        if (m_Flags & kLoop) {
            t += 1.0f;
            m_Flags |= kWrapped;
        } else {
            t = 0.0f;
        }
    }
    // This holds for looping anims as well: with both flags set, the first wrap finishes the
    // controller.
    if (end && (m_Flags & kFinishAtEnd)) m_Flags |= FLAG_FINISHED;
    // Just one cycle is taken off or added above, so what is left after a larger jump is held
    // inside the range here.
    m_Time = t < 0.0f ? 0.0f : (t > kTimeEnd ? kTimeEnd : t);
    // Runs after the clamp, because it compares the final time with the previous one.
    RunFrameEvents(animator, a);
}

// Starts the sounds whose frame lies after the previous position and up to the current one. In a
// step starting at 10 with 30 frames, a move from 0.1 to 0.2 covers 13 to 16: frame 13 is left
// out, as the move before ended on it, and 16 is included. Sharing the bounds this way keeps a
// sound from starting twice.
void KWItemCtrl_Anim::RunFrameEvents(KWItemAnimator_Anim* animator, float advance)
{
    // Tested against zero alone, so a paused anim starts nothing; the span itself comes from the
    // two times below.
    const float change = g_PoseBuild.m_MoveToTime ? advance : m_Time - m_PreviousTime;
    if (change == 0.0f) return;
    KWGeoAnim* anim = StepAnim(m_CurrentStep);
    const uint8_t* block = anim ? anim->OptionalBlock(KWGeoAnim::kFrameSounds) : nullptr;
    if (!block) return;
    const KWAnimStep& s = m_pSteps[m_CurrentStep];
    const float start = s.m_End - s.m_Start > 0 ? float(s.m_Start) : 0.0f;
    const float length = float(m_StepLength);
    const float p = start + Clamp01(m_PreviousTime) * length;
    const float c = start + Clamp01(m_Time) * length;
    uint32_t count;
    std::memcpy(&count, block, 4);  // the link check holds the records inside the part
    const KWVector at = animator->m_WorldMatrix.GetRow(3);
    for (uint32_t i = 0; i < count; ++i) {
        // Records are 44 bytes long and follow the 4-byte count. The fields are copied out, so
        // their alignment does not matter.
        const uint8_t* r = block + 4 + 44 * i;
        uint32_t sound, frame;
        float inner, outer;
        std::memcpy(&sound, r + 20, 4);
        std::memcpy(&inner, r + 32, 4);
        std::memcpy(&outer, r + 36, 4);
        std::memcpy(&frame, r + 40, 4);
        const float f = float(frame);
        // After a wrap (p > c) the frames past p and those up to c are crossed.
        const bool crossed = p <= c ? (p < f && f <= c) : (f > p || f <= c);
        if (!crossed) continue;
        if (m_Voices.PlayAt(sound, at, inner, outer, r[28], 0)) m_Flags |= kHasVoices;
    }
}

// ----- Evaluation -----

void KWItemCtrl_Anim::FramePosition(const KWAnimStep& s, const KWGeoAnim* anim, int* frame, float* fraction, int* start,
                                    int* length) const
{
    *length = s.m_End - s.m_Start > 0 ? s.m_End - s.m_Start : anim->m_FrameCount;
    *start = s.m_End - s.m_Start > 0 ? s.m_Start : 0;
    // Sampling snaps to half frames within 0.01.
    const float h = Clamp01(m_Time) * float(*length);
    // 7.495 becomes 7.5 and 12.004 becomes 12, while 12.3 stays. A position close to a whole frame
    // then has fraction 0 and needs a single frame record.
    const float g = std::fmod(h, 0.5f);
    const float p = g < 0.01f ? h - g : (g > 0.49f ? h - g + 0.5f : h);
    *frame = int(p + float(*start));
    // Time 1 lands one past the last frame. For 30 frames from 0 this gives frame 29 with fraction
    // 1, and the caller decides whether the following frame wraps or holds.
    if (*frame > *start + *length - 1) *frame = *start + *length - 1;
    *fraction = p + float(*start) - float(*frame);
}

// Looks the locator up by hash in the anim of the current step and, while blending, of the next.
// Flag 0x2 allows the skeleton's own locator where an anim lacks it. The result is null when
// nothing was found, the anim's entry when one was used first, or out itself when the skeleton
// answered first.
void* KWItemCtrl_Anim::GetLocatorPose(KWItemAnimator_Anim* animator, uint32_t hash, KWLocatorRecord* out, uint32_t flags)
{
    if (!m_Resource.m_pFile || !m_Resource.m_pFile->GetImage()) return nullptr;
    const uint8_t lod = animator->m_LodFlags;
    float blend = 0.0f;
    const int step = GetCurrentStep(&blend);
    if (lod & KWAnimLodEntry::kNoStepBlend) blend = 0.0f;
    const int steps = blend > 0.001f && step + 1 < m_StepCount ? 2 : 1;
    KWLocatorRecord hits[2];
    int n = 0;
    uint8_t frameFlags = 0;
    void* found = nullptr;
    for (int k = 0; k < steps; ++k) {
        KWGeoAnim* anim = StepAnim(step + k);
        if (!anim) return nullptr;
        const KWAnimLocatorBlock* block = anim->LocatorBlock();
        const int count = anim->m_LocatorCount < KWGeoAnim::kMaxLocators ? anim->m_LocatorCount : KWGeoAnim::kMaxLocators;
        // An offset of 0 means that the block has no entries, so it must be tested before it is
        // resolved.
        const uint8_t* entries = block && block->m_Entries ? SelfRelative<const uint8_t>(&block->m_Entries, block->m_Entries) : nullptr;
        int index = -1;
        for (int i = 0; entries && i < count; ++i) {
            uint32_t h;
            std::memcpy(&h, entries + KWAnimLocatorBlock::kEntrySize * i, 4);
            if (h == hash) {
                index = i;
                break;
            }
        }
        // n grows only on a hit, so a failed skeleton lookup leaves this slot to the next step.
        KWLocatorRecord& r = hits[n];
        if (index >= 0) {
            int frame, start, length;
            float fraction;
            FramePosition(m_pSteps[step + k], anim, &frame, &fraction, &start, &length);
            const uint32_t axes =
                (flags & 0x1) ? (((m_Flags & kRootOverride) ? m_RootOverride : anim->m_RootAxes) & kAxisMask) : 0u;
            // No wrap here: past the last frame the locator holds that frame, also in a loop.
            const bool between = !(lod & KWAnimLodEntry::kNearestFrame) && fraction > 0.001f && frame + 1 <= start + length - 1;
            if (between) anim->SampleLocatorFractional(float(frame) + fraction, index, &r, axes);
            else anim->SampleLocator(index, frame, &r, axes);
            frameFlags |= r.m_Flags;
            if (!found) found = const_cast<uint8_t*>(entries + KWAnimLocatorBlock::kEntrySize * index);
        } else if ((flags & 0x2) && animator->m_pSkeleton) {
            uint32_t cursor = 0;
            if (!animator->m_pSkeleton->GetLocatorRef(hash, &r, &cursor, 0)) continue;
            if (!found) found = out;
        } else {
            continue;
        }
        ++n;
    }
    if (!n) return nullptr;
    KWLocatorRecord result = hits[0];
    // A locator found in one step alone is taken as it is, without weighting by the blend.
    if (n == 2) {
        result.m_Position = hits[0].m_Position + (hits[1].m_Position - hits[0].m_Position) * blend;
        result.m_Rotation = KWQuat::Slerp(hits[0].m_Rotation, hits[1].m_Rotation, blend);
    }
    result.m_Flags = uint8_t(result.m_Flags | frameFlags);
    result.m_Position.w = 1.0f;
    *out = result;
    return found;
}

// Places the anim's stored box at the root pose of the current frame, mixes the boxes of two
// blending steps, and joins the result to out or replaces it. The frame is not interpolated.
void KWItemCtrl_Anim::GetBounds(KWBox* out, uint32_t merge)
{
    float blend = 0.0f;
    const int step = GetCurrentStep(&blend);
    const int steps = blend > 0.001f && step + 1 < m_StepCount ? 2 : 1;
    KWBox boxes[2] = {};
    int have = 0;
    for (int k = 0; k < steps; ++k) {
        KWGeoAnim* anim = StepAnim(step + k);
        if (!anim) break;
        int frame, start, length;
        float fraction;
        FramePosition(m_pSteps[step + k], anim, &frame, &fraction, &start, &length);
        // Takes the axes that the anim's root setting leaves out: root axes 0x0300 give 0x3C00.
        // Bit 0x4000 is not inverted but passed on as set.
        uint32_t axes = 0x3F00u & ~uint32_t(anim->m_RootAxes);
        if (anim->m_RootAxes & 0x4000) axes |= 0x4000;
        KWBonePose root;
        // Stopping, rather than going on to the next step, ensures that a count of one means
        // boxes[0] is the filled one.
        if (!anim->SampleFrame(frame, &root, 0, axes)) break;
        KWMatrix m = KWMatrix::FromQuat(root.m_Rotation);
        m.SetRow(3, {root.m_Translation.x, root.m_Translation.y, root.m_Translation.z, 1.0f});
        boxes[k] = KWBox{anim->m_BoundsMin, anim->m_BoundsMax}.Transform(m);
        ++have;
    }
    KWBox box = {};
    if (have == 1) {
        box = boxes[0];
    } else if (have == 2) {
        box.m_Min = boxes[0].m_Min + (boxes[1].m_Min - boxes[0].m_Min) * blend;
        box.m_Max = boxes[0].m_Max + (boxes[1].m_Max - boxes[0].m_Max) * blend;
    }
    if (merge) out->Union(box);
    else *out = box;
}

// Collects the frame records around the current time, two for the current step and two more while
// blending into the next, and lets the skeleton mix them into out. False means that an anim, file
// or record was missing or nothing was written.
bool KWItemCtrl_Anim::EvaluatePose(KWItemAnimator_Anim* animator, KWAnimLayer* layer, KWPoseSet* out, int index)
{
    KWItemRender_SkinAnim* skel = animator->m_pSkeleton;
    if (m_pSteps[0].m_Anim.m_Code == 0xFFFFFFFFu || animator->m_GeoRef.m_Code == 0xFFFFFFFFu || !skel) return false;
    const uint8_t lod = animator->m_LodFlags;
    // Without a layer all 128 bones take part; the detail level can then only take bones away.
    KWBitSet128 mask = layer ? layer->m_BoneMask : KWBitSet128{{~0u, ~0u, ~0u, ~0u}};
    if ((lod & KWAnimLodEntry::kRestrictBones) && animator->m_pLodEntry)
        for (int w = 0; w < 4; ++w) mask.m_Words[w] &= animator->m_pLodEntry->m_Bones.m_Words[w];
    // Pose 0 is the base that later ones blend over, so it ignores the fade and gets full weight.
    const float weight = index == 0 ? 1.0f : EvaluateBlendEaseCurve();
    float blend = 0.0f;
    const int step = GetCurrentStep(&blend);
    if (lod & KWAnimLodEntry::kNoStepBlend) blend = 0.0f;
    const int steps = blend > 0.001f && step + 1 < m_StepCount ? 2 : 1;

    KWPoseSample sample;
    sample.m_Weight = weight;
    sample.m_CrossFade = blend;
    KWGeoRef skinRefs[2];
    for (int k = 0; k < steps; ++k) {
        KWGeoAnim* anim = StepAnim(step + k);
        if (!anim) return false;
        const KWAnimStep& s = m_pSteps[step + k];
        // The skin the anim was made for, else the skeleton's main model.
        KWGeoRef ref;
        ref.Set(FileOfStep(s, *this), s.m_Anim.m_Code);
        KWGeoAnimEntry* entry = ref.GetAnim();
        if (entry && int32_t(entry->m_Reserved) != -1) skinRefs[k].Set(FileOfStep(s, *this), entry->m_Reserved);
        else skinRefs[k] = skel->m_SlotRefs[3];
        int frame, start, length;
        float fraction;
        FramePosition(s, anim, &frame, &fraction, &start, &length);
        if (lod & KWAnimLodEntry::kNearestFrame) fraction = 0.0f;
        const uint32_t axes = ((m_Flags & kRootOverride) ? m_RootOverride : anim->m_RootAxes) & kAxisMask;
        KWAnimFrameRecord* a = anim->GetFrameRecord(frame, axes, mask);
        if (!a) return false;
        KWAnimFrameRecord* b = nullptr;
        int next = frame;
        if (fraction > 0.001f && length > 1) {
            next = frame + 1;
            // For a step from 10 with 30 frames, next = 40 becomes 10 in a loop and 39 otherwise.
            if (next > start + length - 1) next = (m_Flags & kLoop) ? start + (next - start) % length : start + length - 1;
            b = anim->GetFrameRecord(next, axes, mask);
            if (!b) return false;
        } else {
            // Both keys will hold the same record, so there is nothing to interpolate.
            fraction = 0.0f;
        }
        const int at = 2 * k;
        sample.m_pKeys[at] = sample.m_pChannelKeys[at] = a;
        sample.m_pAnims[at] = sample.m_pChannelAnims[at] = anim;
        sample.m_pKeys[at + 1] = sample.m_pChannelKeys[at + 1] = b ? b : a;
        sample.m_pAnims[at + 1] = sample.m_pChannelAnims[at + 1] = anim;
        (k == 0 ? sample.m_F1 : sample.m_F2) = fraction;
        // Another anim may give the float channels, for the same frames.
        KWGeoAnim* channels = ChannelAnim(s, anim);
        if (!channels) return false;
        if (channels != anim) {
            KWAnimFrameRecord* ca = channels->GetChannelRecord(frame);
            // Without a second frame the channels repeat their first record, just as the bone keys
            // do.
            KWAnimFrameRecord* cb = b ? channels->GetChannelRecord(next) : ca;
            if (!ca || !cb) return false;
            sample.m_pChannelKeys[at] = ca;
            sample.m_pChannelKeys[at + 1] = cb;
            sample.m_pChannelAnims[at] = sample.m_pChannelAnims[at + 1] = channels;
        }
    }
    // Points into a local array, so the sample must not be kept after this call.
    sample.m_pAnimSkin = &skinRefs[0];
    const bool wrote = steps == 1 ? skel->SampleSinglePose(out, sample, mask) : skel->SampleTwoPoses(out, sample, mask);
    if (wrote) g_PoseBuild.m_Flags |= KWPoseBuildState::kWritten;
    // Overlays go after the main pose because they write into the same out, and clearing the
    // channels comes after both so that it covers the overlay values too.
    if (m_OverlayCount && !ApplyOverlaySteps(out, animator, index)) return false;
    if (lod & KWAnimLodEntry::kClearChannels) skel->ScaleChannels(out, 0.0f);
    return wrote;
}

// Gives the anim that supplies the float channels: the anim itself for code -1, else the named
// one, from the step's file when no file code is set. Null makes EvaluatePose fail.
KWGeoAnim* KWItemCtrl_Anim::ChannelAnim(const KWAnimStep& step, KWGeoAnim* anim) const
{
    const int32_t code = anim->ChannelAnimCode();
    if (code == -1) return anim;
    KWGeoFile* file = anim->m_ChannelAnimFile == -1 ? FileOfStep(step, *this) : GetGeoFile(uint32_t(anim->m_ChannelAnimFile));
    if (!file) return nullptr;
    KWGeoRef ref;
    ref.Set(file, uint32_t(code));
    KWGeoAnimEntry* e = ref.GetAnim();
    return e ? e->m_Entry.Target<KWGeoAnim>() : nullptr;
}

// Applies the overlay steps, stored after the main ones, to the float channels in out. An overlay
// whose range does not contain the current frame is skipped and is no failure, whereas a missing
// anim or record ends the call with false.
bool KWItemCtrl_Anim::ApplyOverlaySteps(KWPoseSet* out, KWItemAnimator_Anim* animator, int index)
{
    KWItemRender_SkinAnim* skel = animator->m_pSkeleton;
    if (!skel) return false;
    // The current frame within the step, snapped to half frames, without the step's start.
    const float length = float(m_StepLength);
    const float h = Clamp01(m_Time) * length;
    const float g = std::fmod(h, 0.5f);
    const float position = g < 0.01f ? h - g : (g > 0.49f ? h - g + 0.5f : h);
    const int frame = int(position);
    float fraction = position - float(frame);
    if (animator->m_LodFlags & KWAnimLodEntry::kNearestFrame) fraction = 0.0f;
    // The same weight as the main pose, so overlays fade together with it.
    const float weight = index == 0 ? 1.0f : EvaluateBlendEaseCurve();
    for (int i = m_StepCount; i < m_StepCount + m_OverlayCount; ++i) {
        const KWAnimStep& s = m_pSteps[i];
        if (frame < s.m_Start || frame > s.m_End) continue;
        KWGeoRef ref;
        ref.Set(FileOfStep(s, *this), s.m_Anim.m_Code);
        KWGeoAnimEntry* e = ref.GetAnim();
        KWGeoAnim* anim = e ? e->m_Entry.Target<KWGeoAnim>() : nullptr;
        if (!anim) return false;
        KWAnimFrameRecord* a = anim->GetChannelRecord(frame);
        KWAnimFrameRecord* b = a;
        float f = 0.0f;
        if (fraction > 0.001f && m_StepLength > 1) {
            int next = frame + 1;
            if (next > s.m_End - 1) next = (m_Flags & kLoop) ? next % m_StepLength : s.m_End - 1;
            b = anim->GetChannelRecord(next);
            f = fraction;
        }
        if (!a || !b) return false;
        KWPoseSample sample;
        sample.m_pChannelKeys[KWPoseSample::kA1] = a;
        sample.m_pChannelKeys[KWPoseSample::kB1] = b;
        sample.m_pChannelAnims[KWPoseSample::kA1] = sample.m_pChannelAnims[KWPoseSample::kB1] = anim;
        sample.m_F1 = f;
        sample.m_Weight = weight;
        skel->SampleChannels(out, sample, nullptr);
    }
    return true;
}

// ----- Root motion -----

namespace {

void Blend(KWBonePose* pose, const KWBonePose& toward, float t)
{
    pose->m_Translation = pose->m_Translation + (toward.m_Translation - pose->m_Translation) * t;
    pose->m_Rotation = KWQuat::Slerp(pose->m_Rotation, toward.m_Rotation, t);
}

// Equals the inverse for unit quaternions only.
KWQuat Conjugate(const KWQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// The translation's w is 0 because the pose stands for a motion, not a point.
KWBonePose IdentityPose() { return {{0.0f, 0.0f, 0.0f, 0.0f}, KWQuat::Identity()}; }

}  // namespace

// Samples the root for one position code: 1 is one frame step back, 2 the current position and 3
// one step ahead. Any other code leaves out unchanged, so the caller must fill it with the
// identity first. The difference between two positions is the root's motion, which is why the end
// of the anim needs special care below.
bool KWItemCtrl_Anim::SampleStepRoot(const KWAnimStep& step, KWGeoAnim* anim, int code, const KWRootMotionRequest& request,
                                     uint32_t axes, KWBonePose* out) const
{
    const bool loop = (m_Flags & kLoop) != 0;
    const int length = step.m_End - step.m_Start > 0 ? step.m_End - step.m_Start : anim->m_FrameCount;
    const float start = step.m_End - step.m_Start > 0 ? float(step.m_Start) : 0.0f;
    const float d = float(length), last = start + d - 1.0f;
    const float h = Clamp01(m_Time) * d;
    const float g = std::fmod(h, 0.5f);
    const float p = g < 0.01f ? h - g : (g > 0.49f ? h - g + 0.5f : h);
    // The frame step: anim frames per 60 Hz frame at the animator's speed, and that
    // scaled by the frame factor unless one position is asked.
    const float s0 = float(anim->m_FrameRate) / 60.0f * request.m_PlaySpeed;
    // A 30 frames per second anim at play speed 1 gives s0 = 0.5; a frame factor of 2 makes s = 1.
    const float s = (request.m_SampleFlags & KWRootMotionRequest::kOnePosition) ? s0 : s0 * g_FrameRate.scaledAOverRate;
    // Moves the pair 1, 2 on to 2, 3, so the motion is read ahead of the current position instead
    // of behind it.
    if (loop && (request.m_SampleFlags & KWRootMotionRequest::kLoopShift)) ++code;
    float offset;
    // With p = 12 and s = 0.5 the codes 1, 2 and 3 give 11.5, 12 and 12.5. A step back past the
    // start is held at 0.
    if (code == 2) offset = p;
    else if (code == 3) offset = p + s;
    else if (code == 1) offset = p - s < 0.0f ? 0.0f : p - s;
    else return true;  // no such position: the identity
    float x = start + offset;
    // Near the end, codes 1 and 2 are held one step before the last frame so that the final move
    // keeps its full length. With last = 29, s0 = 0.5 and p = 28.7, code 2 reads 28.5 and code 3
    // reads 29.
    if (!loop) {
        // Clamped: once the current position has reached the last frame every position
        // reads it, so there is no motion.
        if (x >= last || start + p >= last) x = last;
        else if (code != 3 && x > last - s0) x = last - s0;
    } else if (x > last) {
        // With 30 frames from 0, x = 29.25 lies a quarter of the way from frame 29 to the end
        // pose. The end pose goes through ExtractRootMotion with the same axes to match the
        // sampled frame.
        if (x < start + d) {
            // Between the last frame and the end pose (one frame after the last).
            KWBonePose end;
            anim->GetEndPose(&end);
            anim->ExtractRootMotion(&end, axes);
            if (!anim->SampleFrame(int(last), out, 0, axes)) return false;
            Blend(out, end, x - last);
        } else {
            // Past the end: the wrapped position plus the anim's cycle motion once.
            if (!anim->SampleFrameFractional(start + std::fmod(offset, d), out, 0, axes)) return false;
            // One cycle's motion is the end pose relative to frame 0. Offset 31 of 30 frames
            // samples offset 1 and adds that cycle, so the root moves on instead of jumping back
            // to the start.
            KWBonePose end, zero;
            anim->GetEndPose(&end);
            anim->ExtractRootMotion(&end, axes);
            if (!anim->SampleFrame(0, &zero, 0, axes)) return false;
            out->m_Translation = out->m_Translation + (end.m_Translation - zero.m_Translation);
            out->m_Rotation = out->m_Rotation * (end.m_Rotation * Conjugate(zero.m_Rotation));
        }
        out->m_Translation.w = 0.0f;
        return true;
    }
    if (x < 0.0f) {
        // A frame before 0 (a step starting before the anim): frame 0 faded toward the
        // identity by how far before it the position lies, in frame steps.
        if (!anim->SampleFrame(0, out, 0, axes)) return false;
        Blend(out, IdentityPose(), s > 0.0f ? Clamp01(-x / s) : 1.0f);
    } else if (!anim->SampleFrameFractional(x, out, 0, axes)) {
        return false;
    }
    out->m_Translation.w = 0.0f;
    return true;
}

// Samples up to two root positions, blended over two steps when needed. out is set to the identity
// first and overwritten only after everything succeeded, so a result of 8 still leaves poses
// without motion. A controller with no loaded file counts as sampled and gives the identity.
uint8_t KWItemCtrl_Anim::SampleRootMotion(KWBonePose* out, const KWRootMotionRequest& request)
{
    // The local poses hold two positions, so a larger count is cut to 2.
    const int count = (request.m_SampleFlags & KWRootMotionRequest::kOnePosition) ? 1 : (request.m_Count < 2 ? request.m_Count : 2);
    for (int i = 0; i < count; ++i) out[i] = IdentityPose();
    if (!m_Resource.m_pFile || !m_Resource.m_pFile->GetImage()) return 4;
    float blend = 0.0f;
    const int step = GetCurrentStep(&blend);
    if (request.m_LodFlags & KWAnimLodEntry::kNoStepBlend) blend = 0.0f;
    const int steps = blend > 0.001f && step + 1 < m_StepCount ? 2 : 1;
    KWBonePose poses[2][2];
    for (int k = 0; k < steps; ++k) {
        KWGeoAnim* anim = StepAnim(step + k);
        if (!anim) return 8;
        uint32_t axes = (m_Flags & kRootOverride) ? m_RootOverride : anim->m_RootAxes;
        // Axes in the request win over the controller's override, which wins over the anim's own
        // setting.
        if (request.m_SampleFlags & KWRootMotionRequest::kAxesGiven) axes = request.m_SampleFlags;
        axes &= kAxisMask;
        for (int i = 0; i < count; ++i) {
            poses[k][i] = IdentityPose();
            if (axes == 0 || request.m_Codes[i] == 0) continue;
            if (!SampleStepRoot(m_pSteps[step + k], anim, request.m_Codes[i], request, axes, &poses[k][i])) return 8;
        }
    }
    for (int i = 0; i < count; ++i) {
        // Code 0 ends the list, and the positions after it keep the identity.
        if (request.m_Codes[i] == 0) break;
        out[i] = poses[0][i];
        if (steps == 2) Blend(&out[i], poses[1][i], blend);
    }
    return 4;
}
