/*
 * Stands up a small game world for AI tests and puts the shared timer, frame rate and random state
 * back afterwards. The constructor builds and registers a map with a placed mesh, adds it to the
 * item environment, builds any paths, loads the character file and updates the mesh list. A failed
 * step returns early and leaves Ready false. Characters added later are kept in m_Items and are
 * deleted before the destructor lets go of the files and maps.
 */
#include "tests/support/engine/AIArena.h"

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWMapState.h"
#include "tests/support/GameDataSet.h"

namespace TestSupport {

// The manager's per-level state, which an earlier test's level (a whole-program run
// with the player on a mesh) may have left set.
void AIArena::ResetAIManager()
{
    g_AIManager.ClearAvoidRadiusTriggers();
    g_AIManager.m_pAttacker = g_AIManager.m_pLastHit = nullptr;
    g_AIManager.m_PlayerNavMesh = 0;
    g_AIManager.m_PlayerTriangle = g_AIManager.m_PlayerRegion = -1;
    g_AIManager.m_ThinkIndex = 0;
}

AIArena::AIArena(uint32_t n, bool twoRegions, const KWVector& offset, const std::vector<MapSpec::Path>& paths)
    : m_Offset(offset)
{
    ResetAIManager();
    // The frame rate and g_Random were already copied by their member initialisers, which run
    // before this body, so the values set below do not overwrite what the destructor restores.
    m_SavedParticleState = KWParticleRandom::GetState();
    m_SavedFrame = g_Timer.m_FrameCount;
    g_FrameRate.frameFactor = 1.0f;
    g_Random.Seed(kRandomSeed);
    KWParticleRandom::SetState(kRandomSeed);
    MapSpec s = MapSpec::Row(2);
    s.placements.resize(2);
    s.placements[1].code = kMeshPlacer;
    s.placements[1].position[0] = offset.x;
    s.placements[1].position[1] = offset.y;
    s.placements[1].position[2] = offset.z;
    s.placements[1].entity = kMeshEntity;
    s.paths = paths;
    m_File.reset(new MapFileFixture({s}, "LEVEL1", [n, twoRegions](GeoFileBuilder& b) {
        NavMeshSpec grid = NavMeshSpec::Grid(n, n);
        // Triangles are numbered row by row: with two regions the rows below the middle
        // are key 1, the others key 2; one region is key 1.
        if (twoRegions) {
            // Each pair is a first triangle and a count: n = 8 gives 128 triangles, split into {0,
            // 64} and {64, 64}.
            grid.regions = {{0, n * n}, {n * n, n * n}};
            grid.regionKeys = {1, 2};
        } else {
            grid.regions = {{0, 2 * n * n}};
            grid.regionKeys = {1};
        }
        b.AddEntityEntry(0x02000001u, b.AddEntity(0));  // index 0 stands for none
        b.AddEntityEntry(kMeshEntity, b.AddNavMesh(0, grid));
    }));
    // Leaving here or at a later check is not reported, so a test must ask Ready() before it uses
    // the arena. The destructor copes with a half-built one by testing the file pointers and
    // m_HasPaths.
    if (!m_File->Linked()) return;
    RegisterGeoFile(m_File->File());
    m_App.m_CurrentLevel = int32_t(m_File->File()->GetImage()->m_Code);
    if (!g_GameItemEnv.AddMap(m_File->File(), MapFileFixture::Code(0), nullptr)) return;
    if (!paths.empty()) {
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        m_HasPaths = true;
    }
    m_Set.Mount({{GameDataSet::kCharacterFile, GameDataSet::PlayerFile(GameDataSet::kCharacterFile)}});
    m_pCharacterFile = LoadGeoFile(GameDataSet::kCharacterFile, false, 0);
    GeoFileSet::PumpAll();
    if (!m_pCharacterFile || !m_pCharacterFile->GetImage()) return;
    ++g_Timer.m_FrameCount;
    g_NavMeshList.Update();
    // Loading alone is not enough: the arena counts as ready only when the list holds a mesh under
    // the placer's code.
    m_Ready = g_NavMeshList.FindNavMesh(kMeshPlacer) != nullptr;
}

AIArena::~AIArena()
{
    // The characters go first, while the character file and the map they were made from are still
    // loaded. If the test has already removed them, the list is empty and this does nothing.
    RemoveCharacters();
    ResetAIManager();
    if (m_HasPaths) g_GameItemEnv.m_PathManager.Clear();
    g_NavMeshList.Resize(0);
    if (m_pCharacterFile) ReleaseGeoFileByHash(GameDataSet::kCharacterFile, true);
    if (m_File && m_File->Linked()) UnregisterGeoFile(m_File->File());
    g_GameItemEnv.ReleaseMaps();
    g_Timer.m_FrameCount = m_SavedFrame;
    KWParticleRandom::SetState(m_SavedParticleState);
    g_Random = m_SavedRandom;
    g_FrameRate = m_SavedRate;
}

XItemHandler_AI_Character* AIArena::AddCharacter(const KWVector& at, const KWClassRecord* handlerClass, uint8_t kind,
                                                  KWGeoFile* file)
{
    const KWClassRecord* record = handlerClass ? handlerClass : &XItemHandler_AI_Character::s_Class;
    // The handler is cast below without a check, so the class given must be
    // XItemHandler_AI_Character or derive from it.
    XItem* item =
        XGameItemEnv::CreateItem(file ? file : m_pCharacterFile, int32_t(GameDataSet::kCharacterEntity), record);
    if (!item) return nullptr;
    auto* handler = static_cast<XItemHandler_AI_Character*>(item->m_pHandler);
    item->m_Position = at;
    item->m_WorldValid = 0;
    item->m_Flags &= ~uint16_t(KWPlacementItem::FLAG_FRESH);  // placed: its ground position counts
    item->m_HandlerWords[1] = kind;
    auto* physics = static_cast<XItemPhysics*>(XItemPhysics_Character::s_Class.Create());
    item->SetPhysics(physics);
    physics->SetSphereShape(0.5f);
    // Both positions start at the same point, so the physics does not begin with a stretch of
    // movement from elsewhere.
    physics->m_PreviousPosition = at;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 5, 50);
    item->UpdateLocation(at);
    // Only the zone under the starting point is made resident here; a character that is to walk
    // into the map's other zone needs a SetResident call for that one too.
    SetResident(at, true);
    // The arena owns the item from here on, so a test must not delete it, nor use the returned
    // handler after RemoveCharacters.
    m_Items.push_back(item);
    return handler;
}

void AIArena::RemoveCharacters()
{
    for (auto it = m_Items.rbegin(); it != m_Items.rend(); ++it) {
        // Out of the world's lists before the delete, so that they are not left holding a dead
        // pointer.
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RemoveItem(*it);
        delete *it;
    }
    m_Items.clear();
}

XItemPhysics* AIArena::Physics(XItemHandler_AI_Character* character)
{
    XItem* item = character ? character->GetItem() : nullptr;
    return item ? static_cast<XItemPhysics*>(item->m_pPhysics) : nullptr;
}

void AIArena::SetResident(const KWVector& at, bool resident)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    // With no environment, or no zone state for the point, nothing changes and the caller is not
    // told.
    if (KWMapZoneState* z = env ? env->GetZoneState(env->GetZoneCode(at)) : nullptr) z->m_Resident = resident ? 1 : 0;
}

}  // namespace TestSupport
