// XItemHandler_AI_Character: the attachments (animators on bones, script items), the
// bone aim, item rotation and the ground impact effect.
#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include "Code/Game/ai/AI_Controller.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWValueCheck.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cmath>

namespace {

// Hangs extra models on the character's bones, spawns script items and turns one bone to the aim
// angles. Both AttachAnimator forms load the file, create an animator, add it to the item and
// leave PlaceOnBone to tie it to a bone of the character's skeleton. SetAimBone stores a marker
// and hooks BoneAimCallback into the skeleton, which finds its way back to the handler and runs
// AimBone on the evaluated pose. Failed loads and missing bones are logged and answered with null
// or the main channel.
constexpr const char* kNoGeoFileText = "XItemHandler_AI_Character::AttachAnimator - Unable to load Geofile %s\n";
constexpr const char* kScriptNoGeoFileText = "XItemHandler_AI_Character::CreateScript - Unable to load Geofile %s\n";
constexpr HashCode kImpactFile = 0x0100004A;
constexpr int32_t kImpactScript = 0x0400008A;
constexpr int32_t kImpactMaterialA = 0x08, kImpactMaterialB = 0x10;
// Locator look-up flag: the record stays in the model's space.
constexpr uint32_t kModelSpace = 0x04;

// A file without an image counts as a failure just like one that cannot be loaded, so callers need
// a single null test and never see a half-ready file.
KWGeoFile* LoadAttachFile(HashCode code)
{
    if (!EnsureGeoFileLoading(code, KWFixedString("XItemHandler_AI_Character"))) return nullptr;
    KWGeoFile* file = GetGeoFile(code);
    return file && file->GetImage() ? file : nullptr;
}

// The 16-bit type of an object id (0x02 entity, 0x04 script, ...).
uint32_t ObjectType(HashCode code) { return code >> 24; }

}  // namespace

KWItemRender_SkinAnim* XItemHandler_AI_Character::GetSkeleton() const
{
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    return anim ? anim->m_pSkeleton : nullptr;
}

// Once the bone is found the answer is true. A marker that is 0 or not found only ends the
// placement early, leaving the position or rotation the animator had before.
bool XItemHandler_AI_Character::PlaceOnBone(KWItemAnimator* animator, HashCode boneMarker, HashCode positionMarker,
                                           HashCode directionMarker)
{
    KWItemRender_SkinAnim* skeleton = GetSkeleton();
    KWLocatorRecord bone{};
    KWSkinBone* node = skeleton ? skeleton->GetBoneLocator(boneMarker, &bone, 0) : nullptr;
    if (!node) {
        XLogError(kNoBoneText, GetHashCodeName(boneMarker));
        return false;
    }
    // The pointer is stored, not a copy of the matrix, so the animator follows the bone as its
    // matrix is rewritten.
    animator->m_pExternalMatrix = node->m_pMatrix;
    animator->m_WorldValid = 0;
    // The position and direction markers are locators of the character's model (a bone
    // code is taken too), read in model space as the bone is.
    KWItemAnimator_Anim* model = GetAnimAnimator();
    KWLocatorRecord at{};
    if (positionMarker == 0 || !model->GetLocator(positionMarker, &at, kModelSpace, nullptr)) return true;
    // Both points are in model space, so their difference is the offset from the bone: a bone at
    // (0, 1, 0) and a marker at (0, 1.5, 0.2) give (0, 0.5, 0.2).
    animator->m_Position = at.m_Position - bone.m_Position;
    animator->m_Position.w = 0.0f;
    KWLocatorRecord towards{};
    if (directionMarker == 0 || !model->GetLocator(directionMarker, &towards, kModelSpace, nullptr)) return true;
    const KWVector d = towards.m_Position - at.m_Position;
    // The callers set a quaternion; the order has to change together with the value, or the angles
    // would be read as quaternion parts. A direction of (0, 1, 1) gives pitch -pi/4 and yaw 0.
    animator->m_RotationOrder = KW_EULER_ZXY;
    animator->m_Rotation = {-std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)), std::atan2(d.x, d.z), 0.0f, 0.0f};
    return true;
}

uint8_t XItemHandler_AI_Character::AttachAnimator(HashCode geoFile, HashCode skin, HashCode boneMarker,
                                                  HashCode positionMarker, HashCode directionMarker, bool mode)
{
    XItem* item = GetItem();
    KWGeoFile* file = item ? LoadAttachFile(geoFile) : nullptr;
    auto* animator = file ? static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create()) : nullptr;
    // An animator that fails to bind has not been added to the item yet, so it is deleted here.
    if (!animator || !animator->Bind(file, skin)) {
        if (animator) DeleteItemAnimator(animator);
        XLogError(kNoGeoFileText, GetHashCodeName(geoFile));
        return AI_Controller::kMainChannel;
    }
    item->AddAnimator(animator);
    animator->m_TransformFlags = mode ? 9 : 1;
    // The identity quaternion stays in force unless a direction marker replaces it in PlaceOnBone.
    animator->m_RotationOrder = KW_EULER_QUAT;
    animator->m_Rotation = {0, 0, 0, 1};
    if (!PlaceOnBone(animator, boneMarker, positionMarker, directionMarker)) return AI_Controller::kMainChannel;
    // Channels with bit 0x80 mean the main animation, so an index works as an extra channel only
    // below 128.
    return uint8_t(AddExtraAnimator(animator));
}

// Unlike the skin form, this one does not enter the animator in the extra list: it has no channel,
// and the caller works with the returned pointer.
KWItemAnimator* XItemHandler_AI_Character::AttachAnimator(HashCode geoFile, HashCode object, HashCode boneMarker,
                                                          HashCode positionMarker, HashCode directionMarker)
{
    XItem* item = GetItem();
    // The type is tested before any loading: 0x0400008A gives 0x04 and passes, 0x09000003 gives
    // 0x09 and is refused.
    if (ObjectType(object) != 0x02 && ObjectType(object) != 0x04) {
        XLogError("XItemHandler_AI_Character::AttachAnimator - Unsupported object %s\n", GetHashCodeName(object));
        return nullptr;
    }
    KWGeoFile* file = item ? LoadAttachFile(geoFile) : nullptr;
    KWItemAnimator* animator = file ? CreateItemAnimator(file, object) : nullptr;
    if (!animator) {
        XLogError(kNoGeoFileText, GetHashCodeName(geoFile));
        return nullptr;
    }
    item->AddAnimator(animator);
    animator->m_TransformFlags = 1;
    animator->m_RotationOrder = KW_EULER_QUAT;
    animator->m_Rotation = {0, 0, 0, 1};
    return PlaceOnBone(animator, boneMarker, positionMarker, directionMarker) ? animator : nullptr;
}

XItem* XItemHandler_AI_Character::CreateScript(HashCode geoFile, HashCode script, const KWVector& position)
{
    KWGeoFile* file = LoadAttachFile(geoFile);
    if (!file) {
        XLogError(kScriptNoGeoFileText, GetHashCodeName(geoFile));
        return nullptr;
    }
    return SpawnModelItem(position, {0, 0, 0, 0}, int32_t(script), file);
}

void XItemHandler_AI_Character::SetAimBone(HashCode marker)
{
    m_AimLocator = marker;
    // Without a skeleton only the marker is kept and nothing is hooked, so call this once the
    // character has its skeleton.
    if (KWItemRender_SkinAnim* skeleton = GetSkeleton()) skeleton->m_Word = &XItemHandler_AI_Character::BoneAimCallback;
}

void XItemHandler_AI_Character::BoneAimCallback(int reason, KWItemRender* component)
{
    if (reason != 1 || !component) return;
    auto* animator = static_cast<KWItemAnimator*>(component->m_pOwner);
    KWPlacementItem* root = animator ? animator->GetRootItem() : nullptr;
    KWItemHandler* handler = IsKindOf(root, &KWItem::s_Class) ? static_cast<KWItem*>(root)->m_pHandler : nullptr;
    if (!IsKindOf(handler, &XItemHandler_AI_Character::s_Class)) return;
    auto* character = static_cast<XItemHandler_AI_Character*>(handler);
    auto* skeleton = static_cast<KWItemRender_SkinAnim*>(component);
    character->AimBone(skeleton);
    // The effects come after the aim so that they work on the turned bone.
    character->m_Effects.ApplyToSkeleton(skeleton);
}

void XItemHandler_AI_Character::AimBone(KWItemRender_SkinAnim* skeleton)
{
    if (m_AimLocked || !skeleton) return;
    KWSkinBone* bone = skeleton->FindBone(m_AimLocator, 0);
    KWMatrix* m = bone ? skeleton->GetBoneMatrix(bone->m_Index) : nullptr;
    if (!m) return;
    // The bone's facing (its z axis) is turned about the vertical to the aim yaw, then
    // pitched about its own x axis.
    const KWVector facing = m->GetRow(2);
    // Yaw is absolute and pitch is relative: the animated yaw is measured and only the difference
    // applied. A bone facing (1, 0, 0) has yaw pi/2, so an aim yaw of 0 turns it by -pi/2.
    const float yawNow = std::atan2(facing.x, facing.z);
    KWMatrix result = *m;
    const KWVector origin = result.GetRow(3);
    // The translation is taken out during the product and put back afterwards; otherwise the yaw
    // on the right would swing the bone around the model's origin.
    result.SetRow(3, {0, 0, 0, 1});
    result = KWMatrix::FromRotation({m_AimPitch, 0, 0, 0}, KW_EULER_ZXY) * result *
             KWMatrix::FromRotation({0, m_AimYaw - yawNow, 0, 0}, KW_EULER_ZXY);
    result.SetRow(3, origin);
    // A result that fails the check is dropped and the bone keeps its animated matrix.
    if (!IsValidMatrix(result)) return;
    *m = result;
    skeleton->GetBoneWorldMatrix(bone, skeleton->m_pMatrices);
}

void XItemHandler_AI_Character::RotateItemByEuler(KWPlacementItem* item, float x, float y, float z)
{
    if (!item) return;
    const KWEulerOrder order = item->m_RotationOrder;
    const KWMatrix turned =
        KWMatrix::FromRotation(item->m_Rotation, order) * KWMatrix::FromRotation({x, y, z, 0}, KW_EULER_ZXY);
    // Converting back in the item's own order keeps its storage form, be it Euler angles or a
    // quaternion.
    item->m_Rotation = turned.ToRotation(order);
}

XItem* XItemHandler_AI_Character::SpawnGroundImpactEffect()
{
    XItem* item = GetItem();
    if (!item) return nullptr;
    KWVector at = item->m_Position;
    if (m_ShadowQuery.m_ResultFlags & 0x01) at.y = m_ShadowQuery.m_Results[0].m_Height;
    // A negative surface has to become 0 first: -1 has all bits set and would pick material A.
    const int32_t material = m_ProbeSurface < 0 ? 0 : m_ProbeSurface;
    // Material A wins when both bits are set: 0x18 gives 1, 0x10 gives 2, and neither bit gives 0,
    // the base script.
    const int32_t k = (material & kImpactMaterialA) ? 1 : (material & kImpactMaterialB) ? 2 : 0;
    return SpawnModelItemFromFile(at, {0, 0, 0, 0}, kImpactScript + k, kImpactFile);
}
