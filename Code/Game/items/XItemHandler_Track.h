#pragma once
// XItemHandler_Track: the handler of a ball track, the traffic system of the ball
// levels: lanes laid along level paths and a pool of track balls (XItemHandler_TBall)
// that roll along them as traffic, race opponents or joy-riders. The ball-track trigger
// makes its invisible item on its first on message and builds it. The track reads its
// lanes, ball counts and traffic pattern from data entries of a geometry file, makes
// all its balls in its first update, spreads them over the lanes and, in pattern mode,
// keeps feeding balls into the lanes in a repeating pattern.
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class KWGeoFile;
class KWTrigger;
class XItem;
class XItemHandler_TBall;
class XTrackLane;

struct XTrackBallRecord {
    XItemHandler_TBall* handler;
    XItem* item;
    uint32_t kind;
};

struct XTrackPatternState {
    int32_t lastPoint = 0;
    int32_t row = 0;
    float timer = 0.0f;
    float t = 0.0f;
    int32_t round = 0;
    uint8_t started = 0;
};

class XItemHandler_Track : public XItemHandler {
public:
    // Data entities of the track's file: spawn and lane records; pattern rows.
    static constexpr HashCode kSpawnEntity = 0x1400000B, kPatternEntity = 0x1400000E;
    // Lanes that take part in a pattern.
    static constexpr int32_t kPatternLanes = 8;
    // Ball kinds of the spawn records.
    enum : uint32_t { BALL_TRAFFIC = 0, BALL_JOY_RIDE = 1, BALL_RACE = 2, BALL_TRAFFIC_PATTERN = 3 };
    // The item kind word of every ball.
    static constexpr int32_t kBallItemKind = 91;

    XItemHandler_Track() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Releases the data, frees the lanes and kills every ball.
    ~XItemHandler_Track() override;
    static void* Create();
    static const KWClassRecord s_Class;

    // The spawn step (first update), then the pattern feed.
    bool UpdateActive() override;

    // Called once by the ball-track trigger right after it made the track's item.
    bool Build(KWTrigger* owner, HashCode dataFile, bool patternMode, int32_t itemB, int32_t itemC,
               int32_t roundLimit, float interval);
    // A ball of the kind from the entity (0x02000000 read as 0) of the file, placed at
    // the owner trigger, in the item environment; null for an unknown kind or a ball
    // that could not be made or set up.
    XItem* CreateBall(KWGeoFile* file, HashCode entity, uint32_t kind);
    // A ball that is not running, searched from a random start; -1 when none.
    int32_t FindIdleBall();
    // Spreads idle balls over lane n with the record's random spacing.
    void DistributeOnLane(int32_t n);
    // Feeds lane n (0-7) with the pattern rows.
    void RunPattern(int32_t n);

    KWTrigger* m_pOwnerTrigger = nullptr;
    uint8_t m_LaneCount = 0;
    uint16_t m_BallCount = 0;
    HashCode m_DataFile = 0;
    KWGeoFile* m_pDataFile = nullptr;
    GrowableArray<XTrackLane*> m_Lanes{0, 4};
    GrowableArray<XTrackBallRecord> m_Balls{0, 4};
    GrowableArray<int32_t> m_CreatedCounts{0, 4};
    uint8_t m_Distributed = 0;
    uint8_t m_PatternMode = 0;
    uint8_t m_Paused = 0;
    int32_t m_RoundLimit = 0;
    float m_PatternInterval = 0.0f;
    XGeoFileHandle m_SpawnHandle;
    XGeoFileHandle m_PatternHandle;
    const uint8_t* m_pLaneRecords = nullptr;
    int32_t m_LaneRecordCount = 0;
    const uint8_t* m_pSpawnRecords = nullptr;
    int32_t m_SpawnRecordCount = 0;
    const uint8_t* m_pPatternRows = nullptr;
    int32_t m_PatternRowCount = 0;
    XTrackPatternState m_PatternStates[kPatternLanes];
    // The data items: spawn records at b, lane records at b + 1, pattern rows at c.
    int32_t m_ItemB = 0, m_ItemC = 0;

private:
    void LoadData(int32_t itemB, int32_t itemC);
    // The record pointers from the handles (again after the file's image moved).
    void TakeRecords();
    void RefreshRecords();
    void ReleaseData();
    int32_t m_Generation = -1;
};
