#pragma once
// The data set's shop file (its data entity and the kiosk's and keeper's scripts), linked
// in place and registered with both script sub-files loaded; the data items may be
// replaced.
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/RegisteredGeoFile.h"

#include <memory>

namespace TestSupport {

inline std::unique_ptr<RegisteredGeoFile> MakeShopFile(
    const GameDataSet::ShopDataItem& lists = GameDataSet::ShopListItem(),
    const GameDataSet::ShopDataItem& definitions = GameDataSet::ShopDefinitionItem())
{
    GeoFileBuilder b(GameDataSet::kShopFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    GameDataSet::AddShopData(b, lists, definitions);
    GameDataSet::AddShopScripts(b);
    auto file = std::make_unique<RegisteredGeoFile>(b);
    if (file->linked) {
        // The two script sub-files are parts 1 and 2.
        for (int part : {1, 2}) file->image.SetPart(part, KWGeoSubFile::Loaded);
        file->linked = file->image.Header()->RelocateTables(KW_GEOFLAG_ALL);
    }
    return file;
}

}  // namespace TestSupport
