/*
 * Plays animations and animation scripts on layers of controllers and merges them into one
 * skeleton pose. A bind builds the skeleton, records the file in m_GeoRef and starts the first
 * controller, which takes its file from there. Update picks the LOD entry, steps fades and
 * controllers, then builds the pose through the shared g_PoseBuild, blending higher layers over
 * lower ones by layer weight. Root motion, locator poses and bounds are read from the same layers
 * under the same weight threshold. Play lists and command lists drive the layers through the same
 * play and snapshot calls.
 */
#include "Kordwell/anim/KWItemAnimator_Anim.h"

#include "Kordwell/anim/KWAnimCommandSet.h"
#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWAnimPlayList.h"
#include "Kordwell/anim/KWAttachedParticles.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/anim/KWItemCtrl_AnimScript.h"
#include "Kordwell/anim/KWItemCtrl_SnapShot.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/anim/KWRootMotionRequest.h"
#include "Kordwell/anim/KWScratchBuffer.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWItemHandler.h"

#include <cmath>
#include <cstring>
#include <new>

const KWClassRecord KWItemAnimator_Anim::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Anim",
                                                    sizeof(KWItemAnimator_Anim), &KWItemAnimator_Anim::Create, nullptr};

namespace {

// Layers lighter than this are left out of the pose, root motion, locator poses and bounds, but
// AdvanceControllers still steps their controllers, so they are in step when their weight rises.
constexpr float kMinLayerWeight = 0.001f;
constexpr uint32_t kHashTypeEntity = 0x02, kHashTypeAnim = 0x03, kHashTypeScript = 0x04, kHashTypeSkin = 0x0d,
                   kHashTypeBone = 0x0e, kHashTypeLocator = 0x10;
constexpr uint8_t kOneShot = 0x08;  // the placement flag that holds the controllers for one frame

// Weight 0 keeps the pose in place and weight 1 replaces it. A translation of 2 blended toward 6
// with weight 0.25 gives 3.
void BlendPose(KWBonePose* into, const KWBonePose& from, float w)
{
    into->m_Translation = into->m_Translation + (from.m_Translation - into->m_Translation) * w;
    into->m_Rotation = KWQuat::Slerp(into->m_Rotation, from.m_Rotation, w);
}

void BlendLocator(KWLocatorRecord* into, const KWLocatorRecord& from, float w)
{
    into->m_Position = into->m_Position + (from.m_Position - into->m_Position) * w;
    into->m_Rotation = KWQuat::Slerp(into->m_Rotation, from.m_Rotation, w);
}

// For a unit quaternion this is the inverse, which is how the motion code takes a start rotation
// out of an end rotation.
KWQuat Conjugate(const KWQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Compares components, so q and -q count as different although they are the same rotation.
bool NearlyEqual(const KWQuat& a, const KWQuat& b)
{
    return std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f && std::fabs(a.z - b.z) < 0.001f &&
           std::fabs(a.w - b.w) < 0.001f;
}

}  // namespace

void* KWItemAnimator_Anim::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_Anim));
    return mem ? new (mem) KWItemAnimator_Anim() : nullptr;
}

KWItemAnimator_Anim::KWItemAnimator_Anim()
{
    for (KWAnimLayer& l : m_Layers) {
        l.Init();
        l.m_MaxControllers = 2;
    }
}

KWItemAnimator_Anim::~KWItemAnimator_Anim()
{
    // The systems play out on their own; their point source no longer reaches here.
    m_Effects.Clear();
    ReleaseResources();
    m_LocatorKeys.ClearGrowableArray(true);
}

void KWItemAnimator_Anim::ReleaseResources()
{
    // Runs at the start of a bind as well as on destruction, so a bind that fails part way leaves
    // neither old controllers nor an old skeleton behind.
    for (KWAnimLayer& l : m_Layers) l.Clear();
    delete m_pSkeleton;
    m_pSkeleton = nullptr;
    m_GeoRef.Set(nullptr, 0);
    m_GeoRef.m_Code = 0xffffffffu;
}

// ----- Binding -----

bool KWItemAnimator_Anim::Bind(KWGeoFile* file, uint32_t hashCode)
{
    const KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    // Checked before BindAnimResource, which drops the current binding first. A code the file does
    // not hold therefore leaves the old animation playing.
    if (!header || !header->FindAnim(hashCode)) return false;
    return BindAnimResource(file, hashCode);
}

bool KWItemAnimator_Anim::BindAnimResource(KWGeoFile* file, uint32_t hashCode)
{
    ReleaseResources();
    const KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    if (!header) return false;
    HashCode model = hashCode;
    // A skin code is its own model. Another code is looked up as an animation, whose m_Reserved
    // holds the model's code; -1 there means it has none, and the bind fails.
    if (HashCodeType(hashCode) != kHashTypeSkin) {
        const KWGeoAnimEntry* anim = header->FindAnim(hashCode);
        if (!anim || int32_t(anim->m_Reserved) == -1) return false;
        model = anim->m_Reserved;
    }
    // The model's skin entry names the skin that defines the bones (byte 16).
    const KWGeoTableEntry* skinEntry = header->FindAnimSkin(model);
    if (!skinEntry) return false;
    HashCode boneSkin;
    // Copied out by bytes, as the value lies at a raw offset in the file image and is not a
    // declared field of the entry.
    std::memcpy(&boneSkin, reinterpret_cast<const uint8_t*>(skinEntry) + 16, sizeof boneSkin);
    auto* skel = static_cast<KWItemRender_SkinAnim*>(KWItemRender_SkinAnim::Create());
    if (!skel) return false;
    if (!skel->BuildSkeleton(file, boneSkin)) {
        delete skel;
        return false;
    }
    // From here the animator owns the skeleton, and ReleaseResources deletes it. The failures
    // above still have to delete it themselves.
    m_pSkeleton = skel;
    skel->m_pOwner = this;
    // Needs m_pSkeleton set already, since it also clears the skeleton's own LOD entry pointer.
    SetLodTable(nullptr, 0);
    skel->SetMainModel(file, model);
    // Must come before PlayAnim, because CreateController takes its file from m_GeoRef. For a skin
    // code PlayAnim creates no controller, and the bind still succeeds with the skeleton alone.
    m_GeoRef.Set(file, hashCode);
    PlayAnim(0, hashCode, 3);
    SetTime(0.0f);
    return true;
}

// ----- Controllers -----

KWItemCtrl* KWItemAnimator_Anim::CreateController(int layer, uint32_t hashCode, uint32_t flags)
{
    if (layer < 0 || layer >= kLayers) return nullptr;
    KWGeoFile* file = m_GeoRef.m_pFile;
    if (!file || !file->GetImage()) return nullptr;
    KWItemCtrl* ctrl = nullptr;
    // The hash type picks the controller class. Other types, and a failed allocation, leave ctrl
    // null.
    if (HashCodeType(hashCode) == kHashTypeAnim) {
        if (void* mem = MemAlloc(sizeof(KWItemCtrl_Anim))) ctrl = new (mem) KWItemCtrl_Anim(file, hashCode);
    } else if (HashCodeType(hashCode) == kHashTypeScript) {
        if (void* mem = MemAlloc(sizeof(KWItemCtrl_AnimScript))) ctrl = new (mem) KWItemCtrl_AnimScript(file, hashCode);
    }
    if (!ctrl) return nullptr;
    ctrl->m_Flags |= flags;
    ctrl->m_pLayer = &m_Layers[layer];
    m_GeoRef.Set(file, hashCode);
    // The controller has its layer pointer but is not in the layer's list yet, so on failure it
    // can be deleted without unlinking.
    if (!ctrl->Bind(this)) {
        delete ctrl;
        return nullptr;
    }
    return ctrl;
}

void KWItemAnimator_Anim::AddController(int layer, KWItemCtrl* ctrl)
{
    m_Layers[layer].AddController(ctrl);
    // m_LayerCount is one past the highest layer used so far, and most loops here stop at it.
    // Adding to layer 4 first makes it 5, so the empty layers below are walked too. The caller
    // must pass a layer below kLayers.
    if (m_LayerCount < layer + 1) m_LayerCount = uint8_t(layer + 1);
}

KWItemCtrl* KWItemAnimator_Anim::PlayAnim(int layer, uint32_t hashCode, uint32_t flags)
{
    // Created before the layer is cleared, so a code that cannot be played leaves the layer's
    // current controllers running.
    KWItemCtrl* ctrl = CreateController(layer, hashCode, flags);
    if (!ctrl) return nullptr;
    m_Layers[layer].Clear();
    AddController(layer, ctrl);
    ctrl->SetWeight(1.0f);
    *ctrl->m_pFadeRate = 0.0f;
    return ctrl;
}

KWItemCtrl* KWItemAnimator_Anim::PlayAnimBlended(int layer, uint32_t hashCode, uint32_t flags, float fadeFrames)
{
    KWItemCtrl* ctrl = CreateController(layer, hashCode, flags);
    if (!ctrl) return nullptr;
    // Flag 0x4 starts the new controller at the newest one's time, which keeps two cycles in step.
    // It must be read before the snapshot below, which clears the layer and puts itself in as the
    // newest.
    if (flags & 0x4) {
        if (KWItemCtrl* newest = m_Layers[layer].Newest()) ctrl->SetTime(newest->GetTime());
    }
    // Flag 0x8 freezes what the layer shows into one snapshot controller, so the new one fades in
    // over a still pose and not over running animations.
    if (flags & 0x8) SnapshotLayer(layer);
    AddController(layer, ctrl);
    // Starts with no weight and gains it through StepFade in AdvanceControllers.
    ctrl->SetWeight(0.0f);
    ctrl->SetFadeFrames(fadeFrames);
    return ctrl;
}

void KWItemAnimator_Anim::SetLayerMode(int layer, int maximum, uint16_t flags)
{
    if (layer < 0 || layer >= kLayers) return;
    m_Layers[layer].m_MaxControllers = uint8_t(maximum);
    m_Layers[layer].m_Mode = flags;
}

KWItemCtrl* KWItemAnimator_Anim::GetLayerController(int layer) const
{
    return layer >= 0 && layer < kLayers ? m_Layers[layer].Newest() : nullptr;
}

KWItemCtrl_SnapShot* KWItemAnimator_Anim::SnapshotLayers(uint32_t mask)
{
    KWItemCtrl_SnapShot* first = nullptr;
    // The pose is captured once, before the layers are cleared, since the capture reads from them.
    // Even with a mask of 0 or a failed allocation the layers in use are cleared, and null is
    // returned.
    if (mask) {
        first = static_cast<KWItemCtrl_SnapShot*>(KWItemCtrl_SnapShot::Create());
        if (first) first->CaptureAnimator(this);
    }
    const int used = m_LayerCount;
    for (int i = 0; i < used; ++i) m_Layers[i].Clear();
    if (!first) return nullptr;
    bool placed = false;
    for (int i = 0; i < used; ++i) {
        // The first chosen layer takes the captured snapshot and later ones take copies, as each
        // layer owns its controllers. With mask 0x5 and three layers in use, layer 0 gets the
        // original, layer 2 a copy, and layer 1 stays empty.
        if (!(mask & (1u << i))) continue;
        KWItemCtrl_SnapShot* s = first;
        if (placed) {
            s = static_cast<KWItemCtrl_SnapShot*>(KWItemCtrl_SnapShot::Create());
            if (!s) continue;
            s->Capture(*first);
        }
        AddController(i, s);
        placed = true;
    }
    // Happens when the mask names no layer in use. No layer owns the snapshot then, so it is
    // deleted here.
    if (!placed) {
        delete first;
        return nullptr;
    }
    return first;
}

KWItemCtrl_SnapShot* KWItemAnimator_Anim::SnapshotLayer(int layer)
{
    if (layer < 0 || layer >= kLayers) return nullptr;
    // Taken before the clear, as the layer is its source. If it cannot be made, the layer ends up
    // empty and null is returned.
    KWItemCtrl_SnapShot* s = KWItemCtrl_SnapShot::CreateFromSource(this, &m_Layers[layer]);
    m_Layers[layer].Clear();
    if (s) AddController(layer, s);
    return s;
}

uint32_t KWItemAnimator_Anim::ForEachController(ControllerCallback callback, void* user)
{
    // The callback's results are ORed together, so a caller learns that some controller set a bit,
    // but not which one.
    uint32_t result = 0;
    for (int i = 0; i < m_LayerCount; ++i)
        m_Layers[i].Walk(false, [&](KWItemCtrl* c) { result |= callback(c, user); });
    return result;
}

// ----- Play lists and command lists -----

namespace {

constexpr uint32_t kCmdPlayList = 0x0c000002, kCmdPlayListAdded = 0x0c000003, kCmdPlayListNow = 0x0c000004,
                   kCmdSnapshot = 0x0c000005, kCmdHandler = 0x0c000006;
constexpr uint32_t kKeepLayers = 0x20;  // controller flag: the list leaves the layers it does not name

}  // namespace

void KWItemAnimator_Anim::PlayList(const KWGeoTableEntry* list, int32_t frames, uint32_t flagsOverride, uint32_t command)
{
    uint32_t groups = 0;
    const KWAnimPlayList::Group* g = KWAnimPlayList::FromEntry(list, &groups);
    uint32_t used = 0;
    for (uint32_t i = 0; i < groups; ++i, g = KWAnimPlayList::Next(g)) {
        KWAnimLayer& layer = m_Layers[g->m_Layer];
        // Layer 0 is the base and goes to full weight. Another layer is set to 0 when the list
        // says so and otherwise keeps its present weight, unlike PlayListNow, which sets the
        // listed weight at once.
        if (g->m_Layer == 0) layer.m_Weight = 1.0f;
        else if (g->m_Weight == 0.0f) layer.m_Weight = 0.0f;
        const KWAnimPlayList::Entry* e = KWAnimPlayList::Entries(g);
        for (uint32_t k = 0; k < g->m_Count; ++k, ++e) {
            const uint32_t flags = flagsOverride ? flagsOverride : e->m_Flags;
            int32_t fade = e->m_Fade;
            // With a listed fade of 10 and frames 5, the added command fades over 15 frames and
            // the plain one over 5. With frames 0 both use 10. A negative value is ignored by the
            // added command but replaces the fade in the plain one.
            if (command == kCmdPlayListAdded) fade += frames > 0 ? frames : 0;
            else if (frames) fade = frames;
            if (KWItemCtrl* c = PlayAnimBlended(g->m_Layer, e->m_Anim, flags, float(fade))) c->SetTarget(e->m_Ease);
            used |= flags;
        }
    }
    // The flags of all entries are ORed, so one entry with kKeepLayers keeps the unnamed layers
    // for the whole list.
    if (!(used & kKeepLayers)) ClearOmittedLayers(list);
}

void KWItemAnimator_Anim::PlayListNow(const KWGeoTableEntry* list, uint32_t flagsOverride)
{
    uint32_t groups = 0;
    const KWAnimPlayList::Group* g = KWAnimPlayList::FromEntry(list, &groups);
    uint32_t used = 0;
    for (uint32_t i = 0; i < groups; ++i, g = KWAnimPlayList::Next(g)) {
        m_Layers[g->m_Layer].m_Weight = g->m_Layer == 0 ? 1.0f : g->m_Weight;
        const KWAnimPlayList::Entry* e = KWAnimPlayList::Entries(g);
        for (uint32_t k = 0; k < g->m_Count; ++k, ++e) {
            const uint32_t flags = flagsOverride ? flagsOverride : e->m_Flags;
            // PlayAnim clears the layer each time, so of several entries in one group the last one
            // that can be created is left playing.
            PlayAnim(g->m_Layer, e->m_Anim, flags);
            used |= flags;
        }
    }
    if (!(used & kKeepLayers)) ClearOmittedLayers(list);
}

void KWItemAnimator_Anim::ClearOmittedLayers(const KWGeoTableEntry* list)
{
    uint32_t groups = 0;
    const KWAnimPlayList::Group* g = KWAnimPlayList::FromEntry(list, &groups);
    uint32_t named = 0;
    // One bit per named layer: a list for layers 0 and 2 gives 0x5, and layer 1 is cleared unless
    // its mode has kKeepUnnamed.
    for (uint32_t i = 0; i < groups; ++i, g = KWAnimPlayList::Next(g)) named |= 1u << g->m_Layer;
    for (int i = 0; i < m_LayerCount; ++i)
        if (!(named & (1u << i)) && !(m_Layers[i].m_Mode & KWAnimLayer::kKeepUnnamed)) m_Layers[i].Clear();
}

HashCode KWItemAnimator_Anim::RunAnimCommands(HashCode setA, HashCode key, HashCode setB)
{
    KWGeoFile* file = m_GeoRef.m_pFile;
    const KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    if (!header) return 0;
    // Command blocks are found by index and not by hash code, so the key is translated through the
    // file's header first. A key unknown to the file runs nothing and returns 0.
    const HashCode indexCode = header->HashCodeToIndexCode(key);
    if (indexCode == HashCode(-1)) return 0;
    const uint32_t keyIndex = HashCodeIndex(indexCode);
    // setB is a fallback, tried when setA has no block for the key. The return value tells the
    // caller which set ran.
    if (const HashCode ran = RunCommandList(header->FindType9Entry(setA), keyIndex, header)) return ran;
    return RunCommandList(header->FindType9Entry(setB), keyIndex, header);
}

HashCode KWItemAnimator_Anim::RunCommandList(const KWGeoTableEntry* set, uint32_t keyIndex, const KWGeoFileHeader* header)
{
    const KWAnimCommandSet::Block* block = KWAnimCommandSet::FindBlock(set, keyIndex);
    if (!block) return 0;
    const HashCode code = set->m_Code;
    for (uint32_t i = 0; i < block->m_Count; ++i) {
        const KWAnimCommandSet::Command* c = block->Get(i);
        // m_Argument depends on the command: a flags override for the play lists, where 0 keeps
        // the entries' own flags, and a layer mask for the snapshot. Unknown codes are skipped and
        // the rest of the block still runs.
        switch (c->m_Code) {
        case kCmdPlayList:
        case kCmdPlayListAdded:
            PlayList(header->FindType10Entry(c->m_Hash), int32_t(c->Parameter(0)), c->m_Argument, c->m_Code);
            break;
        case kCmdPlayListNow: PlayListNow(header->FindType10Entry(c->m_Hash), c->m_Argument); break;
        case kCmdSnapshot: SnapshotLayers(c->m_Argument); break;
        case kCmdHandler:
            // The handler gets the play list entry, the command and this animator as plain
            // integers. Without a parent handler the command does nothing.
            if (KWItemHandler* h = FindParentItemHandler())
                h->ReservedOperation3(reinterpret_cast<uintptr_t>(header->FindType10Entry(c->m_Hash)),
                                      reinterpret_cast<uintptr_t>(c), reinterpret_cast<uintptr_t>(this));
            break;
        default: break;
        }
    }
    // Returned once a block was found, even if its commands could not start anything, so setB is
    // not tried after it.
    return code;
}

// ----- Drawing -----

int KWItemAnimator_Anim::Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags)
{
    // Passes with bit 0 refresh m_WorldMatrix and the bounds. A pass with bit 1 alone draws with
    // the matrix left from the last refresh.
    if (g_RenderPassFlags & 1) {
        GetWorldMatrix(parent, matrixFlags);
        RecomputeBounds(false);
    }
    KWRenderState combined;
    KWRenderState::Combine(&combined, state, &m_RenderState);
    int result = 0;
    if (m_pSkeleton) {
        bool inside = true;
        if (g_RenderPassFlags & 2) {
            SetWorldMatrix(m_WorldMatrix);
            if (g_Display) g_Display->UpdateMatrices();
            KWBox box{};
            GetBounds(&box, 0x2);
            inside = TestBoxInFrustum(box) != KW_FRUSTUM_OUTSIDE;
        }
        if (inside) m_pSkeleton->Render(m_WorldMatrix, &combined);
        // Bit 0 reports that the skeleton was passed on for drawing and bit 1 that it was culled.
        // The children's result is ORed in below, so a caller can see both bits.
        result = inside ? 1 : 2;
    }
    if ((g_RenderPassFlags & 2) && !m_Effects.IsEmpty()) m_Effects.SetParamsAll(combined);
    if (m_AttachmentsPending) UpdateAttachments(parent, state, matrixFlags);
    // Children are still drawn when the skeleton was culled, and they get the caller's state, not
    // the combined one.
    if (m_Children.m_pFirst) result |= RenderPlacementList(&m_WorldMatrix, state, matrixFlags, GetFirstChild());
    return result;
}

void KWItemAnimator_Anim::UpdateAttachments(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags)
{
    // Cleared first and set again at the end if a controller still had a script or voices to
    // serve, so Render stops coming here once none is left.
    m_AttachmentsPending = 0;
    bool work = false;
    for (int i = 0; i < m_LayerCount; ++i) {
        m_Layers[i].PruneControllers();
        m_Layers[i].Walk(false, [&](KWItemCtrl* c) {
            // The flag bits tested below belong to these controller classes, so the class is
            // checked before the flags are read and the pointer is cast.
            if (!c->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class)) return;
            if ((c->m_Flags & KWItemCtrl_AnimScript::kHasScriptAnimator) &&
                c->GetClass()->IsKindOf(&KWItemCtrl_AnimScript::s_Class)) {
                KWItemAnimator_Script* script = static_cast<KWItemCtrl_AnimScript*>(c)->m_pScript;
                if (script) {
                    if (c->m_Flags & KWItemCtrl_AnimScript::kAlphaFollowsWeight) {
                        KWRenderState& rs = script->m_RenderState;
                        const float w = c->GetWeight();
                        // The script fades with its controller: the colour is white and alpha is
                        // the weight. At weight 0.5 alpha is 0.5 and flag 0x2 is set; from 0.99 up
                        // the flag is cleared again.
                        rs.colour[0] = rs.colour[1] = rs.colour[2] = 1.0f;
                        rs.colour[3] = w;
                        if (w < 0.99f) rs.flags |= 0x2;
                        else rs.flags &= uint16_t(~0x2u);
                    }
                    script->Render(parent, state, matrixFlags);
                    work = true;
                }
            }
            if (c->m_Flags & KWItemCtrl_Anim::kHasVoices) {
                // Taken from the world matrix on each call, so the voices follow the moving item.
                const KWVector at = m_WorldMatrix.GetRow(3);
                static_cast<KWItemCtrl_Anim*>(c)->m_Voices.SetPosition(at);
                if (c->GetClass()->IsKindOf(&KWItemCtrl_AnimScript::s_Class))
                    static_cast<KWItemCtrl_AnimScript*>(c)->m_ScriptVoices.SetPosition(at);
                work = true;
            }
        });
    }
    if (work) m_AttachmentsPending = 1;
}

// ----- Skin levels and locators -----

void KWItemAnimator_Anim::SetDetailLevel(int level)
{
    if (m_pSkeleton) m_pSkeleton->SetMinLodLevel(level);
}

void KWItemAnimator_Anim::SetDetailLimit(int level)
{
    if (m_pSkeleton) m_pSkeleton->SetMaxLodLevel(level);
}

uint32_t KWItemAnimator_Anim::SetVisible(uint32_t hashCode, bool on)
{
    const uint32_t type = HashCodeType(hashCode);
    if (m_pSkeleton && (type == kHashTypeEntity || type == kHashTypeBone)) m_pSkeleton->SetEntityVisible(hashCode, on);
    // The base class is called for every code, including those the skeleton has just handled, and
    // its result is the one returned.
    return KWItemAnimator::SetVisible(hashCode, on);
}

void KWItemAnimator_Anim::Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags)
{
    const KWMatrix w = *GetWorldMatrix(world, matrixFlags);
    // The bounds are a cheap test ahead of the part test. The children are tested even when this
    // item's own bounds miss, as they may reach beyond them.
    if (m_pSkeleton && m_Bounds.Transform(w).ContainsPointWithMargin(list->m_QueryCentre, list->m_QueryRadius))
        m_pSkeleton->CollideParts(w, list, 0);
    if (m_Children.m_pFirst) CollideChildren(&w, list, matrixFlags);
}

void KWItemAnimator_Anim::GatherEntityInstances(const KWMatrix* world, KWEntityInstanceList* list, uint32_t flags)
{
    if (!m_pSkeleton) return;
    uint32_t matrixFlags = 0;
    // With flags 0 the stored world matrix is used as it stands, which is what EmitOnSurface asks
    // for. Other values have it worked out from the given parent.
    const KWMatrix w = flags ? *GetWorldMatrix(world, &matrixFlags) : m_WorldMatrix;
    m_pSkeleton->GatherEmitterParts(w, list);
}

// ----- Effects and child skins -----

void KWItemAnimator_Anim::SetEffectsEnabled(int value) { SetFirstParticleSysEnabled(m_Effects, value); }

bool KWItemAnimator_Anim::AttachParticleSys(KWGeoFile* file, HashCode code)
{
    return AttachMeshParticleSys(m_Effects, this, file, code);
}

KWBaseParticleSys* KWItemAnimator_Anim::FindParticleSys() const { return FirstParticleSys(m_Effects); }

void KWItemAnimator_Anim::DetachParticleSystems() { m_Effects.DetachAllOfClass(&KWParticleSys::s_Class); }

void KWItemAnimator_Anim::DestroyParticleSystems() { m_Effects.DestroyAllOfClass(&KWParticleSys::s_Class); }

uint32_t KWItemAnimator_Anim::EmitOnSurface(KWPlacementItem* owner, KWVector* buffer, uint32_t count)
{
    // Points are taken from the owner passed in, not from this animator. A null owner, one that is
    // not an animator, or a count of 0 gives no points.
    if (!owner || !owner->GetClass()->IsKindOf(&KWItemAnimator::s_Class) || count == 0) return 0;
    KWEntityInstanceList list;
    static_cast<KWItemAnimator*>(owner)->GatherEntityInstances(nullptr, &list, 0);
    const uint32_t made = list.m_Records.GetCount() ? list.EmitSurfacePoints(buffer, count, 0) : 0;
    list.m_Records.ClearGrowableArray(true);
    return made;
}

KWItemRender_SkinAnim* KWItemAnimator_Anim::AttachChildSkin(KWGeoFile* file, HashCode skin)
{
    return m_pSkeleton ? m_pSkeleton->CreateSecondSkin(file, skin) : nullptr;
}

void KWItemAnimator_Anim::RemoveChildSkin(KWGeoFile* file, HashCode skin, bool whole)
{
    if (!m_pSkeleton) return;
    if (KWItemRender_SkinAnim* child = m_pSkeleton->FindChildSkin(file, skin)) m_pSkeleton->RemoveChildSkin(child, whole);
}

bool KWItemAnimator_Anim::BindSkin(KWGeoFile* file, HashCode skin)
{
    return m_pSkeleton && m_pSkeleton->BindSkin(file, skin);
}

void KWItemAnimator_Anim::GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags)
{
    if (m_pSkeleton && HashCodeType(hashCode) == kHashTypeLocator) {
        // The array may already hold the caller's records, so just the new ones are transformed.
        // With 3 records on entry and 2 added, records 3 and 4 are. The children's records come
        // after this loop and are not moved by it.
        const int first = array->GetCount();
        m_pSkeleton->GatherLocatorRefs(hashCode, array, flags);
        if (!(flags & 4)) {
            const KWMatrix local = BuildLocalMatrix();
            for (int i = first; i < array->GetCount(); ++i) array->GetData()[i].Transform(local);
        }
    }
    if (flags & 0x80) GatherChildLocators(hashCode, array, flags);
}

uintptr_t KWItemAnimator_Anim::GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra)
{
    if (flags & 0x10) {
        // Flag 0x10 reads the locator from the controllers and not from the skeleton.
        // GetLocatorPose applies the local matrix itself, so it must not be applied again here as
        // it is below.
        if (GetLocatorPose(hashCode, out, flags)) return reinterpret_cast<uintptr_t>(out);
    } else if (m_pSkeleton) {
        bool found = false;
        if (HashCodeType(hashCode) == kHashTypeBone) {
            found = m_pSkeleton->GetBoneLocator(hashCode, out, flags) != nullptr;
        } else if (HashCodeType(hashCode) == kHashTypeLocator) {
            uint32_t cursor = 0;
            found = m_pSkeleton->GetLocatorRef(hashCode, out, &cursor, flags) != 0;
        }
        if (found) {
            if (!(flags & 4)) out->Transform(BuildLocalMatrix());
            return reinterpret_cast<uintptr_t>(out);
        }
    }
    return (flags & 0x80) ? GetChildLocator(hashCode, out, flags, extra) : 0;
}

uintptr_t KWItemAnimator_Anim::GetNearestLocator(const KWVector& point, KWLocatorRecord* out, uint32_t flags)
{
    if (m_pSkeleton && m_pSkeleton->GetNearestBoneLocator(point, out, flags)) {
        if (!(flags & 4)) out->Transform(BuildLocalMatrix());
        return reinterpret_cast<uintptr_t>(out);
    }
    // Children are asked when the skeleton gives no result. The two are not compared by distance.
    return (flags & 0x80) ? GetChildNearestLocator(point, out, flags) : 0;
}

// ----- Level of detail -----

void KWItemAnimator_Anim::SetLodTable(const KWAnimLodEntry* table, int count)
{
    // The table is not copied, so it must outlive its use here. A count of 0 or less drops it. Its
    // first entry applies until SelectLod runs.
    m_pLodTable = count > 0 ? table : nullptr;
    m_LodCount = m_pLodTable ? uint8_t(count) : 0;
    m_pLodEntry = m_pLodTable;
    m_LodFlags = m_pLodTable ? m_pLodTable->m_Flags : 0;
    if (m_pSkeleton) m_pSkeleton->m_pLodEntry = m_pLodEntry;
}

void KWItemAnimator_Anim::SelectLod()
{
    if (!m_pLodTable) {
        m_LodFlags = 0;
        return;
    }
    const KWItemEnv* env = KWItemEnv::GetInstance();
    const float d = env ? env->GetDistanceToNearestView(m_WorldMatrix.GetRow(3)) : 0.0f;
    // Finds the last entry whose distance is not beyond d, so the table must be in ascending
    // order. With distances 0, 10 and 30, d 12 gives entry 1. Entry 0 is taken whatever its
    // distance, also when d is 0 for want of an item environment.
    int i = m_LodCount - 1;
    while (i > 0 && d < m_pLodTable[i].m_Distance) --i;
    m_pLodEntry = &m_pLodTable[i];
    m_LodFlags = m_pLodEntry->m_Flags;
    if (m_pSkeleton) m_pSkeleton->m_pLodEntry = m_pLodEntry;
}

// ----- Frame steps -----

void KWItemAnimator_Anim::Update()
{
    // The order matters: BuildPose reads the LOD flags and entry chosen here, and the controllers
    // must have moved on before their pose is taken.
    SelectLod();
    AdvanceControllers();
    BuildPose();
    KWItemAnimator::Update();
}

void KWItemAnimator_Anim::AdvanceControllers()
{
    // The absolute speed lets fades run forward even while the animator plays backward.
    const float step = std::fabs(g_FrameRate.scaledAOverRate * m_Speed);
    for (int i = 0; i < m_LayerCount; ++i) {
        m_Layers[i].PruneControllers();
        m_Layers[i].Walk(true, [&](KWItemCtrl* c) {
            c->StepFade(step);
            c->Update(this);
        });
    }
    // Cleared after the walk, so the controllers see the flag for this one frame.
    m_Flags &= uint16_t(~kOneShot);
}

void KWItemAnimator_Anim::Refresh()
{
    // Updates the controllers without stepping their fades, so setting a time does not change how
    // they are mixed.
    for (int i = 0; i < m_LayerCount; ++i) {
        m_Layers[i].PruneControllers();
        m_Layers[i].Walk(true, [&](KWItemCtrl* c) { c->Update(this); });
    }
    BuildPose();
}

void KWItemAnimator_Anim::SetTime(float seconds)
{
    KWItemAnimator::SetTime(seconds);
    for (int i = 0; i < m_LayerCount; ++i)
        m_Layers[i].Walk(false, [&](KWItemCtrl* c) { c->SetTimeSeconds(seconds, false); });
    Refresh();
}

void KWItemAnimator_Anim::PlayToTime(float seconds)
{
    // The old value is put back afterwards, so a call made while another one is running does not
    // switch the flag off early. It stays set through Refresh, as the controllers' updates and the
    // pose building belong to the move.
    const uint8_t was = g_PoseBuild.m_MoveToTime;
    g_PoseBuild.m_MoveToTime = 1;
    KWItemAnimator::SetTime(seconds);
    for (int i = 0; i < m_LayerCount; ++i)
        m_Layers[i].Walk(false, [&](KWItemCtrl* c) { c->SetTimeSeconds(seconds, true); });
    Refresh();
    g_PoseBuild.m_MoveToTime = was;
}

void KWItemAnimator_Anim::BuildPose()
{
    static bool s_Warned = false;
    KWScratchBuffer scratch;
    auto* block = static_cast<uint8_t*>(scratch.Alloc(kPoseBlockBytes));
    if (!block) {
        // Without its block the frame keeps the previous pose.
        if (!s_Warned) KWLogWarning("KWItemAnimator_Anim: no scratch block for the pose; the pose is kept");
        s_Warned = true;
        return;
    }
    KWPoseBuildState& st = g_PoseBuild;
    // The block holds two runs of 128 bone poses, then two runs of 64 channel floats, primary
    // before secondary in both. The secondary channels start 256 bytes after the primary ones.
    // kPoseBlockBytes must cover all four runs.
    st.m_Primary = {{~0u, ~0u, ~0u, ~0u}, reinterpret_cast<KWBonePose*>(block),
                    reinterpret_cast<float*>(block + 2 * 128 * sizeof(KWBonePose))};
    st.m_Secondary = {{~0u, ~0u, ~0u, ~0u}, reinterpret_cast<KWBonePose*>(block + 128 * sizeof(KWBonePose)),
                      reinterpret_cast<float*>(block + 2 * 128 * sizeof(KWBonePose) + 64 * sizeof(float))};
    st.m_Flags = 0;
    KWPoseSet* target = &st.m_Primary;
    bool evaluated = false;
    for (int i = 0; i < m_LayerCount; ++i) {
        KWAnimLayer& layer = m_Layers[i];
        // Skips the rest of the step too, so the first layer that is heavy enough and has
        // controllers still gets the primary set.
        if (layer.m_Weight < kMinLayerWeight) continue;
        if (!layer.m_Controllers.IsEmpty()) {
            if (m_pSkeleton) m_pSkeleton->InitPoseBuffer(target, false);
            // Reset for each layer, so that BlendLayerPose sees which bones and channels this
            // layer wrote, not those of the layers below.
            g_PoseBonesWritten = KWBitSet128{};
            g_PoseChannelsWritten = KWBitSet128{};
            int written = 0;
            layer.Walk(true, [&](KWItemCtrl* c) {
                // The controller is told how many in this layer have written before it, so the
                // first can be told apart from later ones.
                if (c->EvaluatePose(this, &layer, target, written)) ++written;
            });
            // The first evaluated layer wrote straight into the primary set, so there is nothing
            // to blend. Later ones are blended from the secondary set, unless they wrote nothing.
            if (evaluated && (st.m_Flags & KWPoseBuildState::kLayerWrote)) BlendLayerPose(layer);
            evaluated = true;
        }
        st.m_Flags &= ~KWPoseBuildState::kLayerWrote;
        if (evaluated) target = &st.m_Secondary;
    }
    // The skeleton takes the pose if kFinishPose was raised while the layers ran; otherwise its
    // bones stay as they are.
    if ((st.m_Flags & KWPoseBuildState::kFinishPose) && m_pSkeleton) m_pSkeleton->ApplyPose();
}

void KWItemAnimator_Anim::BlendLayerPose(const KWAnimLayer& layer)
{
    if (!m_pSkeleton) return;
    const float w = layer.m_Weight;
    KWBitSet128 mask = g_PoseBonesWritten;
    bool masked = (layer.m_Mode & KWAnimLayer::kMaskedBlend) != 0;
    // A restricting LOD entry narrows the mask to its own bones and forces a masked blend,
    // whatever the layer's mode is.
    if ((m_LodFlags & KWAnimLodEntry::kRestrictBones) && m_pLodEntry) {
        for (int k = 0; k < 4; ++k) mask.m_Words[k] &= m_pLodEntry->m_Bones.m_Words[k];
        masked = true;
    }
    KWPoseBuildState& st = g_PoseBuild;
    const bool anyBone = mask.m_Words[0] | mask.m_Words[1] | mask.m_Words[2] | mask.m_Words[3];
    if (anyBone) {
        // The pose sets have room for 128 bones and 64 channels, so larger skeletons are cut off
        // at those counts.
        const int bones = m_pSkeleton->m_BoneCount < 128 ? m_pSkeleton->m_BoneCount : 128;
        for (int b = 0; b < bones; ++b) {
            // Without masking, one written bone is enough to blend the whole skeleton, including
            // bones this layer left at their starting pose.
            if (masked && !mask.Test(b)) continue;
            BlendPose(&st.m_Primary.m_pBonePoses[b], st.m_Secondary.m_pBonePoses[b], w);
        }
    }
    const int channels = m_pSkeleton->m_ChannelCount < 64 ? m_pSkeleton->m_ChannelCount : 64;
    for (int c = 0; c < channels; ++c) {
        // Channels depend on having been written, not on the layer mode or the LOD bones. A value
        // of 0.2 blended toward 1.0 with weight 0.5 becomes 0.6.
        if (!g_PoseChannelsWritten.Test(c)) continue;
        float& p = st.m_Primary.m_pChannels[c];
        p = p + (st.m_Secondary.m_pChannels[c] - p) * w;
    }
}

// ----- Root motion -----

uint8_t KWItemAnimator_Anim::GetMotionPositions(KWBonePose* out, uint32_t sampleFlags, const uint8_t* codes, int count)
{
    // Identity is what the caller gets if no layer qualifies, along with the result 2 set below.
    for (int i = 0; i < count; ++i) out[i] = {{0, 0, 0, 0}, KWQuat::Identity()};
    uint8_t result = 2;
    KWRootMotionRequest request;
    request.m_SampleFlags = sampleFlags;
    request.m_LodFlags = m_LodFlags;
    for (int i = 0; i < count && i < 2; ++i) request.m_Codes[i] = codes[i];
    request.m_Count = count;
    request.m_PlaySpeed = m_Speed;
    request.m_pAnimator = this;
    bool first = true;
    for (int i = 0; i < m_LayerCount; ++i) {
        const KWAnimLayer& layer = m_Layers[i];
        // Root motion comes from layers whose mask includes bone 0, so a layer limited to other
        // bones does not affect it.
        if (layer.m_Weight < kMinLayerWeight || !layer.m_BoneMask.Test(0)) continue;
        KWItemCtrl* newest = layer.Newest();
        if (!newest) continue;
        if (first) {
            // The first qualifying layer fills the output whole, and its result is the one
            // returned. Later layers are blended in by weight and their results are dropped.
            result = newest->SampleRootMotion(out, request);
            first = false;
            continue;
        }
        KWBonePose tmp[2];
        for (KWBonePose& p : tmp) p = {{0, 0, 0, 0}, KWQuat::Identity()};
        newest->SampleRootMotion(tmp, request);
        for (int k = 0; k < count && k < 2; ++k) BlendPose(&out[k], tmp[k], layer.m_Weight);
    }
    return result;
}

uint8_t KWItemAnimator_Anim::GetMotion(KWBonePose* out, int type, uint32_t sampleFlags)
{
    // Position codes per motion type. Types 0 to 2 read one position; types 3 to 5 return the move
    // from the first to the second. Type 5 uses the same pair as type 4 but adds kLoopShift.
    static const uint8_t kPositions[6][2] = {{2, 0}, {1, 0}, {3, 0}, {2, 3}, {1, 2}, {1, 2}};
    if (type < 0 || type > 5) {
        *out = {{0, 0, 0, 0}, KWQuat::Identity()};
        return 8;
    }
    if (type < 3) return GetMotionPositions(out, sampleFlags | KWRootMotionRequest::kOnePosition, kPositions[type], 1);
    if (type == 5) sampleFlags |= KWRootMotionRequest::kLoopShift;
    KWBonePose p[2];
    const uint8_t result = GetMotionPositions(p, sampleFlags, kPositions[type], 2);
    out->m_Translation = p[1].m_Translation - p[0].m_Translation;
    // Near equal rotations give an exact identity, so rounding noise does not pile up in a caller
    // that adds motion frame by frame.
    if (NearlyEqual(p[0].m_Rotation, p[1].m_Rotation)) {
        out->m_Rotation = KWQuat::Identity();
    } else if (sampleFlags & 0x1) {
        // Flag 0x1 takes the turn as a difference per Euler angle and builds a rotation from those
        // three, where the branch below takes the quaternion difference.
        const KWVector e0 = p[0].m_Rotation.ToEuler(static_cast<KWEulerOrder>(4));
        const KWVector e1 = p[1].m_Rotation.ToEuler(static_cast<KWEulerOrder>(4));
        const KWVector d{AngleDelta(e0.x, e1.x), AngleDelta(e0.y, e1.y), AngleDelta(e0.z, e1.z), 0.0f};
        out->m_Rotation = KWQuat::FromRotation(d, static_cast<KWEulerOrder>(4));
    } else {
        // Multiplying this by the start rotation gives the end rotation back.
        out->m_Rotation = p[1].m_Rotation * Conjugate(p[0].m_Rotation);
    }
    // Scaled before the turn below, so that an uneven scale acts along the axes the translation
    // was sampled in.
    if ((sampleFlags & 0x4) && (m_TransformFlags & XF_SCALE)) {
        out->m_Translation.x *= m_Scale.x;
        out->m_Translation.y *= m_Scale.y;
        out->m_Translation.z *= m_Scale.z;
        out->m_Translation.w *= m_Scale.w;
    }
    if (sampleFlags & 0x2) {
        // Type 3 has position code 2 first and types 4 and 5 have it second, so the translation
        // ends up in the frame of code 2 in all three cases.
        const KWQuat& frame = type == 3 ? p[0].m_Rotation : p[1].m_Rotation;
        if (!NearlyEqual(frame, KWQuat::Identity()))
            out->m_Translation = TransformVector4(out->m_Translation, KWMatrix::FromQuat(Conjugate(frame)));
    }
    return result;
}

bool KWItemAnimator_Anim::GetCycleMotion(KWBonePose* out)
{
    KWBonePose start{{0, 0, 0, 0}, KWQuat::Identity()}, end = start;
    bool first = true;
    for (int i = 0; i < m_LayerCount; ++i) {
        const KWAnimLayer& layer = m_Layers[i];
        if (layer.m_Weight < kMinLayerWeight || !layer.m_BoneMask.Test(0)) continue;
        KWItemCtrl* newest = layer.Newest();
        if (!newest || !newest->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class)) continue;
        auto* ctrl = static_cast<KWItemCtrl_Anim*>(newest);
        KWGeoAnim* anim = ctrl->StepAnim(ctrl->m_CurrentStep);
        KWBonePose s, e;
        // A 30-frame animation is measured from frame 0 to frame 29. With one frame or none both
        // samples are frame 0, so the motion is zero.
        const int last = anim && anim->m_FrameCount > 0 ? anim->m_FrameCount - 1 : 0;
        if (!anim || !anim->SampleFrame(0, &s, 0, KW_ROOT_MOTION) || !anim->SampleFrame(last, &e, 0, KW_ROOT_MOTION)) {
            *out = {{0, 0, 0, 0}, KWQuat::Identity()};
            return false;
        }
        if (first) {
            start = s;
            end = e;
            first = false;
        } else {
            // Start and end are blended apart and subtracted once at the end, so the layers mix as
            // positions and not as separate moves.
            BlendPose(&start, s, layer.m_Weight);
            BlendPose(&end, e, layer.m_Weight);
        }
    }
    out->m_Translation = end.m_Translation - start.m_Translation;
    out->m_Rotation = end.m_Rotation * Conjugate(start.m_Rotation);
    return true;
}

// ----- Locators and bounds -----

void* KWItemAnimator_Anim::GetLayerLocatorPose(KWAnimLayer* layer, uint32_t key, KWLocatorRecord* out, uint32_t flags)
{
    void* found = nullptr;
    layer->Walk(true, [&](KWItemCtrl* c) {
        KWLocatorRecord r{};
        // The first controller that knows the locator writes into out. Later ones write into r and
        // are blended over it by their weight.
        void* got = c->GetLocatorPose(this, key, found ? &r : out, flags);
        if (!got) return;
        if (found) BlendLocator(out, r, c->GetWeight());
        else found = got;
    });
    return found;
}

void* KWItemAnimator_Anim::GetLocatorPose(uint32_t key, KWLocatorRecord* out, uint32_t flags)
{
    void* found = nullptr;
    for (int i = 0; i < m_LayerCount; ++i) {
        KWAnimLayer& layer = m_Layers[i];
        if (layer.m_Weight < kMinLayerWeight) continue;
        KWLocatorRecord r{};
        void* got = GetLayerLocatorPose(&layer, key, found ? &r : out, flags);
        if (!got) continue;
        if (found) BlendLocator(out, r, layer.m_Weight);
        else found = got;
    }
    // Done once, after the layers are blended, as their results are still in the animator's own
    // space. Flag 4 leaves them there.
    if (found && !(flags & 4)) out->Transform(BuildLocalMatrix());
    return found;
}

bool KWItemAnimator_Anim::GetBounds(KWBox* box, uint32_t flags)
{
    // Starts inside out, with the minimum above the maximum, so the starting values do not widen
    // the merged box.
    KWBox b{{1000000.0f, 1000000.0f, 1000000.0f, 0.0f}, {-1000000.0f, -1000000.0f, -1000000.0f, 0.0f}};
    bool any = false;
    for (int i = 0; i < m_LayerCount; ++i) {
        const KWAnimLayer& layer = m_Layers[i];
        if (layer.m_Weight < kMinLayerWeight) continue;
        if (KWItemCtrl* newest = layer.Newest()) {
            newest->GetBounds(&b, 1);
            any = true;
        }
    }
    // Replaces the inside-out box when no layer supplied one. The caller then gets a zero box put
    // through TransformBounds, and false.
    if (!any) b = KWBox{};
    TransformBounds(&b, box, flags);
    return any;
}

// ----- Keyframe-script step blend -----

void KWItemAnimator_Anim::SetStepBlendAll(float value)
{
    // Goes through the whole layer array and not just the first m_LayerCount, reading the lists
    // directly.
    for (KWAnimLayer& layer : m_Layers) {
        for (KWListNode* n = layer.m_Controllers.m_pFirst; n; n = n->m_pNext) {
            KWItemCtrl* ctrl = KWItemCtrl::FromListNode(n);
            if (!ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class)) continue;
            auto* anim = static_cast<KWItemCtrl_Anim*>(ctrl);
            // Pointed back at the controller's own value, so a source set elsewhere no longer
            // decides the step blend and the value stored next takes effect.
            anim->m_pStepBlend = &anim->m_StepBlend;
            anim->m_StepBlend = value;
        }
    }
}
