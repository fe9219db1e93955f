#pragma once
// The data set's in-level HUD file (its element scripts and textures), linked in place
// and registered, for HUD tests and benchmarks.
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/RegisteredGeoFile.h"

#include <memory>

namespace TestSupport {

inline std::unique_ptr<RegisteredGeoFile> MakeHudFile()
{
    GeoFileBuilder b(GameDataSet::kHudFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    GameDataSet::AddHudElements(b);
    return std::make_unique<RegisteredGeoFile>(b);
}

}  // namespace TestSupport
