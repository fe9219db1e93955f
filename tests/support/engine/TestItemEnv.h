#pragma once
// A concrete item environment for tests and benchmarks (the game layer supplies the
// real one), and a loaded geometry file whose map table holds n maps: map k is a small
// object at the entry coded 0x05000000 + k (index form 0x85000000 | k).
#include <functional>
#include <memory>
#include <vector>

#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/engine/GeoImageFixture.h"

namespace TestSupport {

class TestItemEnv : public KWItemEnv {
public:
    TestItemEnv() : KWItemEnv(0, 0) {}
    void LoadGlobalData() override {}
};

// While it lives, no item environment is current (the game's static world is set aside).
class NoItemEnvScope {
public:
    NoItemEnvScope() : m_Saved(KWItemEnv::ReplaceInstance(nullptr)) {}
    ~NoItemEnvScope() { KWItemEnv::ReplaceInstance(m_Saved); }
    NoItemEnvScope(const NoItemEnvScope&) = delete;
    NoItemEnvScope& operator=(const NoItemEnvScope&) = delete;

private:
    KWItemEnv* m_Saved;
};

class MapFileFixture {
public:
    // n maps, each a row of two zones (MapSpec::Row(2)).
    explicit MapFileFixture(int maps, const char* name = "LEVEL1");
    // One map for each map spec; `extra` adds further objects (entities, parts) before the maps.
    MapFileFixture(const std::vector<MapSpec>& maps, const char* name = "LEVEL1",
                   const std::function<void(GeoFileBuilder&)>& extra = {});
    ~MapFileFixture();
    MapFileFixture(const MapFileFixture&) = delete;
    MapFileFixture& operator=(const MapFileFixture&) = delete;

    KWGeoFile* File() { return m_pFile; }
    GeoImageFixture& Image() { return *m_Image; }
    // The link result (a malformed map leaves the file unlinked).
    bool Linked() const { return m_Linked; }
    // The map object of entry k.
    KWGeoMap* Map(int k);
    static HashCode Code(int k) { return 0x05000000u + HashCode(k); }

private:
    std::unique_ptr<GeoImageFixture> m_Image;
    KWGeoFile* m_pFile = nullptr;
    bool m_Linked = false;

    void Make(const std::vector<MapSpec>& maps, const char* name, const std::function<void(GeoFileBuilder&)>& extra);
};

}  // namespace TestSupport
