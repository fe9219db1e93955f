/*
 * Holds the base weapon: it hangs a model on the owner's bone, swaps that model as the pose
 * changes and takes itself apart at the end. SetUpWeapon must succeed first, since it stores the
 * owner, slot and held model that the later calls read. Model changes go through AttachModel, and
 * the old animator is then flagged for removal rather than deleted here. Unequip detaches the
 * weapon from its owner's handlers and deletes it, and the destructor kills any beam item left.
 */
#include "Code/Game/player/XWeapon.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Code/Game/player/XWeaponSlotTable.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>

namespace {
constexpr HashCode kNone = 0xFFFFFFFFu;
constexpr HashCode kPlainStance = 0x09000002, kDrawAnim = 0x090000B0, kBareHandAnim = 0x090000B5;
// The animations a stance change lets play on.
constexpr HashCode kKeptAnims[] = {0x0900000D, 0x0900000E, 0x09000011, 0x09000012, 0x09000013};
constexpr HashCode kCarrierGun = 0x0400009c, kCarrierGunAlternate = 0x040002f1;
constexpr uint8_t kCarrierGunSlot = 9;
constexpr uint8_t kArcPriority = 20;

// Null when there is no item or its handler is not a character, so callers can test the result
// alone.
XItemHandler_Character* CharacterOf(XItem* item)
{
    KWItemHandler* h = item ? item->m_pHandler : nullptr;
    return IsKindOf(h, &XItemHandler_Character::s_Class) ? static_cast<XItemHandler_Character*>(h) : nullptr;
}

XItemHandler_Player* PlayerOf(XItem* item)
{
    KWItemHandler* h = item ? item->m_pHandler : nullptr;
    return IsKindOf(h, &XItemHandler_Player::s_Class) ? static_cast<XItemHandler_Player*>(h) : nullptr;
}

// The row's model index of a pose; -1 for a pose without a model.
int PoseModel(uint8_t pose)
{
    switch (pose) {
    case XWeapon::POSE_IDLE: return XWeaponSlotRow::MODEL_IDLE;
    case XWeapon::POSE_5: return XWeaponSlotRow::MODEL_POSE5;
    case XWeapon::POSE_FIRING: return XWeaponSlotRow::MODEL_FIRING;
    case XWeapon::POSE_EMPTY: return XWeaponSlotRow::MODEL_EMPTY;
    default: return -1;
    }
}

}  // namespace

const KWClassRecord XWeapon::s_Class = {nullptr, "XWeapon", int32_t(sizeof(XWeapon)), &XWeapon::Create, nullptr};

void* XWeapon::Create()
{
    void* mem = MemAlloc(sizeof(XWeapon));
    return mem ? new (mem) XWeapon() : nullptr;
}

XWeapon::~XWeapon() { KillBeam(); }

const XWeaponSlotRow* XWeapon::GetRow() const { return XWeaponSlotTable::GetRow(m_Slot); }

void XWeapon::KillBeam()
{
    // The stored pointer goes through ValidateItem before use, as the beam item can end without
    // this weapon being told.
    if (XItem* beam = g_GameItemEnv.ValidateItem(m_pBeamItem)) beam->Kill();
    m_pBeamItem = nullptr;
}

// The record is scratch space: what matters is whether the lookup succeeds.
bool XWeapon::OwnerHasLocator(HashCode marker) const
{
    KWLocatorRecord record;
    return m_pOwner && marker != kNone && m_pOwner->GetLocator(marker, &record, 0, nullptr) != 0;
}

// Adds a new animator to the owner and leaves m_pHeldModel alone; the caller decides when the new
// model replaces the old one.
KWItemAnimator* XWeapon::AttachModel(KWGeoFile* file, HashCode model, HashCode bone)
{
    if (!file || !m_pOwner || model == kNone) return nullptr;
    KWItemAnimator* animator = CreateItemAnimator(file, model);
    if (!animator) return nullptr;
    m_pOwner->AddAnimator(animator);
    animator->m_TransformFlags = KWPlacementItem::XF_OWN | KWPlacementItem::XF_ATTACHED_UNDER_PARENT;
    animator->m_RotationOrder = static_cast<KWEulerOrder>(4);
    animator->m_WorldValid = 0;
    // The bone's matrix carries the model (the owner's skeleton, when it has one).
    auto* anim = static_cast<KWItemAnimator_Anim*>(m_pOwner->FindAnimatorByClass(&KWItemAnimator_Anim::s_Class));
    KWItemRender_SkinAnim* skeleton = anim ? anim->m_pSkeleton : nullptr;
    // Without a skeleton or the bone the animator is still returned, just with no bone matrix set.
    if (KWSkinBone* b = skeleton ? skeleton->FindBone(bone, 0) : nullptr) animator->m_pExternalMatrix = b->m_pMatrix;
    return animator;
}

bool XWeapon::SetUpWeapon(XItem* item, uint8_t slot)
{
    // Stored before the checks because OwnerHasLocator and AttachModel both work on m_pOwner.
    m_pOwner = item;
    const XWeaponSlotRow* row = XWeaponSlotTable::GetRow(slot);
    if (!row || row->m_Bone == kNone || !item) return false;
    if (!OwnerHasLocator(row->m_Bone)) {
        m_pOwner = nullptr;
        return false;
    }
    EnsureGeoSubFileLoading(row->m_File, HashCode(row->m_SubFile), "XWeapon::SetUpWeapon");
    KWGeoFile* file = GetOrLoadGeoFile(row->m_File, "XWeapon::SetUpWeapon");
    KWItemAnimator* model = AttachModel(file, row->m_Models[XWeaponSlotRow::MODEL_SET_UP], row->m_Bone);
    if (!model) {
        m_pOwner = nullptr;
        return false;
    }
    m_pHeldModel = model;
    m_Slot = slot;
    if (XItemHandler_Character* character = CharacterOf(item); character && row->m_Stance != kNone) {
        // An owner already in this stance keeps its animation sets and gets no draw animation.
        if (character->m_AnimSets[1] != row->m_Stance) {
            character->m_AnimSets[0] = kNone;
            character->m_AnimSets[1] = row->m_Stance;
            bool keep = false;
            for (HashCode a : kKeptAnims) keep = keep || character->m_CurrentAnim == a;
            // The draw animation is for stances other than the plain one, and it does not
            // interrupt an animation from the kept list.
            if (row->m_Stance != kPlainStance && !keep) character->RequestAnimation(kDrawAnim);
        }
        // This stands outside the stance test, so the current player gets it even when the stance
        // was already set.
        if (slot == 0 && item == g_PlayerItem) character->RequestAnimation(kBareHandAnim);
    }
    m_SlotFlags = row->m_Flags;
    return true;
}

bool XWeapon::Equip(XItem* item, uint8_t slot)
{
    if (!SetUpWeapon(item, slot)) return false;
    m_Pose = POSE_EQUIPPED;
    return true;
}

// The pose is stored before the model is looked up, so after a failed swap a repeat of the same
// pose returns false at once and does not try again.
bool XWeapon::SetHeldModelState(uint8_t pose)
{
    if (pose == m_Pose) return false;
    m_Pose = pose;
    const XWeaponSlotRow* row = GetRow();
    const int index = PoseModel(pose);
    if (!row || index < 0 || !OwnerHasLocator(row->m_Bone)) return false;
    KWItemAnimator* model = AttachModel(GetGeoFile(row->m_File), row->m_Models[index], row->m_Bone);
    if (!model) return false;
    // The old model is flagged once the new one is attached, so a failed attach leaves the old one
    // showing.
    if (m_pHeldModel) m_pHeldModel->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    m_pHeldModel = model;
    model->Update();
    return true;
}

void XWeapon::ShowCarrierGunModel(bool alternate)
{
    // Set first so that GetRow yields the row of slot 9. The slot stays 9 even if no model can be
    // attached.
    m_Slot = kCarrierGunSlot;
    const XWeaponSlotRow* row = GetRow();
    const HashCode bone = row->m_Bone;
    if (!OwnerHasLocator(bone)) return;
    KWItemAnimator* model = AttachModel(GetGeoFile(row->m_File), alternate ? kCarrierGunAlternate : kCarrierGun, bone);
    if (!model) return;
    if (m_pHeldModel) m_pHeldModel->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    m_pHeldModel = model;
    model->Update();
}

int XWeapon::HandleEvent(uintptr_t record, uintptr_t word)
{
    (void)word;
    if (!record) return 0;
    const XItemHandlerEvent e(reinterpret_cast<const uint8_t*>(record));
    if (e.Id() != kWeaponEvent) return 0;
    switch (e.ArgInt(0)) {
    case 0:
    case 2: SetHeldModelState(POSE_IDLE); break;
    case 1: {
        // Unequip deletes this weapon: the owner is read first.
        XItemHandler_Player* player = PlayerOf(m_pOwner);
        // The weapon no longer exists after this call, so nothing below may touch a member.
        Unequip();
        if (player) player->EquipWeaponSlot(0);
        break;
    }
    default: break;
    }
    return 0;
}

// Both owner handlers are cleared while m_pOwner is still set, and the delete comes last because
// every step before it uses members.
bool XWeapon::Unequip()
{
    if (m_pHeldModel) m_pHeldModel->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    m_SlotFlags = 0;
    m_Pose = POSE_NEW;
    m_pHeldModel = nullptr;
    m_Slot = kNoSlot;
    if (XItemHandler_Player* player = PlayerOf(m_pOwner)) player->m_pWeapon = nullptr;
    if (XItemHandler_Character* character = CharacterOf(m_pOwner)) character->m_AnimSets[1] = kNone;
    m_pOwner = nullptr;
    delete this;
    return true;
}

// The item gets its position and trigger before it joins the environment. If there is no
// environment, it is returned without being added to a list.
XItem* XWeapon::CreateArcItem(const KWClassRecord* handlerClass, const char* requester)
{
    KWGeoFile* file = GetOrLoadGeoFile(XPlayerVariantTable::GetWatchBotFile(), requester);
    XItem* player = g_PlayerItem;
    if (!file || !player) return nullptr;
    XItem* item = XGameItemEnv::CreateItem(file, -1, handlerClass);
    if (!item) return nullptr;
    item->m_Position = player->m_Position + KWVector{1.0f, 0.0f, 1.0f, 0.0f};
    item->m_WorldValid = 0;
    item->SetOwnerTrigger(nullptr);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, kArcPriority);
    return item;
}

void XWeapon::FireTick()
{
    // The base AimBeam is empty, so this has an effect in classes that override it.
    if (m_InputBits & INPUT_HELD) AimBeam(11);
}
