/*
 * Puts two anim skin class codes into the geometry class registry and reads their objects in
 * place, following offsets measured from the fields that hold them. Linking runs a bounds check
 * over the skeleton tables first and then over the model tables, which index into the former. The
 * accessors below repeat few of those checks, so they rely on an object that passed linking. The
 * last functions turn model records into entities and their parts, and walk a chain of skin table
 * entries to choose a level of detail by distance.
 */
#include "Kordwell/anim/KWGeoAnimSkin.h"

#include <cstring>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/render/KWRenderDebugFlags.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoRef.h"
#include "Kordwell/world/KWGeoSplitEntity.h"

namespace {

// Registers both class codes from a static constructor, so the installers are known without any
// explicit call; the priority on the instance below places it among the other static constructors.
struct Registration {
    Registration()
    {
        RegisterGeoClass(&KWGeoAnimSkin::Install, KWGeoAnimSkin::kClassCode);
        RegisterGeoClass(&KWGeoAnimSkin::InstallBase, KWGeoAnimSkin::kBaseClassCode);
    }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

// Byte stride of the anim skin table. FindSkinLod steps by it because the fields it reads, at
// bytes 20 and 24, are fetched by raw offset.
constexpr uint32_t kEntrySize = 36;

// The low 8 bits of the word are a presence mask, the upper 24 a signed offset from the word
// itself. The cast to int32_t before the shift keeps the sign: 0xFFFFF003 gives mask 3 and offset
// -16.
const uint8_t* ValueTable(const KWGeoAnimSkin* skin)
{
    return SelfRelative<const uint8_t>(&skin->m_OptionalValues, int32_t(skin->m_OptionalValues) >> 8);
}

// The offset counts from the field's own address, so pass the field inside the object and not a
// copy of its value. Zero means none and gives null.
template <typename T>
const T* Rel(const int32_t* field)
{
    return *field ? SelfRelative<const T>(field, *field) : nullptr;
}

// [p, p + bytes) lies inside the part and p is aligned for T: the skeleton reads it in
// place as T.
template <typename T>
bool InPart(const KWDataExtent& part, const T* p, size_t bytes)
{
    return p && reinterpret_cast<uintptr_t>(p) % alignof(T) == 0 && part.Contains(p, bytes);
}

// An id list lies inside the part, ends with id 0xffff there and names only bones
// below the count.
const char* CheckIdList(const KWDataExtent& part, const KWSkinBoneId* list, uint32_t bones)
{
    // A skin without bones may leave its lists out; with bones both lists are required.
    if (!list) return bones ? "a missing bone-id list" : nullptr;
    for (;; ++list) {
        // Tested before each entry is read, so a list lacking its end stops at the edge of the
        // part instead of running on.
        if (!InPart(part, list, sizeof(KWSkinBoneId))) return "a bone-id list without its end inside its part";
        // The end mark is tested before the bone number, so the bone of the closing entry may hold
        // anything.
        if (list->m_Id == 0xFFFF) return nullptr;
        if (list->m_Bone >= bones) return "a bone-id list naming a bone past the count";
    }
}

// What the skeleton reads: null when the skin passes, else the fault.
const char* CheckSkin(const KWGeoAnimSkin* skin, const KWDataExtent& part)
{
    // Comes first because the fields read below lie within kMinSize bytes.
    if (!part.Contains(skin, KWGeoAnimSkin::kMinSize)) return "the object is cut off by its part";
    const uint32_t present = skin->m_OptionalValues & 0xFFu;
    // Only values whose bit is set are stored, 4 bytes each: mask 0x05 needs 8 bytes, not 12.
    if (present && !part.Contains(ValueTable(skin), 4u * uint32_t(__builtin_popcount(present))))
        return "its optional values lie outside its part";
    const uint32_t n = skin->m_BoneCount;
    // Also keeps the depth array below within its kMaxBones elements.
    if (n > KWGeoAnimSkin::kMaxBones) return "more than 128 bones";
    const KWVector* positions = skin->BindPositions();
    const KWVector* local = skin->BindLocal();
    const KWSkinBoneEntry* table = skin->BoneTable();
    if (n && !InPart(part, positions, 16u * n)) return "bind positions outside its part";
    if (n && !InPart(part, local, 16u * n)) return "bind translations outside its part";
    if (n && !InPart(part, table, 8u * n)) return "a bone table outside its part";
    uint8_t depth[KWGeoAnimSkin::kMaxBones];
    for (uint32_t i = 0; i < n; ++i) {
        const KWSkinBoneEntry& b = table[i];
        // Parents must precede their children: the depth of a parent is then already filled in
        // when its child reads it, and no cycle can form. 0xFFFF marks a root.
        if (b.m_Parent != 0xFFFF && b.m_Parent >= i) return "a bone whose parent does not come before it";
        // The end may equal the bone count: with 10 bones, bone 4 may carry any end from 4 to 10.
        if (b.m_SubtreeEnd < i || b.m_SubtreeEnd > n) return "a subtree end outside the bones";
        // A root counts as depth 1. The byte cannot wrap, since the check below returns as soon as
        // one bone goes over the limit.
        depth[i] = uint8_t(b.m_Parent == 0xFFFF ? 1 : depth[b.m_Parent] + 1);
        if (depth[i] > KWGeoAnimSkin::kMaxDepth) return "bones nested deeper than 32";
    }
    if (const char* why = CheckIdList(part, skin->SortedIds(), n)) return why;
    if (const char* why = CheckIdList(part, skin->LookupIds(), n)) return why;
    if (skin->m_LocatorBlock) {
        const auto* block = Rel<uint8_t>(&skin->m_LocatorBlock);
        // Eight bytes cover the fields used here: the count at byte 5 and the 16-bit entry offset
        // at byte 6.
        if (!part.Contains(block, 8)) return "a locator block outside its part";
        const int count = skin->LocatorCount();
        int16_t entries;
        std::memcpy(&entries, block + 6, 2);
        if (count && !part.Contains(SelfRelative<const uint8_t>(block + 6, entries), 8u * uint32_t(count)))
            return "locator entries outside their part";
        for (int i = 0; i < count; ++i) {
            const KWSkinLocatorDef* d = skin->LocatorDef(i);
            // The fixed 50 bytes are tested first because the chain length is read from them; the
            // second test then adds the chain. A length of 5 asks for 55 bytes.
            if (!InPart(part, d, 50) || !part.Contains(d, 50u + d->m_ChainLength))
                return "a locator definition outside its part";
            if (d->m_Bone >= n) return "a locator on a bone past the count";
            if (d->m_ChainLength > KWGeoAnimSkin::kMaxChain) return "a locator chain longer than 32";
            // The chain runs past the declared two bytes (its length was checked against the
            // part above): read it through a pointer, not the short array.
            const uint8_t* chain = d->m_Chain;
            for (uint32_t k = 0; k < d->m_ChainLength; ++k)
                if (chain[k] >= n) return "a locator chain naming a bone past the count";
        }
    }
    if (skin->m_ChannelCount > KWGeoAnimSkin::kMaxChannels) return "more than 64 float channels";
    if (skin->m_ChannelGroupCount) {
        const auto* groups = Rel<uint8_t>(&skin->m_ChannelGroups);
        // The count is limited before it is multiplied, and before GroupChannels reads each
        // 16-byte group.
        if (skin->m_ChannelGroupCount > KWGeoAnimSkin::kMaxChannels || !groups ||
            !part.Contains(groups, 16u * skin->m_ChannelGroupCount))
            return "channel groups outside their part";
        // At most 64 groups of 65535 channels add up to 4194240, so the sum cannot wrap.
        uint32_t sum = 0;
        for (uint32_t g = 0; g < skin->m_ChannelGroupCount; ++g) sum += skin->GroupChannels(g);
        if (sum > KWGeoAnimSkin::kMaxChannels) return "channel groups holding more than 64 channels";
    }
    return nullptr;
}

// A table without an offset or with a negative count reads as empty, which lets CheckModel cast
// the result to unsigned.
int32_t EntityTableCount(const KWGeoFileHeader* h)
{
    const KWHashCodeTable& t = h->m_Tables[KW_GEOTABLE_ENTITY];
    return t.m_Offset && t.m_Count > 0 ? t.m_Count : 0;
}

// A model record's bone lists and morph set: null when they pass, else the fault. The
// weights are checked against the entity's vertex count when a skeleton binds the model.
const char* CheckModelRecord(const KWGeoAnimSkin* skin, const KWSkinModelRecord& r, const KWDataExtent& part)
{
    if (r.m_BoneLists) {
        const auto* table = Rel<int32_t>(&r.m_BoneLists);
        // The part count limit keeps the table size at or below 262140 bytes, so the product
        // cannot wrap to a small size that passes.
        if (r.m_PartCount > 0xFFFFu || !InPart(part, table, 4u * r.m_PartCount))
            return "a bone-list table outside its part";
        for (uint32_t leaf = 0; leaf < r.m_PartCount; ++leaf) {
            const KWSkinBoneList* list = r.BoneList(leaf);
            // A zero cell in the table is allowed: that leaf simply has no bone list.
            if (!list) continue;
            if (!InPart(part, list, sizeof(KWSkinBoneList))) return "a bone list outside its part";
            if (list->m_Count < 0 || uint32_t(list->m_Count) > KWGeoAnimSkin::kMaxBones)
                return "a bone list with a bad bone count";
            if (list->m_Count && (!list->m_Bones || !part.Contains(list->Bones(), uint32_t(list->m_Count))))
                return "bone numbers outside their part";
            for (int32_t i = 0; i < list->m_Count; ++i)
                if (list->Bones()[i] >= skin->m_BoneCount) return "a bone list naming a bone past the count";
            if (!list->m_Weights || !InPart(part, list->Weights(), 0)) return "vertex weights outside their part";
        }
    }
    if (r.m_MorphSet != -1) {
        // -1 means no morph set and skips this block; other negative numbers get null from
        // MorphSet and fail like an index past the groups.
        const KWSkinMorphSet* set = skin->MorphSet(r.m_MorphSet);
        if (!set) return "a morph set past the channel groups";
        if (set->m_Mode == KWSkinMorphSet::kSequence && set->m_Sequence) {
            const uint16_t* seq = set->Sequence();
            // The first word is the number of words after it, so it must be inside the part before
            // it is used: a count of 3 needs 8 bytes.
            if (!InPart(part, seq, 2) || !part.Contains(seq, 2u + 2u * seq[0]))
                return "a morph sequence list outside its part";
        }
    }
    return nullptr;
}

// The render-model tables: null when they pass, else the fault.
const char* CheckModel(const KWGeoAnimSkin* skin, const KWDataExtent& part, const KWGeoFileHeader* h)
{
    // Added in 64 bits so that huge counts cannot wrap to a small total that passes the limit.
    const uint64_t total = uint64_t(skin->m_EntityCountA) + skin->m_EntityCountB + skin->m_AttachmentCount;
    if (total > KWGeoAnimSkin::kMaxModelRecords) return "more than 128 model entities and attachments";
    if (!total) return nullptr;
    const auto* records = Rel<KWSkinModelRecord>(&skin->m_ModelRecords);
    if (!InPart(part, records, sizeof(KWSkinModelRecord) * size_t(total)))
        return "model records outside its part";
    // This table has an offset of its own, apart from the attachment records at the tail of the
    // model records, so its range and bones are checked separately.
    if (skin->m_AttachmentCount) {
        const auto* attached = Rel<KWSkinModelRecord>(&skin->m_Attachments);
        if (!InPart(part, attached, sizeof(KWSkinModelRecord) * skin->m_AttachmentCount))
            return "attachment records outside its part";
        for (uint32_t c = 0; c < skin->m_AttachmentCount; ++c)
            if (attached[c].m_Bone >= skin->m_BoneCount) return "an attachment on a bone past the count";
    }
    const int32_t entities = EntityTableCount(h);
    for (uint32_t i = 0; i < total; ++i) {
        const KWSkinModelRecord& r = records[i];
        if (r.EntityIndex() >= uint32_t(entities)) return "a model entity past the entity table";
        // The bone number is tested only from EntityRecordCount() on; for the records before that
        // it is left unchecked.
        if (i >= skin->EntityRecordCount() && r.m_Bone >= skin->m_BoneCount) return "an attachment on a bone past the count";
        if (const char* why = CheckModelRecord(skin, r, part)) return why;
    }
    return nullptr;
}

// Link hook of both classes. It changes nothing in the skin: offsets stay relative and are
// resolved again on each access, so a new accessor that follows another offset needs its check
// added here.
void SkinLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* entry)
{
    const auto* skin = reinterpret_cast<const KWGeoAnimSkin*>(self);
    const KWDataExtent part = GetGeoLinkObjectExtent();
    const char* why = CheckSkin(skin, part);
    // The groups must be known good before the morph sets are read through them.
    if (!why) why = CheckModel(skin, part, h);
    if (why) KWGeoLinkFailed("anim skin 0x%x: %s", entry->m_Code, why);
}

// A negative count is passed through; FindSkinLod compares signed, so such a table ends the chain
// at its first entry.
int32_t SkinTableCount(const KWGeoFileHeader* h)
{
    const KWHashCodeTable& t = h->m_Tables[KW_GEOTABLE_ANIM_SKIN];
    return t.m_Offset ? t.m_Count : 0;
}

// Distance at byte 24 of a skin table entry, below which that entry is chosen. Zero means the
// entry has no limit and closes the chain.
float SwitchDistance(const KWGeoTableEntry* e)
{
    float d;
    std::memcpy(&d, reinterpret_cast<const uint8_t*>(e) + 24, 4);
    return d;
}

}  // namespace

// Only linking is specific to skins; the other operations are the common object's. Both class
// records below share this table, so base skins get the same checks.
const KWGeoCommonOps KWGeoAnimSkin::s_Ops = {&SkinLink, &KWGeoCommonObject::BaseUnlink, &KWGeoCommonObject::BaseDraw,
                                             &KWGeoCommonObject::DataAfterHeader};
const KWClassRecord KWGeoAnimSkin::s_BaseClass = {&KWGeoCommonObject::s_Class, "KWGeoBaseAnimSkin", kMinSize, nullptr,
                                                  &KWGeoAnimSkin::s_Ops};
const KWClassRecord KWGeoAnimSkin::s_Class = {&KWGeoAnimSkin::s_BaseClass, "KWGeoAnimSkin", kMinSize, nullptr,
                                              &KWGeoAnimSkin::s_Ops};

bool KWGeoAnimSkin::InstallBase(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_BaseClass);
}

bool KWGeoAnimSkin::Install(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_Class); }

// The value's place is the number of set bits below n. With mask 0x0D (bits 0, 2 and 3), n = 3 has
// two set bits below it and reads bytes 8 to 11. An absent value gives 0, the same as a stored 0.
uint32_t KWGeoAnimSkin::GetOptionalValue(int n) const
{
    if (n < 0 || n > 7 || !(m_OptionalValues & (1u << n))) return 0;
    const int k = __builtin_popcount(m_OptionalValues & 0xFFu & ((1u << n) - 1u));
    uint32_t v;
    std::memcpy(&v, ValueTable(this) + 4 * k, 4);
    return v;
}

// These five give null for a zero offset and do no range check; the bone count bounds the first
// three, the 0xffff end mark the id lists.
const KWVector* KWGeoAnimSkin::BindPositions() const { return Rel<KWVector>(&m_BindPositions); }
const KWVector* KWGeoAnimSkin::BindLocal() const { return Rel<KWVector>(&m_BindLocal); }
const KWSkinBoneEntry* KWGeoAnimSkin::BoneTable() const { return Rel<KWSkinBoneEntry>(&m_BoneTable); }
const KWSkinBoneId* KWGeoAnimSkin::SortedIds() const { return Rel<KWSkinBoneId>(&m_SortedIds); }
const KWSkinBoneId* KWGeoAnimSkin::LookupIds() const { return Rel<KWSkinBoneId>(&m_LookupIds); }

int KWGeoAnimSkin::LocatorCount() const
{
    const auto* block = Rel<uint8_t>(&m_LocatorBlock);
    return block ? block[5] : 0;
}

namespace {

// Needs a locator block and i below LocatorCount(); neither is tested here. The entry offset
// counts from byte 6 of the block, where it is stored, and not from the block's start.
const uint8_t* LocatorEntry(const KWGeoAnimSkin* skin, int i)
{
    const auto* block = Rel<uint8_t>(&skin->m_LocatorBlock);
    int16_t rel;
    std::memcpy(&rel, block + 6, 2);
    return SelfRelative<const uint8_t>(block + 6, rel) + 8 * i;
}

}  // namespace

uint32_t KWGeoAnimSkin::LocatorHash(int i) const
{
    uint32_t h;
    std::memcpy(&h, LocatorEntry(this, i), 4);
    return h;
}

int KWGeoAnimSkin::LocatorFollowing(int i) const
{
    uint16_t n;
    std::memcpy(&n, LocatorEntry(this, i) + 4, 2);
    return n;
}

// The definition's offset sits at byte 6 of the entry and counts from there: 42 leads to byte 48
// from the entry's start. Being a signed 16-bit value, it reaches at most 32768 bytes back.
const KWSkinLocatorDef* KWGeoAnimSkin::LocatorDef(int i) const
{
    const uint8_t* e = LocatorEntry(this, i);
    int16_t rel;
    std::memcpy(&rel, e + 6, 2);
    return SelfRelative<const KWSkinLocatorDef>(e + 6, rel);
}

// Reads the 16-bit count at byte 6 of group g. The caller keeps g below m_ChannelGroupCount, which
// also implies that the groups exist.
uint32_t KWGeoAnimSkin::GroupChannels(uint32_t g) const
{
    uint16_t n;
    std::memcpy(&n, Rel<uint8_t>(&m_ChannelGroups) + 16 * g + 6, 2);
    return n;
}

// Each cell holds an offset from its own address, so the cell's address is passed on, not its
// value. Keep leaf below m_PartCount; it is not tested here.
const KWSkinBoneList* KWSkinModelRecord::BoneList(uint32_t leaf) const
{
    const auto* table = Rel<int32_t>(&m_BoneLists);
    return table ? Rel<KWSkinBoneList>(table + leaf) : nullptr;
}

// Use these records through pointers into the part: a copied record would resolve its offsets from
// the copy's address and point elsewhere.
const uint8_t* KWSkinBoneList::Bones() const { return Rel<uint8_t>(&m_Bones); }
const KWSkinWeight* KWSkinBoneList::Weights() const { return Rel<KWSkinWeight>(&m_Weights); }
const uint16_t* KWSkinMorphSet::Sequence() const { return Rel<uint16_t>(&m_Sequence); }

const KWSkinModelRecord* KWGeoAnimSkin::ModelRecord(uint32_t i) const
{
    const auto* records = Rel<KWSkinModelRecord>(&m_ModelRecords);
    return records && i < ModelRecordCount() ? records + i : nullptr;
}

// Morph sets are the channel groups seen as another type: same offset, same count. Any negative
// index, -1 included, gives null.
const KWSkinMorphSet* KWGeoAnimSkin::MorphSet(int32_t i) const
{
    if (i < 0 || uint32_t(i) >= m_ChannelGroupCount) return nullptr;
    const auto* groups = Rel<KWSkinMorphSet>(&m_ChannelGroups);
    return groups ? groups + i : nullptr;
}

// The caller must have made sure the object is a split entity; the cast is not checked. An empty
// sub cell gives null, like an index past the count.
void* KWGeoAnimSkin::GetBlock(const void* object, uint32_t j)
{
    const auto* split = static_cast<const KWGeoSplitEntity*>(object);
    if (j >= split->m_SubCount || !split->m_Subs[j]) return nullptr;
    return split->Sub(j);
}

// Null when the header or entity table is absent, the index is past the table, or the entry holds
// no address, so callers need one test for all of these.
KWGeoBaseEntity* KWGeoAnimSkin::ModelEntity(const KWGeoFileHeader* header, const KWSkinModelRecord& r)
{
    if (!header) return nullptr;
    const KWHashCodeTable& t = header->m_Tables[KW_GEOTABLE_ENTITY];
    if (!t.m_Offset || r.EntityIndex() >= uint32_t(t.m_Count > 0 ? t.m_Count : 0)) return nullptr;
    const auto* e = reinterpret_cast<const KWGeoEntityEntry*>(t.Entries()) + r.EntityIndex();
    return e->m_Entry.m_Address ? e->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
}

// Anything but a split entity counts as one leaf, and so does null, so a count of 1 does not prove
// there is an entity. A stored count of 0 is taken as not known and counted anew.
uint32_t KWGeoAnimSkin::LeafCount(KWGeoBaseEntity* entity)
{
    if (!entity || !entity->IsKindOf(&KWGeoSplitEntity::s_Class)) return 1;
    return entity->m_LeafCount ? entity->m_LeafCount : entity->CountLeafEntities();
}

// An entity that is not split acts as its own part 0, so callers can loop over both kinds alike.
KWGeoBaseEntity* KWGeoAnimSkin::ModelPart(KWGeoBaseEntity* entity, uint32_t j)
{
    if (!entity) return nullptr;
    if (entity->IsKindOf(&KWGeoSplitEntity::s_Class)) return static_cast<KWGeoBaseEntity*>(GetBlock(entity, j));
    return j == 0 ? entity : nullptr;
}

// Picks the first entry from `minimum` on whose switch distance exceeds `distance`. With switch
// distances 10, 25 and 0, a distance of 18 fails at 10 and stops at 25, level 1; 25 itself moves
// on to level 2. When null is returned, *level has not been written.
KWGeoTableEntry* KWGeoAnimSkin::FindSkinLod(KWGeoRef* reference, int* level, int minimum, int maximum, float distance)
{
    KWGeoFile* file = reference->m_pFile;
    KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    if (!header) return nullptr;
    KWGeoTableEntry* e = reference->GetAnimSkin();
    if (!e) return nullptr;
    *level = 0;
    // These cases return the first entry at level 0 even when `minimum` is higher: a chain of one,
    // levels switched off for debugging, or a maximum of 0 or less.
    if (SwitchDistance(e) == 0.0f || (g_RenderDebugFlags & KW_RENDER_DEBUG_NO_SKIN_LOD) || *level >= maximum) return e;
    const int32_t count = SkinTableCount(header);
    auto* table = const_cast<uint8_t*>(header->m_Tables[KW_GEOTABLE_ANIM_SKIN].Entries());
    for (;;) {
        if (*level >= minimum && (SwitchDistance(e) == 0.0f || distance < SwitchDistance(e))) return e;
        uint32_t word;
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(e) + 20, 4);
        // The low 24 bits of the word at byte 20 are the next entry's index. Zero ends the chain,
        // so entry 0 can start a chain but never follow another entry.
        const uint32_t next = word & 0xFFFFFFu;
        // An index past the table ends the chain like none.
        if (next == 0 || int32_t(next) >= count) return e;
        e = reinterpret_cast<KWGeoTableEntry*>(table + size_t(next) * kEntrySize);
        ++*level;
        // Besides keeping the caller's limit, this ends the walk when entries link back to one
        // another, as the level rises on every step.
        if (*level >= maximum) return e;
    }
}
