/*
 * Gives tests a known set of explosion data: a generated geometry file with the models, scripts
 * and effect, and table rows that refer to it. While an ExplosionKinds object lives, it has charge
 * of the global kind and drop tables, which it empties at both ends. The free functions look at
 * the result by walking the game's main item list and picking out handlers by class.
 */
#include "tests/support/engine/ExplosionKinds.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XExplosionFragment.h"
#include "Code/Game/player/XItemHandler_Explosion.h"
#include "tests/support/GeoFileBuilder.h"

namespace TestSupport {

namespace {

std::unique_ptr<RegisteredGeoFile> ModelFile()
{
    GeoFileBuilder b(ExplosionKinds::kFile);
    b.AddEntityEntry(ExplosionKinds::kModel, b.AddEntity(0));
    b.AddEntityEntry(ExplosionKinds::kDropModel, b.AddEntity(0));
    for (int32_t model : ExplosionKinds::kScrapModels) b.AddEntityEntry(model, b.AddEntity(0));
    constexpr uint32_t kLabel = 0x1600000D;
    ScriptSpec scripted;
    scripted.frameRate = 30.0f;
    // The two handler events share a label and differ in their argument, one at frame 0 and one at
    // the collect frame.
    scripted.events = {ScriptSpec::HandlerEvent(0, kLabel, {0x56000E01}),
                       ScriptSpec::HandlerEvent(ExplosionKinds::kScriptedDropCollectFrame, kLabel, {0x56000E02}),
                       ScriptSpec::Short(18, 60)};
    b.AddScript(ExplosionKinds::kScriptedDropModel, scripted);
    ScriptSpec burst;
    burst.events = {ScriptSpec::Short(18, 20)};
    b.AddScript(ExplosionKinds::kCollectBurst, burst);
    b.AddParticle(ExplosionKinds::kDropEffect, {});
    return std::make_unique<RegisteredGeoFile>(b);
}

template <typename Handler>
std::vector<Handler*> HandlersInWorld()
{
    std::vector<Handler*> out;
    for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
        auto* item = static_cast<XItem*>(KWItem::FromListNode(node));
        // Killed items can still be in the list and are passed over, so an explosion taken once is
        // not reported again. The class check is what makes the cast below valid.
        if (item && !item->IsKilled() && IsKindOf(item->m_pHandler, &Handler::s_Class))
            out.push_back(static_cast<Handler*>(item->m_pHandler));
    }
    return out;
}

}  // namespace

ExplosionKinds::ExplosionKinds(std::initializer_list<HashCode> harmless) : file(ModelFile())
{
    // The scope owns both tables: rows a level run left behind (same ids, other models)
    // would otherwise be found first.
    g_ExplosionKinds.SetCount(0);
    g_ExplosionDrops.SetCount(0);
    // These rows name no drops and no damage marker. The drop table stays empty until a test adds
    // its own rows.
    for (HashCode kind : harmless) g_ExplosionKinds.Add(Kind(kind));
}

ExplosionKinds::~ExplosionKinds()
{
    // The body runs before the file member is destroyed, so no row is left naming a file that has
    // gone.
    g_ExplosionKinds.SetCount(0);
    g_ExplosionDrops.SetCount(0);
}

XExplosionKindRow ExplosionKinds::Kind(HashCode kind)
{
    XExplosionKindRow row{};
    row.m_Kind = kind;
    row.m_Entity = kModel;
    row.m_File = kFile;
    // The zero fill above does not mark a slot as unused; each one needs kNone.
    for (HashCode& id : row.m_Drops) id = XExplosionKindRow::kNone;
    row.m_DamageMarker = XExplosionKindRow::kNone;
    return row;
}

XExplosionDropRow ExplosionKinds::Drop(HashCode drop, uint32_t flags, HashCode pickup, int16_t value)
{
    XExplosionDropRow row{};
    row.m_Drop = drop;
    row.m_Entity = kDropModel;
    row.m_File = kFile;
    // Neither id names kDropEffect, so a test that wants the effect sets both in the row it gets
    // back.
    row.m_Effect = row.m_EffectFile = 0xFFFFFFFFu;
    row.m_Pickup = pickup;
    row.m_Value = value;
    row.m_Flags = flags;
    return row;
}

std::vector<XItemHandler_Explosion*> ExplosionsInWorld() { return HandlersInWorld<XItemHandler_Explosion>(); }

std::vector<HashCode> ExplosionKindsInWorld()
{
    std::vector<HashCode> kinds;
    for (XItemHandler_Explosion* e : ExplosionsInWorld()) kinds.push_back(e->m_Row.m_Kind);
    return kinds;
}

std::vector<HashCode> TakeExplosionKinds()
{
    std::vector<HashCode> kinds;
    // The handlers are gathered into a vector first, so killing items cannot disturb the list
    // walk. The kind is copied before Kill, after which the handler should not be relied on.
    for (XItemHandler_Explosion* e : ExplosionsInWorld()) {
        kinds.push_back(e->m_Row.m_Kind);
        e->GetItem()->Kill();
    }
    return kinds;
}

std::vector<XExplosionFragment*> FragmentsInWorld() { return HandlersInWorld<XExplosionFragment>(); }

}  // namespace TestSupport
