/*
 * Drives an animated item: what it plays, what it stands on, which child skins it wears and which
 * particles it emits. Animation changes take two stages: a request only records m_NextAnim, and
 * ApplyAnimationRequest later runs it through the command lists. ProbeGroundSurface refreshes the
 * shadow query whose result GetGroundPosition reads. Child skins and particles end together:
 * AttachParticleEffect sets a hold and a level, UpdateParticleFade counts them down, and at zero
 * it removes both. The item and its skeletal animator are looked up afresh at each use, not
 * stored.
 */
#include "Code/Game/items/XItemHandler_Character.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XEffect_FootPrints.h"
#include "Code/Game/player/XEffect_Swoosh.h"
#include "Kordwell/anim/KWAnimCommandSet.h"
#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWBonePose.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemPhysics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <new>

const KWClassRecord XItemHandler_Character::s_Class = {&XItemHandler_Hittable::s_Class, "XItemHandler_Character",
                                                       int32_t(sizeof(XItemHandler_Character)),
                                                       &XItemHandler_Character::Create, nullptr};

namespace {

constexpr HashCode kNone = 0xFFFFFFFFu;
// Contact flag of the physics: the item stands on the ground.
constexpr uint16_t kGroundContact = 0x1;
// Placement flags: the item is being removed; the game's fresh-placement flag.
constexpr uint16_t kBeingRemoved = 0x10, kPlacedFresh = 0x8;
// Root motion: the move of the current step (motion type 3), rotations as Euler
// differences, scaled by the animator's scale and given in the root's own frame.
constexpr int kStepMotion = 3;
constexpr uint32_t kRootMotionSampling = 0x1 | 0x2 | 0x4;
// Below this squared horizontal length the facing is left as it was.
constexpr float kMinFacingSq = 0.0000001f;

// An empty code comes in two forms here, 0 and kNone, and both count as unset.
bool IsSet(HashCode code) { return code != 0 && code != kNone; }

// Runs act on the animator as the skeletal or entity animator it is (the two kinds that
// carry particle systems); any other kind is left alone.
template <class Act>
void WithParticleCarrier(KWItemAnimator* animator, Act&& act)
{
    if (IsKindOf(animator, &KWItemAnimator_Anim::s_Class))
        act(static_cast<KWItemAnimator_Anim*>(animator));
    else if (IsKindOf(animator, &KWItemAnimator_Entity::s_Class))
        act(static_cast<KWItemAnimator_Entity*>(animator));
}

// A script's sound entry: the kind, then the sound count (byte 20), the volume (21),
// the inner and outer distances (24, 28) and the sounds from byte 32.
constexpr uint8_t kSoundEntry = 5;
// Linked skins: the file's skin 0x0D000009 + n for a skin whose optional value 0 is n.
constexpr HashCode kLinkedSkinBase = 0x0D000009;
// Particle definition flag that new systems of a character lose: random start angles.
constexpr uint16_t kRandomStartAngles = 0x2;

}  // namespace

void* XItemHandler_Character::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Character));
    return mem ? new (mem) XItemHandler_Character() : nullptr;
}

XItemHandler_Character::~XItemHandler_Character() { m_ChildSkins.FreeArrayStorage(); }

KWItemAnimator_Anim* XItemHandler_Character::GetAnimAnimator() const
{
    XItem* item = GetItem();
    KWItemAnimator* a = item ? item->FindAnimatorByClass(&KWItemAnimator_Anim::s_Class) : nullptr;
    return static_cast<KWItemAnimator_Anim*>(a);
}

// Takes over the animator: on success it goes to the item, on failure it is deleted, so the caller
// must not touch it after false. A null animator is a failure too. Only the first failure is
// logged, whichever item it came from.
bool XItemHandler_Character::AttachBoundAnimator(XItem* item, KWItemAnimator* animator)
{
    if (!animator || !animator->Bind(item->m_GeoRef.m_pFile, item->m_GeoRef.m_Code)) {
        if (animator) DeleteItemAnimator(animator);
        static bool s_Logged = false;
        if (!s_Logged) {
            s_Logged = true;
            char name[16];
            std::snprintf(name, sizeof name, "%08X", item->m_GeoRef.m_Code);
            KWLogError("%s", FormatText(kNoAnimatorText, name));
        }
        return false;
    }
    item->AddAnimator(animator);
    return true;
}

bool XItemHandler_Character::SetUp()
{
    XItemHandler::SetUp();
    XItem* item = GetItem();
    if (item && !item->GetFirstAnimator()) {
        auto* anim = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        if (!AttachBoundAnimator(item, anim)) return false;
        for (int layer = 0; layer < 3; ++layer) anim->SetLayerMode(layer, 6, 1);
    }
    // With both sets at kNone, ApplyAnimationRequest uses the default list alone until a set is
    // assigned.
    m_AnimSets[0] = m_AnimSets[1] = kNone;
    m_CurrentAnim = 0;
    return true;
}

int XItemHandler_Character::OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry)
{
    (void)channel, (void)script;
    const auto* e = static_cast<const KWScriptEvent*>(entry);
    // Only the first of the entry's sounds is played, the one at byte 32. A sound entry with a
    // count of 0, or without a sound client, is still answered 0; other kinds and items being
    // removed get 2.
    if (!e || e->m_Type != kSoundEntry || !item || (item->m_Flags & kBeingRemoved)) return 2;
    // The script's link check holds a sound entry to 32 bytes plus 4 a sound.
    if (g_SoundClient && e->Bytes()[20] > 0)
        g_SoundClient->TryPlaySoundAt(e->Read<HashCode>(32), item->m_Position, e->Read<float>(24), e->Read<float>(28),
                                      int8_t(e->Bytes()[21]), 0);
    return 0;
}

void XItemHandler_Character::CreateEffect(HashCode code, HashCode parameter)
{
    if (code == kNone) return;
    XEffect* effect = m_Effects.CreateEffect(code, parameter);
    if (effect && effect->GetKind() == XEffect_Swoosh::kKind) static_cast<XEffect_Swoosh*>(effect)->SetSegmentCount(4);
}

// ----- Animation requests -----

void XItemHandler_Character::RequestAnimation(HashCode code)
{
    // Asking for the current animation leaves a pending request in place, whereas 0 withdraws it.
    // With 5 current and 7 pending, a request for 5 changes nothing and a request for 0 sets
    // m_NextAnim back to 5.
    if (code != m_CurrentAnim) m_NextAnim = code != 0 ? code : m_CurrentAnim;
}

void XItemHandler_Character::ForceAnimation(HashCode code)
{
    m_NextAnim = code != 0 ? code : m_CurrentAnim;
    // Lets the request through even when next and current are equal, so the commands run again for
    // the current animation; code 0 asks for exactly that.
    m_ForceFlag = 1;
}

// Offers the request to the two sets and then to the default list. The first list that yields a
// controller makes next and current equal, so the rest are skipped. The result is true when there
// was nothing to do, and false once a list that was tried has failed, even if a later one
// succeeds.
bool XItemHandler_Character::ApplyAnimationRequest()
{
    XItem* item = GetItem();
    KWGeoFile* file = item ? item->m_GeoRef.m_pFile : nullptr;
    if (!file || !file->GetImage()) return false;
    const HashCode lists[3] = {m_AnimSets[0], m_AnimSets[1], kDefaultAnimList};
    bool all = true;
    for (int i = 0; i < 3; ++i) {
        if (i < 2 && !IsSet(lists[i])) continue;
        if (m_NextAnim == m_CurrentAnim && !m_ForceFlag) continue;
        // Cleared before the commands run, so a forced repeat of the current animation is offered
        // to one list only, while a real change moves on to the next list after a failure.
        m_ForceFlag = 0;
        KWItemAnimator_Anim* anim = GetAnimAnimator();
        const HashCode controller = anim ? anim->RunAnimCommands(m_CurrentAnim, m_NextAnim, lists[i]) : 0;
        if (controller) {
            m_Controller = controller;
            m_CurrentAnim = m_NextAnim;
            m_AnimFlags[0] = 0;
        } else {
            all = false;
        }
    }
    return all;
}

// Searches the command blocks of the current animation and of the default list; m_AnimSets is not
// consulted. A code without an index in the file's type 9 table gives false.
bool XItemHandler_Character::HasAnimationLink(HashCode code) const
{
    const XItem* item = GetItem();
    const KWGeoFile* file = item ? item->m_GeoRef.m_pFile : nullptr;
    const KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    const int32_t index = header ? header->FindType9Index(code) : -1;
    if (index < 0) return false;
    for (HashCode list : {m_CurrentAnim, kDefaultAnimList})
        if (KWAnimCommandSet::FindBlock(header->FindType9Entry(list), uint32_t(index))) return true;
    return false;
}

// ----- Ground, feet and carrier -----

int XItemHandler_Character::GetGroundSurfaceType() const
{
    // Catches the -1 of ProbeGroundSurface, whose bits are all set and would otherwise read as
    // type 1. After that the lowest of four bits wins: 0x4 gives 3, 0x6 gives 2, and 0x10 gives 0.
    if (m_GroundSurface <= 0) return 0;
    for (int bit = 0; bit < 4; ++bit)
        if (m_GroundSurface & (1 << bit)) return bit + 1;
    return 0;
}

void XItemHandler_Character::ProbeGroundSurface()
{
    m_GroundSurface = -1;
    CastShadowQuery(0);
    XItem* item = GetItem();
    if (!item || !(m_ShadowQuery.m_ResultFlags & 0x01)) return;
    const KWFaceHit& face = m_ShadowQuery.m_Results[0].m_FaceHit;
    if (!face.IsValid() || !face.m_pFace) return;
    m_ProbeSurface = face.GetMaterial();
    // m_ProbeSurface takes the surface below the item even in the air; m_GroundSurface takes it
    // only when the physics reports ground contact, and otherwise stays -1.
    if (item->m_pPhysics && (item->m_pPhysics->m_Flags2 & kGroundContact)) m_GroundSurface = m_ProbeSurface;
}

void XItemHandler_Character::GetGroundPosition(KWVector* out)
{
    XItem* item = GetItem();
    if (!item || (item->m_Flags & kPlacedFresh)) {
        *out = {0, 0, 0, 0};
        return;
    }
    *out = item->m_Position;
    // Nothing is cast here, so the height is only as fresh as the last shadow query. Without a hit
    // the item's own height stays.
    if (m_ShadowQuery.m_ResultFlags & 0x01) out->y = m_ShadowQuery.m_Results[0].m_Height;
}

void XItemHandler_Character::ApplyRootMotion(float scale, float factor, float factor2)
{
    (void)scale, (void)factor, (void)factor2;
    XItem* item = GetItem();
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    // The item needs no test of its own, because GetAnimAnimator returns null when there is none.
    if (!anim || !item->m_pPhysics || !IsKindOf(item->m_pPhysics, &XItemPhysics::s_Class)) return;
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    KWBonePose motion;
    anim->GetMotion(&motion, kStepMotion, kRootMotionSampling);
    const KWMatrix orientation = KWMatrix::FromRotation(item->m_Rotation, KW_EULER_ZXY);
    KWVector moved = motion.m_Translation;
    Vec3TransformNormal(&moved, &motion.m_Translation, &orientation);
    physics->m_RootMotion = moved * 60.0f;
    const float horizontalSq = moved.x * moved.x + moved.z * moved.z;
    // The facing is the horizontal part of the move at length 1. A move of 0.03 in x and 0.04 in z
    // has a squared length of 0.0025, so inv is 20 and the facing becomes 0.6, 0, 0.8. The limit
    // keeps a standing item from dividing by almost nothing.
    if (horizontalSq > kMinFacingSq) {
        const float inv = 1.0f / std::sqrt(horizontalSq);
        physics->m_Facing = {moved.x * inv, 0.0f, moved.z * inv, 0.0f};
    }
}

HashCode XItemHandler_Character::FootLocator(int kind)
{
    switch (kind) {
    case 0: return 0x0E000018;
    case 1: return 0x0E00001B;
    case 3: return 0x0E000011;
    case 4: return 0x0E000015;
    default: return kNone;
    }
}

int XItemHandler_Character::PlaceFootEffect(int kind)
{
    XItem* item = GetItem();
    const HashCode locator = FootLocator(kind);
    KWLocatorRecord record{};
    if (!item || locator == kNone || item->GetLocator(locator, &record, 0, nullptr) == 0) return 0;
    return AddFootPrint(record.m_Position, item->m_Rotation) ? 1 : 0;
}

// Adds only to a footprint effect that is already in the list; none is created here, and without
// one the answer is false.
bool XItemHandler_Character::AddFootPrint(const KWVector& position, const KWVector& rotation)
{
    auto* prints = static_cast<XEffect_FootPrints*>(m_Effects.FindEffect(XEffectList::kFootPrints));
    return prints && prints->AddFootPrint(position, rotation);
}

XItem* XItemHandler_Character::FollowCarrier()
{
    XItem* item = GetItem();
    if (!m_pCarrier || !item) return nullptr;
    if (m_pCarrier->m_Flags & kBeingRemoved) {
        m_pCarrier = nullptr;
        return nullptr;
    }
    KWVector base{0, 0, 0, 0};
    // Stops at the nearest ancestor that is an item and adds its position alone; its rotation and
    // anything further up do not count. Without such an ancestor the carrier's own position is
    // used as it is.
    for (KWPlacementItem* p = m_pCarrier->m_pParent; p; p = p->m_pParent)
        if (IsKindOf(p, &KWItem::s_Class)) {
            base = p->m_Position;
            break;
        }
    const KWVector& own = m_pCarrier->m_Position;
    item->m_Position = {base.x + own.x, base.y + own.y, base.z + own.z, base.w + own.w};
    item->m_WorldValid = 0;
    return item;
}

// ----- Child skins and particles -----

bool XItemHandler_Character::AttachChildSkin(HashCode skin, bool detachOthers)
{
    // The others go first, whatever happens next, so kNone with detachOthers set clears the child
    // skins and returns false.
    if (detachOthers) DetachChildSkin(kNone);
    XItem* item = GetItem();
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    if (skin == kNone || !item || !anim) return false;
    if (!anim->AttachChildSkin(item->m_GeoRef.m_pFile, skin)) return false;
    m_ChildSkins.Add(skin);
    return true;
}

void XItemHandler_Character::DetachChildSkin(HashCode skin)
{
    if (m_ChildSkins.GetCount() == 0) return;
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    XItem* item = GetItem();
    if (!anim || !item) {
        m_ChildSkins.FreeArrayStorage();
        return;
    }
    KWGeoFile* file = item->m_GeoRef.m_pFile;
    if (skin == kNone) {
        // The first attached goes first; a listed -1 is only dropped.
        while (m_ChildSkins.GetCount() > 0) {
            const HashCode code = m_ChildSkins[0];
            m_ChildSkins.RemoveRange(0, 1);
            if (code != kNone) anim->RemoveChildSkin(file, code, false);
        }
        return;
    }
    const int index = m_ChildSkins.Find(skin);
    if (index < 0) return;
    m_ChildSkins.RemoveRange(index, 1);
    anim->RemoveChildSkin(file, skin, false);
}

// kNone stands for the skin attached first. Another code is looked up in the skeleton directly,
// without checking m_ChildSkins.
void* XItemHandler_Character::FindChildSkin(HashCode skin)
{
    if (skin == kNone) {
        if (m_ChildSkins.GetCount() == 0) return nullptr;
        skin = m_ChildSkins[0];
    }
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    XItem* item = GetItem();
    return anim && anim->m_pSkeleton && item ? anim->m_pSkeleton->FindChildSkin(item->m_GeoRef.m_pFile, skin) : nullptr;
}

void XItemHandler_Character::UpdateParticleFade()
{
    if (m_EmissionLevel == 0) return;
    if (m_EmissionHold > 0) {
        --m_EmissionHold;
        return;
    }
    // Testing before subtracting keeps the unsigned level from wrapping: 12 goes to 7, 2 and 0.
    // With a hold of 30, the first 30 calls only count the hold down and the level starts to fall
    // on the next.
    m_EmissionLevel = m_EmissionLevel > 5 ? m_EmissionLevel - 5 : 0;
    if (m_EmissionLevel == 0) {
        DetachChildSkin(kNone);
        RemoveParticleEffects();
        return;
    }
    // Every system emits no more than the level, nor more than it holds.
    XItem* item = GetItem();
    for (KWItemAnimator* a = item ? item->GetFirstAnimator() : nullptr; a; a = a->GetNextAnimator())
        WithParticleCarrier(a, [this](auto* carrier) {
            if (KWBaseParticleSys* system = carrier->FindParticleSys())
                system->m_LiveLimit =
                    int32_t(std::min<uint32_t>(uint32_t(std::max(system->m_PoolSize, 0)), m_EmissionLevel));
        });
}

bool XItemHandler_Character::AttachParticleEffect(HashCode file, HashCode particle, int32_t holdFrames,
                                                  KWItemAnimator* animator)
{
    // Set before anything can fail, so a call for an animator that already has a system returns
    // false but still renews the hold of a running effect.
    m_EmissionHold = holdFrames;
    XItem* item = GetItem();
    if (!animator && item) animator = item->GetFirstAnimator();
    KWBaseParticleSys* system = nullptr;
    WithParticleCarrier(animator, [&](auto* carrier) {
        if (carrier->FindParticleSys()) return;
        KWGeoFile* geo = GetGeoFile(file);
        if (geo && carrier->AttachParticleSys(geo, particle)) system = carrier->FindParticleSys();
    });
    if (!system) return false;
    system->m_Flags &= uint16_t(~kRandomStartAngles);
    // The fade works down from the system's capacity.
    m_EmissionLevel = uint32_t(std::max(system->m_PoolSize, 0));
    return true;
}

void XItemHandler_Character::RebindSkin()
{
    XItem* item = GetItem();
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    KWGeoFile* file = item ? item->m_GeoRef.m_pFile : nullptr;
    const KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    if (!anim || !anim->m_pSkeleton || !header) return;
    const KWGeoTableEntry* shown = header->FindAnimSkin(anim->m_pSkeleton->m_SlotRefs[3].m_Code);
    const auto* skin = shown ? shown->Target<KWGeoAnimSkin>() : nullptr;
    if (!skin || !(skin->m_OptionalValues & 0x1)) return;
    // An optional value of 2 gives 0x0D00000B. The linked skin is bound only if the file has it;
    // otherwise the shown one stays.
    const HashCode linked = kLinkedSkinBase + skin->GetOptionalValue(0);
    if (header->FindAnimSkin(linked)) anim->BindSkin(file, linked);
}

void XItemHandler_Character::RemoveParticleEffects()
{
    // The level goes to 0 along with the systems, so a fade in progress ends here and
    // UpdateParticleFade returns at once until a new effect is attached.
    m_EmissionLevel = 0;
    XItem* item = GetItem();
    for (KWItemAnimator* a = item ? item->GetFirstAnimator() : nullptr; a; a = a->GetNextAnimator())
        WithParticleCarrier(a, [](auto* carrier) { carrier->DestroyParticleSystems(); });
}
