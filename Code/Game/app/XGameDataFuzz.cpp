#include "Code/Game/app/XGameDataFuzz.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XMissionTable.h"
#include "Code/Game/app/XPatternTable.h"
#include "Code/Game/app/XRandomPickTable.h"
#include "Code/Game/app/XRandomSoundSequence.h"
#include "Code/Game/app/XUpgradeTable.h"
#include "Code/Game/hud/XHudFontRef.h"
#include "Code/Game/items/XTrackRecords.h"
#include "Code/Game/items/XTriggerTable.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr HashCode kLevelVariable = 0x58000006;
// Keyed-table codes looked up in every entity (text ids of the game's own range).
constexpr HashCode kProbeCodes[] = {0x45000001, 0x45000002, 0x49000070, 0x00000001};

// What the data file gave: the inventory tables' definitions.
struct Definitions {
    GrowableArray<XPickupDefinition> m_Pickups{0, 16};
    GrowableArray<XUpgradeDefinition> m_Upgrades{0, 16};
    GrowableArray<XMissionDefinition> m_Missions{0, 16};
};

// Every reading of one data entity of the registered file.
void ReadEntity(HashCode file, HashCode entity, Definitions& defs)
{
    LoadRecordTable(defs.m_Missions, file, entity, 0);
    LoadRecordTable(defs.m_Pickups, file, entity, 0);
    LoadRecordTable(defs.m_Upgrades, file, entity, 0);
    XExplosionKindTable kinds{0, 4};
    XExplosionDropTable drops{0, 4};
    LoadRecordTable(kinds, file, entity, 0);
    LoadRecordTable(drops, file, entity, 1);
    XRandomSoundSequence* sequence = new XRandomSoundSequence;
    sequence->LoadFromData(file, entity, 1);
    delete sequence;

    XGeoFileHandle handle;
    if (!handle.Open(file, entity, false)) return;
    (void)handle.GetEntityRecord();
    for (int32_t item = -1; item < 4; ++item) {
        int32_t count = 0;
        (void)handle.GetItem(item, count);
        uint32_t sum = 0;
        handle.ForEachPair(item, [&](uint32_t a, uint32_t b) {
            sum += a ^ b;
            return true;
        });
        // The item as a ball track's spawn, lane and pattern tables, read as the track does.
        int32_t n = 0;
        if (const uint8_t* spawns = handle.GetItemRecords(item, XTrackSpawnRecord::kSize, n))
            for (int32_t i = 0; i < n; ++i) sum += XTrackSpawnRecord::Read(spawns, i).count;
        if (const uint8_t* lanes = handle.GetItemRecords(item, XTrackLaneRecord::kSize, n))
            for (int32_t i = 0; i < n; ++i) sum += XTrackLaneRecord::Read(lanes, i).pathId;
        if (const uint8_t* rows = handle.GetItemRecords(item, XTrackPatternRow::kSize, n))
            for (int32_t i = 0; i < n; ++i) sum += XTrackPatternRow::HasBall(rows, i, i & 7) ? 1u : 0u;
    }
    KWWideString text;
    for (HashCode code : kProbeCodes) {
        (void)handle.GetItemRecord(code);
        (void)handle.GetItemData(code);
        handle.AppendText(code, text);
    }
    handle.Release();
}

// Each font of the file as the HUD binds it, and a few glyphs of each. The kept checks
// are forgotten first: another input's file may have stood at the same address.
void ReadFonts(const KWGeoFileHeader* header, HashCode own)
{
    const KWHashCodeTable& table = header->m_Tables[KW_GEOTABLE_TYPE7];
    const int32_t n = table.m_Offset ? std::min<int32_t>(table.m_Count, kGameDataFuzzMaxEntities) : 0;
    const uint32_t stride = GetGeoTableInfo(KW_GEOTABLE_TYPE7).m_EntrySize;
    XHudFontRef::ForgetChecks();
    for (int32_t i = 0; i < n; ++i) {
        HashCode font;
        std::memcpy(&font, table.Entries() + size_t(i) * stride, 4);
        XHudFontRef ref;
        if (!ref.Bind(font, own)) continue;
        XHudGlyph glyph;
        for (char16_t code : {u'A', u' ', char16_t(0xFF40), char16_t(0x1234)}) (void)ref.FindGlyph(code, glyph);
    }
    XHudFontRef::ForgetChecks();
}

// The linked image as the game's data files, one after another.
void ReadDataFile(KWGeoFileHeader* header, void* context)
{
    Definitions& defs = *static_cast<Definitions*>(context);
    auto* file = new KWGeoFile;
    file->m_pImage = header;
    header->m_Owner = Platform::ToAddr32(file);
    const HashCode own = header->m_Code;
    // As itself (its data entities), then as the pattern and the random-pick source.
    const HashCode roles[] = {own, XPatternTable::kSourceFile, XRandomPickTable::kSourceFile};
    for (int role = 0; role < 3; ++role) {
        header->m_Code = roles[role];
        RegisterGeoFile(file);
        if (role == 0) {
            const KWHashCodeTable& table = header->m_Tables[KW_GEOTABLE_TYPE20];
            const int32_t n = table.m_Offset ? std::min<int32_t>(table.m_Count, kGameDataFuzzMaxEntities) : 0;
            const uint32_t stride = GetGeoTableInfo(KW_GEOTABLE_TYPE20).m_EntrySize;
            for (int32_t i = 0; i < n; ++i) {
                HashCode entity;
                std::memcpy(&entity, table.Entries() + size_t(i) * stride, 4);
                ReadEntity(own, entity, defs);
            }
            ReadFonts(header, own);
        } else if (role == 1) {
            XPatternTable patterns;
            patterns.Load();
            for (int32_t i = 0; i < patterns.m_Patterns.GetCount(); ++i) {
                const auto* p = static_cast<const XPattern*>(patterns.m_Patterns.Get(i));
                (void)GetByteAt(patterns.Find(p->m_Key), p->m_Bytes.GetCount() - 1);
            }
        } else {
            XRandomPickTable picks;
            picks.Load();
            for (int32_t i = 0; i < picks.m_Lists.GetCount(); ++i) (void)picks.Pick(picks.m_Lists.Get(i)->m_Key);
        }
        UnregisterGeoFile(file);
    }
    header->m_Code = own;
    header->m_Owner = 0;
    file->m_pImage = nullptr;
    delete file;
}

// What the game does with a continue point that parsed.
void UseContinuePoint(const XContinuePointManager& stored, const Definitions& defs)
{
    XInventoryItemTable pickups;
    XUpgradeTable upgrades;
    XMissionTable missions;
    pickups.SetDefinitions(&defs.m_Pickups);
    upgrades.SetDefinitions(&defs.m_Upgrades);
    missions.SetDefinitions(&defs.m_Missions);
    stored.RestoreInventoryTable(pickups, 0);
    stored.RestoreInventoryTable(upgrades, 1);
    stored.RestoreInventoryTable(missions, 2);
    for (int32_t i = 0; i < pickups.GetRecordCount(); ++i) {
        const HashCode id = pickups.GetRecord(i).m_Id;
        (void)pickups.GetCount(id);
        (void)pickups.GetMaxCount(id);
        (void)pickups.CountPieces(id);
        (void)missions.GetMissionForItem(id);
    }
    for (int32_t i = 0; i < upgrades.GetRecordCount(); ++i) (void)upgrades.GetCount(upgrades.GetRecord(i).m_Id);
    GrowableArray<HashCode> active{0, 8};
    missions.ListActiveMissions(active);
    for (HashCode m : active) (void)missions.GetCounterItem(m);

    const HashCode level = stored.GetVariable(kLevelVariable, 0xFFFFFFFFu);
    (void)GetLevelTableRow(GetLevelTableIndex(level));
    (void)FindLoadingScreenRow(level, level & 0xFF);
    (void)GetLevelLogicRate(level);

    // Merged, written and read back: what the game writes it must read.
    XContinuePointManager merged;
    merged.CopyFrom(stored);
    merged.MergeFrom(stored);
    XBinaryBuffer stream;
    merged.WriteContinuePoint(stream);
    stream.AppendValue(uint8_t(0xFB));  // the reader wants a byte after the end marker
    XContinuePointManager again;
    int64_t end = 0;
    if (!again.ReadContinuePoint(stream.GetData(), uint32_t(stream.GetSize()), end))
        KWFatal("FuzzGameDataRecords - a written continue point does not read back: %s", XBinaryBuffer::LastDiagnostic());
}

}  // namespace

bool FuzzGameDataRecords(const uint8_t* data, size_t size)
{
    if (!data && size) return false;
    // Random picks draw from the shared generator: each input starts it from the same
    // state, so that an input reads the same alone as after others (a saved crash repeats).
    const uint32_t random = KWParticleRandom::GetState();
    KWParticleRandom::SetState(1);
    Definitions defs;
    bool accepted = FuzzLinkGeoImage(data, size, &ReadDataFile, &defs);
    // A map's trigger table, from the input's first byte.
    if (XTriggerTable::Check(data, size)) accepted = true;

    XContinuePointManager stored;
    int64_t end = 0;
    const uint32_t length = uint32_t(std::min<size_t>(size, XMemcardTovrelSave::kAreaSize));
    if (stored.ReadContinuePoint(data, length, end)) {
        accepted = true;
        UseContinuePoint(stored, defs);
    }

    // The save image: the input over the tag and the area (the rest as a fresh image).
    auto* save = new XMemcardTovrelSave;
    if (size) std::memcpy(&save->m_Image, data, std::min<size_t>(size, XMemcardTovrelSave::kSize));
    if (save->IsValid(0)) {
        KWWideString text;
        save->GetDescription(text, XMemcardGameSave::kStatusValid);
        save->GetShortDescription(text, XMemcardGameSave::kStatusValid);
        XContinuePointManager read;
        if (save->ReadInto(read)) {
            accepted = true;
            UseContinuePoint(read, defs);
        }
    }
    delete save;
    KWParticleRandom::SetState(random);
    return accepted;
}
