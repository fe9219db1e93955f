#pragma once
// The level's explosion tables for game-side tests: rows with the kind's fields named,
// a registered model file for the explosions and their drops, and what the world holds
// of them afterwards. The scope empties both tables when it goes; the items that use its
// file must be gone first.
#include "Code/Game/app/XExplosionTables.h"
#include "tests/support/engine/RegisteredGeoFile.h"

#include <initializer_list>
#include <memory>
#include <vector>

class XExplosionFragment;
class XItemHandler_Explosion;

namespace TestSupport {

class ExplosionKinds {
public:
    static constexpr HashCode kFile = 0x01000039;
    static constexpr int32_t kModel = 0x020009E0, kDropModel = 0x020009E1;
    // A scripted drop model: 60 frames at 30 a second with labels at frames 0 and 40; and
    // the script of the burst a collected drop without a script leaves behind.
    static constexpr int32_t kScriptedDropModel = 0x04000E01, kCollectBurst = 0x040002F9;
    static constexpr int16_t kScriptedDropCollectFrame = 40;
    // The three scrap pickup models a level of kind 0 chooses from.
    static constexpr int32_t kScrapModels[3] = {0x020001C8, 0x020001C9, 0x020001CA};
    // A particle definition of the file, for drops that carry an effect.
    static constexpr HashCode kDropEffect = 0x11000E01;

    // The model file, and a harmless kind row without drops for each kind.
    explicit ExplosionKinds(std::initializer_list<HashCode> harmless = {});
    ~ExplosionKinds();
    ExplosionKinds(const ExplosionKinds&) = delete;
    ExplosionKinds& operator=(const ExplosionKinds&) = delete;

    // A kind of the model file: no drops (-1), no damage marker, no shake.
    static XExplosionKindRow Kind(HashCode kind);
    // A drop of the drop model with the flags.
    static XExplosionDropRow Drop(HashCode drop, uint32_t flags, HashCode pickup = 0xFFFFFFFFu, int16_t value = 0);

    std::unique_ptr<RegisteredGeoFile> file;
};

// The explosions in the world (main list order), and their kinds.
std::vector<XItemHandler_Explosion*> ExplosionsInWorld();
std::vector<HashCode> ExplosionKindsInWorld();
// The kinds of the explosions in the world, which are then killed: what was made since
// the last call.
std::vector<HashCode> TakeExplosionKinds();
// The live fragments in the world.
std::vector<XExplosionFragment*> FragmentsInWorld();

}  // namespace TestSupport
