// KWItemRender_SkinAnim's skinned drawing: the LOD choice of the skin slots, the slot
// records (bone remap, draw caches, hidden set), preparing the skinned vertices and
// drawing the bound model's entities and bone attachments.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/pc/PCEntityCache.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWPlacementItem.h"

namespace {

constexpr uint32_t kHashTypeEntity = 0x02, kHashTypeBone = 0x0E;
// Stands in for the view distance in ChooseLodModel when there is no KWItemEnv to ask.
constexpr float kNoViewDistance = 10000.0f;

// Skin entry fields (36-byte anim-skin entries).
uint32_t EntryWord(const KWGeoTableEntry* e, size_t at)
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(e) + at, 4);
    return v;
}
float EntryFloat(const KWGeoTableEntry* e, size_t at)
{
    float v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(e) + at, 4);
    return v;
}

// Compares the file and the code, not the resolved entry, so it also works while either reference
// finds nothing.
bool SameRef(const KWGeoRef& a, const KWGeoRef& b) { return a.m_pFile == b.m_pFile && a.m_Code == b.m_Code; }

const KWGeoAnimSkin* DataOf(KWGeoTableEntry* e) { return e && e->m_Address ? e->Target<const KWGeoAnimSkin>() : nullptr; }

// The entity code's hash code (the entity table entry's), 0 when absent.
HashCode EntityHash(const KWGeoFileHeader* header, const KWSkinModelRecord& r)
{
    const KWHashCodeTable& t = header->m_Tables[KW_GEOTABLE_ENTITY];
    // A negative count is taken as 0 before the unsigned compare; cast directly it would become a
    // huge limit and let every index through.
    if (!t.m_Offset || r.EntityIndex() >= uint32_t(t.m_Count > 0 ? t.m_Count : 0)) return 0;
    return reinterpret_cast<const KWGeoEntityEntry*>(t.Entries())[r.EntityIndex()].m_Entry.m_Code;
}

// The part's bytes as the linker checked them: from the part's first byte to its
// resident end.
bool PartExtent(const KWGeoFileHeader* header, const KWGeoTableEntry* entry, KWDataExtent* out)
{
    // The resident length is the difference of two offsets: a start of 0x100 and a resident end of
    // 0x500 give 0x400 bytes from m_Data.
    KWGeoPartInfo info{};
    if (!header || !entry || !header->GetPartInfo(entry->PartIndex(), false, &info) || !info.m_Data) return false;
    *out = {info.m_Data, info.m_Data + (info.m_ResidentEnd - info.m_Start)};
    return true;
}

}  // namespace

// ----- Slots -----

const KWGeoAnimSkin* KWItemRender_SkinAnim::BoundModel() const
{
    // Reads m_Bound, not m_Selected: the remap, caches and bit sets of the record were built for
    // the bound model, and the two references can differ until UpdateSlotRecord has run.
    return m_pCurrentRecord ? DataOf(m_pCurrentRecord->m_Bound.GetAnimSkin()) : nullptr;
}

KWGeoFileHeader* KWItemRender_SkinAnim::BoundModelImage() const
{
    const KWGeoFile* file = m_pCurrentRecord ? m_pCurrentRecord->m_Bound.m_pFile : nullptr;
    return file ? file->GetImage() : nullptr;
}

const uint8_t* KWItemRender_SkinAnim::GetCurrentSkinData() const
{
    return m_pCurrentRecord ? m_pCurrentRecord->m_pRemap : nullptr;
}

// Makes the slot current for BoundModel, DrawSkin and DrawModel. When there is no record the
// previous slot stays current, so callers have to test the result before drawing.
KWSkinLodSlot* KWItemRender_SkinAnim::SelectSlot(int slot)
{
    KWSkinLodSlot* r = SlotRecord(slot);
    if (!r) return nullptr;
    m_CurrentSlot = slot;
    m_pCurrentRecord = r;
    return r;
}

void KWItemRender_SkinAnim::SetMinLodLevel(int n)
{
    // Levels are held to 0 to 10: 9 stays 9, 12 becomes 10 and -1 becomes 0. The other limit is
    // then moved along if needed, so that minimum <= maximum holds after either setter.
    m_MinLodLevel = uint8_t(n < 0 ? 0 : n > 9 ? 10 : n);
    if (m_MaxLodLevel < m_MinLodLevel) m_MaxLodLevel = m_MinLodLevel;
}

void KWItemRender_SkinAnim::SetMaxLodLevel(int n)
{
    m_MaxLodLevel = uint8_t(n < 0 ? 0 : n > 9 ? 10 : n);
    if (m_MinLodLevel > m_MaxLodLevel) m_MinLodLevel = m_MaxLodLevel;
}

// Chooses the slot's model by distance, at most once a frame after a success. The first successful
// call stamps the frame, selects the slot and rebuilds its record; later calls in that frame
// return the stored choice without selecting the slot, so a caller that draws must have called
// SelectSlot itself.
KWGeoTableEntry* KWItemRender_SkinAnim::ChooseLodModel(int slot, const KWVector& position)
{
    KWSkinLodSlot* r = slot >= 0 && slot < kSlots ? m_pSlots[slot] : nullptr;
    if (!r) return nullptr;
    const int32_t frame = g_Timer.m_FrameCount;
    if (r->m_FrameStamp == frame) return r->m_Selected.GetAnimSkin();
    const KWItemEnv* env = KWItemEnv::GetInstance();
    const float d = env ? env->GetDistanceToNearestView(position) : kNoViewDistance;
    m_CameraDistance = d;
    int level = 0;
    KWGeoTableEntry* e = KWGeoAnimSkin::FindSkinLod(&m_SlotRefs[slot], &level, m_MinLodLevel, m_MaxLodLevel, d);
    r->m_Level = level & 0xFF;
    if (!e || !e->m_Address) return nullptr;
    // Stamped only after a model with data was found, so a failed search is tried again by the
    // next call in the same frame.
    r->m_FrameStamp = frame;
    if (r->m_Selected.m_pFile != m_SlotRefs[slot].m_pFile || r->m_Selected.m_Code != e->m_Code)
        r->m_Selected.Set(m_SlotRefs[slot].m_pFile, e->m_Code);
    SelectSlot(slot);
    UpdateSlotRecord(slot);
    return e;
}

// Brings the slot's record in line with m_Selected. It rebuilds when the reference changed or the
// slot's bit is set in m_RebuildRequest, and returns true only when it rebuilt for a model that
// has data.
bool KWItemRender_SkinAnim::UpdateSlotRecord(int slot)
{
    KWSkinLodSlot* r = slot >= 0 && slot < kSlots ? m_pSlots[slot] : nullptr;
    if (!r) return false;
    const uint8_t bit = uint8_t(1u << slot);
    const bool rebind = !SameRef(r->m_Selected, r->m_Bound) || (m_RebuildRequest & bit);
    if (rebind) {
        // Everything derived from the old model goes before m_Bound changes, because the remap,
        // the caches and the bit sets are indexed by that model's bones, leaves and records.
        MemFree(r->m_pRemap);
        r->m_pRemap = nullptr;
        r->m_Caches.ReleaseAll();
        r->m_UsedBones = KWBitSet128();
        r->m_BadParts = KWBitSet128();
        r->m_Bound.Set(r->m_Selected.m_pFile, r->m_Selected.m_Code);
        KWGeoTableEntry* e = r->m_Bound.GetAnimSkin();
        const KWGeoAnimSkin* d = DataOf(e);
        if (!d) return false;
        BuildBoneRemap(r, e, d);
        BuildCaches(r, d);
        CheckModelParts(r, e, d);
        m_RebuildRequest &= uint8_t(~bit);
        // The new model may use bones that the last evaluation left out. With needed bits 0111 and
        // evaluated bits 0011, bit 2 remains, so m_Evaluated is cleared and the next
        // RenderOwnModel or PrepareSlot can evaluate again.
        if (m_Evaluated) {
            const KWBitSet128 needed = NeededBones(true);
            for (int w = 0; w < 4; ++w)
                if (needed.m_Words[w] & ~m_EvaluatedBones.m_Words[w]) m_Evaluated = 0;
        }
    }
    // The hidden set holds record indices of the bound model, so a rebind needs a new one even
    // when the list of hidden hash codes has not changed.
    if (rebind || (m_HiddenDirty & bit)) {
        BuildHiddenSet(r);
        m_HiddenDirty &= uint8_t(~bit);
    }
    return rebind;
}

// Works out which of this item's own bones drive each bone of the bound model, and marks them in
// m_UsedBones. A null m_pRemap means that the indices are used as they are.
void KWItemRender_SkinAnim::BuildBoneRemap(KWSkinLodSlot* r, const KWGeoTableEntry* e, const KWGeoAnimSkin* d)
{
    const KWGeoAnimSkin* own = SkinData();
    const int bones = int(std::min<uint32_t>(d->m_BoneCount, KWGeoAnimSkin::kMaxBones));
    // The bones count as the same when the entry names this item's own skin in the same file, or
    // when the two signatures are equal byte for byte; no table is built then.
    const bool same = own && ((EntryWord(e, 16) == m_Skin.m_Code && r->m_Bound.m_pFile == m_Skin.m_pFile) ||
                              std::memcmp(d->m_Signature, own->m_Signature, sizeof d->m_Signature) == 0);
    if (same || !own) {
        if (bones) r->m_UsedBones.SetRange(0, bones);
        if (bones == 1) r->m_UsedBones.Set(0);
        return;
    }
    auto* table = static_cast<uint8_t*>(MemAlloc(size_t(bones ? bones : 1)));
    if (!table) return;
    // 255 marks a model bone that has no match yet; the last loop replaces each such mark.
    std::memset(table, 255, size_t(bones ? bones : 1));
    r->m_pRemap = table;
    const KWSkinBoneId* a = d->SortedIds();
    const KWSkinBoneId* b = own->SortedIds();
    const KWSkinBoneEntry* ownTable = own->BoneTable();
    // Merges two id lists that ascend and end with 0xFFFF. With model ids 3, 7, 9 and own ids 3,
    // 9, the 3s match, 7 is passed over because it is below 9, then the 9s match; the bone with id
    // 7 keeps its 255.
    while (a && b && a->m_Id != 0xFFFF && b->m_Id != 0xFFFF) {
        if (a->m_Id == b->m_Id) {
            table[a->m_Bone] = uint8_t(b->m_Bone);
            // Marks the matched bone and its ancestors up to the root, so parents count as used
            // even when the model itself has no such bone.
            for (uint32_t k = b->m_Bone; k != 0xFFFF && k < own->m_BoneCount; k = ownTable[k].m_Parent)
                r->m_UsedBones.Set(int(k));
            ++a;
            ++b;
        } else if (a->m_Id < b->m_Id) {
            ++a;
        } else {
            ++b;
        }
    }
    const KWSkinBoneEntry* modelTable = d->BoneTable();
    // A bone without a match follows its nearest matched ancestor: if bone 5 has no match and its
    // parent 2 maps to 4, bone 5 maps to 4 as well. An unmatched root maps to bone 0.
    for (int i = 0; i < bones; ++i) {
        if (table[i] != 255) continue;
        const uint16_t parent = modelTable ? modelTable[i].m_Parent : 0xFFFF;
        // Parents come before their children (checked at link).
        table[i] = parent == 0xFFFF ? 0 : table[parent];
    }
}

// Asks for one cache per leaf over all model records, entities first and attachments after them.
// DrawSkin, DrawModel and GatherEmitterParts find a leaf's cache by counting leaves in this same
// order.
void KWItemRender_SkinAnim::BuildCaches(KWSkinLodSlot* r, const KWGeoAnimSkin* d)
{
    const uint32_t records = d->ModelRecordCount();
    if (!records) return;
    KWGeoFileHeader* header = r->m_Bound.m_pFile ? r->m_Bound.m_pFile->GetImage() : nullptr;
    uint32_t leaves = 0;
    for (uint32_t i = 0; i < records; ++i)
        leaves += KWGeoAnimSkin::LeafCount(KWGeoAnimSkin::ModelEntity(header, *d->ModelRecord(i)));
    if (!r->m_Caches.Create(leaves)) KWLogWarning("KWItemRender_SkinAnim: no memory for %u skin caches", leaves);
}

// Checks the skinned meshes once per bind, so that the drawing code only tests a bit. One bad leaf
// sets the bit for its whole entity record, which DrawSkin and DrawModel then pass over.
// Attachments are not checked, as they are drawn rigidly by one bone.
void KWItemRender_SkinAnim::CheckModelParts(KWSkinLodSlot* r, const KWGeoTableEntry* e, const KWGeoAnimSkin* d)
{
    KWGeoFileHeader* header = r->m_Bound.m_pFile ? r->m_Bound.m_pFile->GetImage() : nullptr;
    KWDataExtent part{};
    const bool known = PartExtent(header, e, &part);
    for (uint32_t i = 0; i < d->EntityRecordCount(); ++i) {
        const KWSkinModelRecord& rec = *d->ModelRecord(i);
        KWGeoBaseEntity* entity = KWGeoAnimSkin::ModelEntity(header, rec);
        const uint32_t leaves = KWGeoAnimSkin::LeafCount(entity);
        const char* why = nullptr;
        for (uint32_t j = 0; j < leaves && j < rec.m_PartCount && !why; ++j) {
            KWGeoBaseEntity* sub = KWGeoAnimSkin::ModelPart(entity, j);
            if (!sub || !sub->IsKindOf(&KWGeoEntity::s_Class)) continue;
            const auto* mesh = reinterpret_cast<const KWGeoEntity*>(sub);
            // Has to come before BoneList, which is indexed by this leaf index.
            if (sub->m_LeafIndex >= rec.m_PartCount) {
                why = "an entity whose leaf index is past its bone-list table";
                continue;
            }
            const KWSkinBoneList* list = rec.BoneList(sub->m_LeafIndex);
            if (!list) continue;
            // The weight array must lie wholly inside the part, one KWSkinWeight per vertex. When
            // the part's extent is not known, a mesh with a bone list is rejected too.
            if (!known || !part.Contains(list->Weights(), size_t(mesh->m_VertexCount) * sizeof(KWSkinWeight)))
                why = "vertex weights outside the skin's part";
        }
        if (!why) continue;
        r->m_BadParts.Set(int(i));
        KWLogWarning("KWItemRender_SkinAnim: skin 0x%x part %u is not drawn: %s", r->m_Bound.m_Code, i, why);
    }
}

// Turns the hidden hash codes into bits over the bound model's records. An entity code hides every
// record with that hash, attachments included; a bone code hides only the attachments on that
// bone.
void KWItemRender_SkinAnim::BuildHiddenSet(KWSkinLodSlot* r)
{
    r->m_Hidden = KWBitSet128();
    const KWGeoAnimSkin* d = DataOf(r->m_Bound.GetAnimSkin());
    KWGeoFileHeader* header = r->m_Bound.m_pFile ? r->m_Bound.m_pFile->GetImage() : nullptr;
    if (!d || !header) return;
    const uint32_t entities = d->EntityRecordCount();
    for (uint32_t hash : m_Hidden) {
        // The top byte gives the type: 0x0E000007 is a bone code, and its low 16 bits look for
        // bone id 7.
        const uint32_t type = hash >> 24;
        if (type == kHashTypeEntity) {
            for (uint32_t j = 0; j < d->ModelRecordCount(); ++j)
                if (EntityHash(header, *d->ModelRecord(j)) == hash) r->m_Hidden.Set(int(j));
        } else if (type == kHashTypeBone) {
            int bone = -1;
            for (const KWSkinBoneId* id = d->SortedIds(); id && id->m_Id != 0xFFFF; ++id)
                if (id->m_Id == (hash & 0xFFFFu)) {
                    bone = id->m_Bone;
                    break;
                }
            // A bone id that this model lacks hides nothing here; the code stays listed and is
            // looked up again for the next bound model.
            if (bone < 0) continue;
            for (uint32_t c = 0; c < d->m_AttachmentCount; ++c)
                if (d->ModelRecord(entities + c)->m_Bone == uint32_t(bone)) r->m_Hidden.Set(int(entities + c));
        }
    }
}

void KWItemRender_SkinAnim::SetEntityVisible(uint32_t hash, bool visible)
{
    const int at = m_Hidden.Find(hash);
    if ((at >= 0) != visible) return;  // shown and not listed, or hidden and listed
    if (visible)
        m_Hidden.RemoveRange(at, 1);
    else if (m_Hidden.Add(hash) < 0)
        return;
    // Marks all four slots; each rebuilds its own hidden set at its next UpdateSlotRecord.
    m_HiddenDirty = 0x0F;
}

// Prepares a slot outside the normal render path: it takes the slot's own reference with no
// distance search and has the meshes skinned on the CPU.
bool KWItemRender_SkinAnim::PrepareSlot(int slot)
{
    KWSkinLodSlot* r = SelectSlot(slot);
    if (!r) return false;
    KWGeoTableEntry* e = m_SlotRefs[slot].GetAnimSkin();
    if (!DataOf(e)) return false;
    r->m_Selected.Set(m_SlotRefs[slot].m_pFile, e->m_Code);
    // Must come before the m_Evaluated test, since a rebind can clear that flag when the model
    // needs more bones.
    UpdateSlotRecord(slot);
    if (m_Evaluated)
        g_RenderPassFlags = 2;
    else
        EvaluateAll();
    DrawSkin(true);
    return true;
}

// ----- Drawing -----

void KWItemRender_SkinAnim::DrawSkin(bool force)
{
    // Without shaders no mesh can be left for the GPU to skin, so all of them take the CPU path.
    if (!g_Display || !g_Display->m_UseShaders) force = true;
    KWSkinLodSlot* r = m_pCurrentRecord;
    const KWGeoAnimSkin* d = BoundModel();
    KWGeoFileHeader* header = BoundModelImage();
    const KWGeoAnimSkin* skin = SkinData();
    if (r && d && header && r->m_Caches.m_Count) {
        const uint32_t caches = r->m_Caches.m_Count;
        // k is the first cache of record i and moves on by the full leaf count even when leaves
        // are passed over. With 2 and 3 leaves, record 0 has caches 0 and 1 and record 1 has 2 to
        // 4.
        for (uint32_t i = 0, k = 0; i < d->EntityRecordCount() && k < caches; ++i) {
            const KWSkinModelRecord* rec = d->ModelRecord(i);
            KWGeoBaseEntity* entity = KWGeoAnimSkin::ModelEntity(header, *rec);
            const uint32_t leaves = KWGeoAnimSkin::LeafCount(entity);
            const bool bad = r->m_BadParts.Test(int(i));
            const KWSkinMorphSet* set = skin ? skin->MorphSet(rec->m_MorphSet) : nullptr;
            for (uint32_t j = 0; j < leaves && j < rec->m_PartCount && k + j < caches && !bad; ++j) {
                KWGeoBaseEntity* sub = KWGeoAnimSkin::ModelPart(entity, j);
                if (!sub) continue;
                const uint32_t n = k + j;
                PCEntityCache* instance = &r->m_Caches.m_pCaches[n];
                instance->Flags() |= PCEntityCache::kSkinned;
                KWSkinDrawContext& c = r->m_Caches.m_pRecords[n];
                // DrawModel hands this record to the leaf's Draw, so DrawSkin has to fill it
                // first. The bone-list pointer stays null when the record's offset is 0.
                c = {rec, this, nullptr, n, uint32_t(r->m_Level)};
                if (rec->m_BoneLists) c.m_pBoneLists = SelfRelative<const int32_t>(&rec->m_BoneLists, rec->m_BoneLists);
                if (!sub->IsKindOf(&KWGeoEntity::s_Class)) continue;
                auto* mesh = reinterpret_cast<KWGeoEntity*>(sub);
                // The CPU skins a mesh that has a morph set, is forced, has its copy in use or
                // carries the no-skinning flag. For other meshes only the draw record is filled.
                if (set || force || (instance->Flags() & PCEntityCache::kCopyInUse) ||
                    (mesh->Flags() & KWGeoEntity::kFlagNoSkinning))
                    mesh->SkinVerticesCpu(c, instance);
            }
            k += leaves;
        }
    }
    if (m_Word) m_Word(0, this);
}

// Draws the bound model from what DrawSkin prepared: first the skinned entities under the world
// matrix, then the attachments, each under its bone's matrix.
void KWItemRender_SkinAnim::DrawModel(const KWMatrix& world)
{
    KWSkinLodSlot* r = m_pCurrentRecord;
    KWGeoTableEntry* e = r ? r->m_Bound.GetAnimSkin() : nullptr;
    const KWGeoAnimSkin* d = DataOf(e);
    KWGeoFileHeader* header = BoundModelImage();
    if (!d || !header || !r->m_Caches.m_Count) return;
    const uint32_t caches = r->m_Caches.m_Count;
    const float fade = EntryFloat(e, 28);
    if (fade > 0.0f) {
        const KWBox& box = *reinterpret_cast<const KWBox*>(d->m_Bytes16);
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            // Steps through the box corners as four consecutive floats. Differences of 2, 4, 4 and
            // 0 give a sum of 36 and so a half diagonal h of 3.
            const float dv = (&box.m_Max.x)[i] - (&box.m_Min.x)[i];
            sum += dv * dv;
        }
        const float h = 0.5f * std::sqrt(sum);
        const float s = EntryFloat(e, 24);
        // The box size brings the fade forward. With fade 50, h 3 and distance 48, 47 < 48 turns
        // it on; with s 60 the range runs from min(57, 50) = 50 to 57.
        if (fade - h < m_CameraDistance)
            g_DistanceFade = {1, uint32_t(reinterpret_cast<const uint8_t*>(e)[32]), std::min(s - h, fade), s - h};
    }
    SetWorldMatrix(world);
    if (g_Display) g_Display->UpdateMatrices();
    uint32_t k = 0;
    const uint32_t entities = d->EntityRecordCount();
    for (uint32_t i = 0; i < entities; ++i) {
        const KWSkinModelRecord* rec = d->ModelRecord(i);
        KWGeoBaseEntity* entity = KWGeoAnimSkin::ModelEntity(header, *rec);
        const uint32_t leaves = KWGeoAnimSkin::LeafCount(entity);
        if (!r->m_Hidden.Test(int(i)) && !r->m_BadParts.Test(int(i))) {
            for (uint32_t j = 0; j < rec->m_PartCount && j < leaves && k + j < caches; ++j) {
                KWGeoBaseEntity* sub = KWGeoAnimSkin::ModelPart(entity, j);
                if (!sub) continue;
                // Draw takes only the cache, so the matching skin record is passed through this
                // global and must be set before each call.
                g_CurrentSkinContext = &r->m_Caches.m_pRecords[k + j];
                sub->Draw(&r->m_Caches.m_pCaches[k + j], 1);
            }
        }
        k += leaves;
    }
    // Attachments are not skinned and must not see the last mesh's record.
    g_CurrentSkinContext = nullptr;
    for (uint32_t c = 0; c < d->m_AttachmentCount && k < caches; ++c) {
        const KWSkinModelRecord* rec = d->ModelRecord(entities + c);
        KWGeoBaseEntity* entity = KWGeoAnimSkin::ModelEntity(header, *rec);
        const uint32_t leaves = KWGeoAnimSkin::LeafCount(entity);
        int bone = int(rec->m_Bone);
        // m_pMatrices follows this item's own skeleton, so the model's bone index goes through the
        // remap before it is compared or used.
        if (r->m_pRemap) bone = r->m_pRemap[bone];
        if (entity && !r->m_Hidden.Test(int(entities + c)) && bone < m_BoneCount) {
            KWMatrix m;
            // The bone matrix is applied first and the world matrix second, which carries the
            // attachment from bone space through the model to the world.
            MatrixMultiply(&m, &m_pMatrices[bone], &world);
            SetWorldMatrix(m);
            if (g_Display) g_Display->UpdateMatrices();
            entity->Draw(&r->m_Caches.m_pCaches[k], 0);
        }
        k += leaves;
    }
    // The attachments left their own matrix set, so the item's world matrix is put back when
    // another skin follows in the chain.
    if (m_pNextSkin) {
        SetWorldMatrix(world);
        if (g_Display) g_Display->UpdateMatrices();
    }
    // The fade is global state; left on, it would carry over to whatever is drawn next.
    g_DistanceFade.m_On = 0;
}

void KWItemRender_SkinAnim::Render(const KWMatrix& world, const KWRenderState* parent)
{
    RenderOwnModel(world, parent);
    if (m_pNextSkin) m_pNextSkin->Render(world, parent);
}

void KWItemRender_SkinAnim::RenderOwnModel(const KWMatrix& world, const KWRenderState* parent)
{
    KWRenderState combined;
    KWRenderState::Combine(&combined, parent, &m_RenderState);
    KWRenderState::SetCurrent(&combined);
    const uint32_t pass = g_RenderPassFlags;
    // Bit 1 of the pass flags forgets which slots were skinned, so each is prepared again at its
    // next drawing pass.
    if (pass & 1) m_SkinPrepared = 0;
    // Bit 4 wins over bit 8, and 3 is the default: pass 6 gives index 1. Availability is tested by
    // this index, and m_SlotMap then gives the slot really used.
    const int index = (pass & 4) ? 1 : (pass & 8) ? 2 : 3;
    if (!(m_SlotAvailable & (1u << index))) return;
    const int slot = m_SlotMap[index];
    if (!SelectSlot(slot)) return;
    KWGeoFile* file = m_SlotRefs[slot].m_pFile;
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    if (!image) return;
    SetCurrentGeoImage(image);
    if (!ChooseLodModel(slot, world.GetRow(3))) return;
    // Comes after the LOD choice, because binding another model can clear m_Evaluated. A render
    // that does not own its bones leaves the evaluation to others.
    if (!m_Evaluated && m_OwnsBones) EvaluateAll();
    // Without bit 2 the pass ends here, with the model chosen and the bones brought up to date but
    // nothing drawn.
    if (!(pass & 2)) return;
    const uint8_t bit = uint8_t(1u << slot);
    // Skins the slot once and reuses the result in later drawing passes until bit 1 clears the
    // mark.
    if (!(m_SkinPrepared & bit)) {
        DrawSkin(false);
        m_SkinPrepared |= bit;
    }
    DrawModel(world);
}

// Gathers from the model that slot 3 has bound already, without choosing a LOD or rebuilding, and
// passes the list to each wanted entity together with its first cache.
uint32_t KWItemRender_SkinAnim::GatherEmitterParts(const KWMatrix& world, KWEntityInstanceList* list)
{
    KWSkinLodSlot* r = m_pSlots[3];
    const KWGeoAnimSkin* d = r ? DataOf(r->m_Bound.GetAnimSkin()) : nullptr;
    KWGeoFileHeader* header = r && r->m_Bound.m_pFile ? r->m_Bound.m_pFile->GetImage() : nullptr;
    if (!d || !header) return 0;
    const uint32_t caches = r->m_Caches.m_Count;
    // Holds for all entity records; attachments come after them and overwrite it with their bone's
    // matrix times world.
    list->m_Matrix = world;
    uint32_t k = 0;
    const uint32_t entities = d->EntityRecordCount();
    for (uint32_t i = 0; i < d->ModelRecordCount(); ++i) {
        const KWSkinModelRecord* rec = d->ModelRecord(i);
        KWGeoBaseEntity* entity = KWGeoAnimSkin::ModelEntity(header, *rec);
        const uint32_t leaves = KWGeoAnimSkin::LeafCount(entity);
        const bool wanted = !list->m_EntityFilter || EntityHash(header, *rec) == list->m_EntityFilter;
        // The caches were built from the same model; a leaf past them is left out.
        if (entity && wanted && !r->m_Hidden.Test(int(i)) && k < caches) {
            if (i >= entities) {
                int bone = int(rec->m_Bone);
                if (r->m_pRemap) bone = r->m_pRemap[bone];
                if (bone >= m_BoneCount) {
                    // The leaves must still be counted before leaving early, or later records
                    // would be given the wrong caches.
                    k += leaves;
                    continue;
                }
                MatrixMultiply(&list->m_Matrix, &m_pMatrices[bone], &world);
            }
            entity->GatherInstances(list, &r->m_Caches.m_pCaches[k]);
        }
        k += leaves;
    }
    // Counts the caches walked over, including those of hidden or filtered records, and not the
    // instances gathered.
    return std::min(k, caches);
}
