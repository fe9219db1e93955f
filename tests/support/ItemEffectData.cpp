/*
 * Builds three of the data set's geometry files as byte vectors: the explosion tables with their
 * models, the projectile kinds, and the gadget models. Tables are filled as arrays of the game's
 * own row structs and copied unchanged into item lists. The files refer to each other by hash
 * code: the projectile row names a model in the gadget file and an explosion kind from the
 * explosion file, so a code changed in one place must still resolve in the others.
 */
#include "tests/support/ItemEffectData.h"

#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/player/XProjectileKindTable.h"
#include "tests/support/GeoFileBuilder.h"

#include <cstring>
#include <iterator>

namespace TestSupport {

// ---- Explosions, projectiles and gadget models --------------------------------------

namespace {

std::vector<uint8_t> Bytes(const GeoFileBuilder& builder)
{
    const GeoFileBuilder::Built built = builder.Build();
    // The copy is cut to the built size in bytes, because the image itself is held in whole 32-bit
    // words.
    std::vector<uint8_t> v(built.size);
    std::memcpy(v.data(), built.image.words.data(), built.size);
    return v;
}

template <typename Row>
std::vector<uint8_t> RowBytes(const std::vector<Row>& rows)
{
    // The rows' memory is taken as the file layout, so Row must be a plain struct without pointers
    // or owning members. The empty check avoids handing memcpy a possibly null pointer.
    std::vector<uint8_t> bytes(rows.size() * sizeof(Row));
    if (!rows.empty()) std::memcpy(bytes.data(), rows.data(), bytes.size());
    return bytes;
}

XExplosionKindRow BlastRow(HashCode kind)
{
    XExplosionKindRow row{};
    row.m_Kind = kind;
    row.m_Entity = int32_t(ItemEffectData::kBlastModel);
    row.m_File = ItemEffectData::kExplosionFile;
    // Zero initialisation would leave code 0 in the drop slots, so each is set to kNone; a kind
    // that throws something overwrites the leading slots afterwards.
    for (HashCode& id : row.m_Drops) id = XExplosionKindRow::kNone;
    row.m_ScatterRadius = 1.0f;
    row.m_DamageMarker = XExplosionKindRow::kNone;
    return row;
}

}  // namespace

std::vector<uint8_t> ItemEffectData::ExplosionFile()
{
    std::vector<XExplosionKindRow> kinds;
    for (HashCode kind : kHarmlessBlasts) kinds.push_back(BlastRow(kind));
    XExplosionKindRow scrap = BlastRow(kScrapBlast);
    // Fills the first four slots, three scrap drops and one debris piece; any further slots keep
    // the kNone from BlastRow.
    for (size_t i = 0; i < std::size(kScrapBlastDrops); ++i) scrap.m_Drops[i] = kScrapBlastDrops[i];
    kinds.push_back(scrap);
    kinds.push_back(BlastRow(kEmptyBlast));
    XExplosionDropRow scrapDrop{};
    scrapDrop.m_Drop = kScrapDrop;
    // This drop names a pickup and leaves its entity and file at 0, whereas the debris below names
    // a model and has no pickup.
    scrapDrop.m_Effect = scrapDrop.m_EffectFile = XExplosionKindRow::kNone;
    scrapDrop.m_Pickup = GameDataSet::kScrap;
    scrapDrop.m_Value = kScrapBlastValue;
    scrapDrop.m_Flags = XExplosionDropRow::FLAG_PICKUP | XExplosionDropRow::FLAG_BOUNCE;
    XExplosionDropRow debris{};
    debris.m_Drop = kDebrisDrop;
    debris.m_Entity = int32_t(kDebrisModel);
    debris.m_File = kExplosionFile;
    debris.m_Effect = debris.m_EffectFile = debris.m_Pickup = XExplosionKindRow::kNone;
    const std::vector<XExplosionDropRow> drops = {scrapDrop, debris};

    GeoFileBuilder b(kExplosionFile);
    // Item order matters: the kinds are item 0 and the drops item 1. Each row count is taken from
    // the same vector as its bytes, so the two cannot drift apart.
    b.AddEntry(kGeoType20, kExplosionEntity,
               b.AddItemList(0, {{true, uint32_t(kinds.size()), RowBytes(kinds)},
                                 {true, uint32_t(drops.size()), RowBytes(drops)}}));
    // The rows above name kExplosionFile as the home of both models, so they have to be added to
    // this same file.
    for (HashCode model : {kBlastModel, kDebrisModel}) b.AddEntityEntry(model, b.AddEntity(0));
    return Bytes(b);
}

std::vector<uint8_t> ItemEffectData::ProjectileKindFile()
{
    XProjectileKindRow row{};
    row.m_Key = kShotKind;
    // The model 0x040001BC is one of kGadgetModels, which GadgetFile adds as a still script.
    row.m_File = kGadgetFile;
    row.m_Entity = 0x040001BC;
    row.m_PrimaryExplosion = kHarmlessBlasts[0];
    row.m_Speed = 20.0f;
    row.m_Lifetime = 2.0f;
    row.m_Radius = 0.25f;
    GeoFileBuilder b(kProjectileKindFile);
    // The literal row count 1 must match the number of rows in the vector beside it.
    b.AddEntry(kGeoType20, kProjectileKindEntity, b.AddItemList(0, {{true, 1, RowBytes(std::vector{row})}}));
    return Bytes(b);
}

std::vector<uint8_t> ItemEffectData::GadgetFile()
{
    GeoFileBuilder b(kGadgetFile);
    for (HashCode model : kGadgetModels) AddStillScript(b, model);
    b.AddSwoosh(kShotTrail, {});
    return Bytes(b);
}

void ItemEffectData::AddStillScript(GeoFileBuilder& b, HashCode code)
{
    ScriptSpec s;
    s.frameRate = 30.0f;
    s.events = {ScriptSpec::Short(18, 30)};
    b.AddScript(code, s);
}

std::vector<GameDataSet::File> ItemEffectData::Files()
{
    return {{kExplosionFile, ExplosionFile(), 0},
            {kProjectileKindFile, ProjectileKindFile(), 0},
            {kGadgetFile, GadgetFile(), 0}};
}

}  // namespace TestSupport
