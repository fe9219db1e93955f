#pragma once
// The generated data set's explosions, projectiles and gadget models (part of
// GameDataSet::Files):
// - the explosion tables (file kExplosionFile, entity kExplosionEntity; item 0 the kinds,
//   item 1 the drops): two harmless kinds (damage marker -1, no drops), kScrapBlast, which
//   throws kScrapBlastDrops (scrap pickups of kScrapBlastValue, flags 0x04 | 0x20, their
//   model from the pickup table, then a debris piece), and kEmptyBlast, which throws
//   nothing; the explosion and debris models are in the same file;
// - the projectile kinds (file kProjectileKindFile, entity kProjectileKindEntity, item 0):
//   one row, kShotKind, a plain shot of the gadget file's model 0x040001BC;
// - the gadget file: the scrap-gun shot models, the thrown missiles and the scrambler's
//   burst, the electricity explosion's model (0x040001E3), the shots' swoosh trail, the
//   player's effect models (step and landing dust, the invulnerability model), the
//   interaction icons (kInteractionIcons) and a plain entity, kGadgetEntity.
#include "tests/support/GameDataSet.h"

namespace TestSupport {

class GeoFileBuilder;

struct ItemEffectData {
    static constexpr HashCode kExplosionFile = 0x01000038, kExplosionEntity = 0x1400000A;
    static constexpr HashCode kHarmlessBlasts[2] = {0x52000001, 0x52000002};
    static constexpr HashCode kScrapBlast = 0x52000003, kEmptyBlast = 0x52000004;
    static constexpr HashCode kScrapDrop = 0x53000001, kDebrisDrop = 0x53000002;
    static constexpr HashCode kScrapBlastDrops[4] = {kScrapDrop, kScrapDrop, kScrapDrop, kDebrisDrop};
    static constexpr int16_t kScrapBlastValue = 1;
    static constexpr HashCode kBlastModel = 0x02000300, kDebrisModel = 0x02000301;
    static std::vector<uint8_t> ExplosionFile();

    static constexpr HashCode kProjectileKindFile = 0x010000AA, kProjectileKindEntity = 0x1400000F;
    static constexpr HashCode kShotKind = 0x55000001;
    static std::vector<uint8_t> ProjectileKindFile();

    static constexpr HashCode kGadgetFile = 0x0100005D;
    static constexpr HashCode kShotTrail = 0x19000006;
    static constexpr HashCode kGadgetModels[9] = {0x04000287, 0x04000288, 0x04000289, 0x040001BC, 0x0400028A,
                                                  0x04000247, 0x04000248, 0x04000249, 0x040001E3};
    // The electricity explosion's model: a still script of four seconds (the others run one).
    static constexpr HashCode kElectricityModel = 0x040001E3;
    static constexpr HashCode kPlayerEffectModels[3] = {0x04000246, 0x0400024A, 0x0400022E};
    static constexpr HashCode kGadgetEntity = 0x02000001;
    // The icon the player shows above its head while an interaction is offered, one for
    // each interaction kind (0 use a device, 2 talk, 9 ammunition point, ...): each a
    // small upright plate of kInteractionIconBody's look.
    static constexpr HashCode kInteractionIcons[12] = {0x02000011, 0x02000024, 0x02000025, 0x02000026,
                                                       0x0200009A, 0x0200009B, 0x0200009C, 0x0200009D,
                                                       0x020000DA, 0x020000AB, 0x02000180, 0x02000182};
    static constexpr GameDataSet::Body kInteractionIconBody = {kInteractionIcons[0], 0x06000334, {0xFF, 0xD8, 0x20},
                                                               {0.45f, 0.45f, 0.08f}, 0.0f};
    static void AddInteractionIcons(GeoFileBuilder& b);
    static std::vector<uint8_t> GadgetFile();
    // The gadget file's contents, into a builder of that file.
    static void AddGadgetContents(GeoFileBuilder& b);

    static std::vector<GameDataSet::File> Files();
    // A model of a keyframe script (hash type 0x04) that only runs for a second.
    static void AddStillScript(GeoFileBuilder& b, HashCode code);
};

}  // namespace TestSupport
