#pragma once
// The AI's test world: the game world with one map (a row of two zones, x 0..20,
// z -5..5) whose second placement places an n x n grid navigation mesh (unit cells) at
// the mesh offset, with one region or two split down the middle (key 1 the rows of z
// below the middle, key 2 the others); a game application whose current level is the map's file; frame
// factor 1; the shared generator and g_Random seeded. Characters are AI character
// items of the data set's character file (GameDataSet::AddAICharacterModel: a skeletal
// animator with idle and walk) with the handler class given, set up, with character
// physics, in the world's lists and with the zone under them made resident. The AI manager's characters are the arena's own.
#include <memory>
#include <vector>

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/TestItemEnv.h"

class XItemPhysics;

namespace TestSupport {

class AIArenaApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    AIArenaApp() { Attach(*this); }
};

class AIArena {
public:
    static constexpr HashCode kMeshEntity = 0x02000005u;
    static constexpr HashCode kMeshPlacer = 0x0B000001u;
    static constexpr uint32_t kRandomSeed = 4321;

    // An n x n grid at the offset; the map carries the paths (the level's path manager
    // is built from them while the arena lasts).
    explicit AIArena(uint32_t n = 8, bool twoRegions = false, const KWVector& offset = {1, 0, -4, 0},
                     const std::vector<MapSpec::Path>& paths = {});
    ~AIArena();
    AIArena(const AIArena&) = delete;
    AIArena& operator=(const AIArena&) = delete;

    bool Ready() const { return m_Ready; }
    // A set-up character of the class (the AI character's own for null) at the position,
    // of the file (the arena's character file for null).
    XItemHandler_AI_Character* AddCharacter(const KWVector& at, const KWClassRecord* handlerClass = nullptr,
                                            uint8_t kind = 5, KWGeoFile* file = nullptr);
    // The world point of grid point (x, z).
    KWVector At(float x, float z) const { return {m_Offset.x + x, m_Offset.y, m_Offset.z + z, 0}; }
    // The character's item's physics.
    static XItemPhysics* Physics(XItemHandler_AI_Character* character);
    // Makes the zone under the point resident (or not).
    void SetResident(const KWVector& at, bool resident);
    // Takes the characters out of the world and deletes them, the newest first (a test
    // whose files their animators use does so before those files go).
    void RemoveCharacters();

    AnimCacheScope m_Cache;
    AIArenaApp m_App;
    KWVector m_Offset;
    std::unique_ptr<MapFileFixture> m_File;
    GeoFileSet m_Set;
    KWGeoFile* m_pCharacterFile = nullptr;
    std::vector<XItem*> m_Items;

private:
    static void ResetAIManager();
    bool m_Ready = false;
    bool m_HasPaths = false;
    KWFrameRate m_SavedRate = g_FrameRate;
    KWRandom m_SavedRandom = g_Random;
    uint32_t m_SavedParticleState = 0;
    int32_t m_SavedFrame = 0;
};

}  // namespace TestSupport
