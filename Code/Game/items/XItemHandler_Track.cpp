/*
 * Owns the lanes and drives the supply of balls on them. Build reads the tables through LoadData
 * and makes the lanes; the first UpdateActive that finds lane records creates the balls and hands
 * them out, either scattered by DistributeOnLane or row by row through RunPattern. Both draw on
 * the one pool in m_Balls: FindIdleBall picks a parked ball and StartOnLane marks it running, so
 * it can't be picked twice. The record pointers lead into the data file, so RefreshRecords must
 * come before the frame's first read of them.
 */
#include "Code/Game/items/XItemHandler_Track.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemCollision.h"
#include "Code/Game/items/XItemHandler_TBall.h"
#include "Code/Game/items/XItemHandler_TBall_JoyRide.h"
#include "Code/Game/items/XItemHandler_TBall_Race.h"
#include "Code/Game/items/XItemHandler_TBall_Traffic.h"
#include "Code/Game/items/XItemHandler_TBall_TrafficPattern.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTrackLane.h"
#include "Code/Game/items/XTrackRecords.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"

#include <cmath>
#include <new>

namespace {
// Lane records name a path only above the bare path type.
constexpr HashCode kNoPath = 0x0B000000;
constexpr HashCode kEntityZero = 0x02000000;
}  // namespace

const KWClassRecord XItemHandler_Track::s_Class = {&XItemHandler::s_Class, "XItemHandler_Track",
                                                   int32_t(sizeof(XItemHandler_Track)), &XItemHandler_Track::Create,
                                                   nullptr};

void* XItemHandler_Track::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Track));
    return mem ? new (mem) XItemHandler_Track() : nullptr;
}

XItemHandler_Track::~XItemHandler_Track()
{
    ReleaseData();
    for (XTrackLane* lane : m_Lanes) delete lane;
    m_Lanes.SetCount(0);
    // The world may have removed a ball already (a level's items go in any order). A
    // killed ball can still be updated once before the world removes it: it lets go of
    // the freed lane first.
    for (const XTrackBallRecord& ball : m_Balls) {
        // The item is validated before it or its handler is touched, as the stored pointers may
        // outlive the ball.
        if (!ball.item || !g_GameItemEnv.ValidateItem(ball.item)) continue;
        if (ball.handler) {
            ball.handler->Park();
            ball.handler->m_pLane = nullptr;
            ball.handler->m_pPath = nullptr;
        }
        ball.item->Kill();
    }
    ReleaseData();
}

void XItemHandler_Track::ReleaseData()
{
    m_SpawnHandle.Release();
    m_PatternHandle.Release();
}

bool XItemHandler_Track::Build(KWTrigger* owner, HashCode dataFile, bool patternMode, int32_t itemB, int32_t itemC,
                               int32_t roundLimit, float interval)
{
    m_PatternMode = patternMode ? 1 : 0;
    m_DataFile = dataFile;
    // Comes before the lane loop, which needs the record count and pointers set here.
    LoadData(itemB, itemC);
    m_pOwnerTrigger = owner;
    for (int32_t i = 0; i < m_LaneRecordCount; ++i) {
        const XTrackLaneRecord r = XTrackLaneRecord::Read(m_pLaneRecords, i);
        if (r.pathId <= kNoPath) continue;
        auto* lane = new XTrackLane(r.pathId);
        if (!lane) continue;
        const int32_t n = m_Lanes.Add(lane);
        // Lanes past kPatternLanes have no state slot; clearing started makes RunPattern set the
        // rest up on its first run.
        if (n >= 0 && n < kPatternLanes) m_PatternStates[n].started = 0;
    }
    m_RoundLimit = roundLimit;
    m_PatternInterval = interval;
    m_LaneCount = uint8_t(m_Lanes.GetCount());
    m_Distributed = 0;
    m_Paused = 0;
    return true;
}

void XItemHandler_Track::LoadData(int32_t itemB, int32_t itemC)
{
    m_LaneRecordCount = m_SpawnRecordCount = m_PatternRowCount = 0;
    m_pLaneRecords = m_pSpawnRecords = m_pPatternRows = nullptr;
    m_ItemB = itemB;
    m_ItemC = itemC;
    HashCode code = m_DataFile;
    KWGeoFile* file = GetOrLoadGeoFile(code, "XItemHandler_Track");
    // When the named file gives no image, both handles below are opened on the level's file
    // through the changed code.
    if (!GetLoadedGeoImage(file)) {
        // The current level's own file holds the data instead.
        m_DataFile = 0;
        const XGameApp* app = XGameApp::Get();
        code = app ? HashCode(app->m_CurrentLevel) : 0;
        file = GetGeoFile(code);
    }
    m_pDataFile = file;
    m_SpawnHandle.Open(code, kSpawnEntity, true);
    if (m_PatternMode) m_PatternHandle.Open(code, kPatternEntity, true);
    TakeRecords();
    m_BallCount = 0;
    // One counter per spawn record, at zero, tells UpdateActive how many balls of that record it
    // has tried to create.
    m_CreatedCounts.SetCount(m_SpawnRecordCount);
    for (int32_t& c : m_CreatedCounts) c = 0;
}

void XItemHandler_Track::TakeRecords()
{
    bool shortTable = false;
    const auto take = [&shortTable](const XGeoFileHandle& handle, int32_t index, uint32_t size, const uint8_t*& out,
                                     int32_t& count) {
        // Reset first, so a table that is absent or cut short reads as empty and its loops do not
        // run.
        out = nullptr;
        count = 0;
        if (!handle.IsBound()) return;
        int32_t n = 0;
        const uint8_t* records = handle.GetItemRecords(index, size, n);
        if (records) {
            out = records;
            count = n;
        } else if (handle.GetItem(index, n)) {
            shortTable = true;  // present, but its records pass its part
        }
    };
    take(m_SpawnHandle, m_ItemB, XTrackSpawnRecord::kSize, m_pSpawnRecords, m_SpawnRecordCount);
    // The lane table is the item straight after the spawn table: with itemB 4, spawns are item 4
    // and lanes item 5.
    take(m_SpawnHandle, m_ItemB + 1, XTrackLaneRecord::kSize, m_pLaneRecords, m_LaneRecordCount);
    if (m_PatternMode) take(m_PatternHandle, m_ItemC, XTrackPatternRow::kSize, m_pPatternRows, m_PatternRowCount);
    m_Generation = m_pDataFile ? m_pDataFile->GetGeneration() : -1;
    if (shortTable) KWLogWarning("XItemHandler_Track: a ball-track table of file %08X is cut short\n", m_SpawnHandle.m_File);
}

void XItemHandler_Track::RefreshRecords()
{
    // A new generation means the file's contents may have moved, so the pointers are fetched
    // again.
    if (m_pDataFile && m_pDataFile->GetGeneration() != m_Generation) TakeRecords();
}

XItem* XItemHandler_Track::CreateBall(KWGeoFile* file, HashCode entity, uint32_t kind)
{
    const KWClassRecord* record = kind == BALL_TRAFFIC             ? &XItemHandler_TBall_Traffic::s_Class
                                  : kind == BALL_JOY_RIDE          ? &XItemHandler_TBall_JoyRide::s_Class
                                  : kind == BALL_RACE              ? &XItemHandler_TBall_Race::s_Class
                                  : kind == BALL_TRAFFIC_PATTERN   ? &XItemHandler_TBall_TrafficPattern::s_Class
                                                                   : nullptr;
    // The kind comes from the file's spawn record; an unknown one gives no ball.
    if (!record) return nullptr;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(entity == kEntityZero ? 0 : entity), record);
    if (!item) return nullptr;
    // A ball whose set-up failed has no model animator: it is not kept.
    if (!item->m_pHandler || !item->GetFirstAnimator()) {
        delete item;
        return nullptr;
    }
    if (m_pOwnerTrigger) item->m_Position = m_pOwnerTrigger->m_Position;
    item->m_WorldValid = 0;
    static_cast<XItemHandler_TBall*>(item->m_pHandler)->m_pOwnerTrigger = m_pOwnerTrigger;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 4, 0);
    SetItemListMask(item, 0x4000);
    item->m_HandlerWords[1] = kBallItemKind;
    return item;
}

int32_t XItemHandler_Track::FindIdleBall()
{
    const int32_t n = m_Balls.GetCount();
    if (n == 0) return -1;
    // With one ball the modulus would be 0, hence the separate case. The scan wraps round the
    // whole pool: with 5 balls and a start of 3 it looks at 3, 4, 0, 1, 2.
    const int32_t start = n == 1 ? 0 : int32_t(g_Random.Next() % uint32_t(n - 1));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = (start + i) % n;
        const XTrackBallRecord& b = m_Balls[k];
        if (b.item && b.handler && !b.handler->IsRunning()) return k;
    }
    return -1;
}

void XItemHandler_Track::DistributeOnLane(int32_t n)
{
    if (n < 0 || n >= m_Lanes.GetCount() || n >= m_LaneRecordCount) return;
    XTrackLane* lane = m_Lanes[n];
    if (!lane->IsUsable()) return;
    const XTrackLaneRecord r = XTrackLaneRecord::Read(m_pLaneRecords, n);
    const bool looped = lane->m_pPath && lane->m_pPath->IsLooped();
    const int32_t lastLane = m_Lanes.GetCount() - 1;
    float t = 0.0f, previous = 0.0f;
    // Ends when no ball is idle, when an open lane is full or when the parameter no longer grows.
    // Lanes are filled in order, so early lanes can use up the pool.
    for (;;) {
        const int32_t k = FindIdleBall();
        if (k < 0) return;
        const XTrackBallRecord& b = m_Balls[k];
        float next = 0.0f, offset = 0.0f;
        if (b.kind == BALL_RACE || b.kind == BALL_JOY_RIDE) {
            // Riders start together at the lane point nearest the track trigger.
            const KWVector at = m_pOwnerTrigger ? m_pOwnerTrigger->m_Position : KWVector{0, 0, 0, 0};
            next = lane->m_pPath ? float(lane->m_pPath->FindNearestPointIndex(at)) : 0.0f;
            // Stepping back to the previous value lets riders share a point: with the nearest
            // point 12, the first goes from 0 to 12, and the second starts again from 0, so 12 > 0
            // passes the growth test below.
            t = previous;
        } else {
            // With spacing 10 to 20, a draw of 0.5 gives a gap of 15.
            const float gap = r.minSpacing + g_Random.NextFloat() * (r.maxSpacing - r.minSpacing);
            next = lane->AdvanceByDistance(t, gap);
            offset = g_Random.NextFloat() * 0.6f - 0.3f;
            // The outer lanes keep their balls on the road's inner side.
            if (n == 0 && offset < 0.0f) offset = 0.0f;
            if (n == lastLane && offset > 0.0f) offset = 0.0f;
        }
        // Tested before the ball is touched, so it stays idle for another lane.
        if (!looped && next > lane->m_PointCountF - 1.0f) return;
        XItemHandler_TBall* ball = b.handler;
        ball->m_Speed = r.speed;
        ball->m_LaneParameter = next;
        ball->m_SegmentIndex = int16_t(int32_t(next));
        ball->m_pLane = lane;
        ball->StartOnLane();
        // Set after StartOnLane, which clears the offset. Offsets of 0.1 or less to either side
        // count as none.
        if (std::fabs(offset) > 0.1f) ball->m_LateralOffset = offset;
        if (!(next > t)) return;  // the lane has wrapped around
        previous = t;
        t = next;
    }
}

void XItemHandler_Track::RunPattern(int32_t n)
{
    if (m_Paused) return;
    // Only lanes 0-7 have pattern states; without rows there is nothing to read, and
    // with a negative interval the feed timer would always exceed it.
    if (n < 0 || n >= kPatternLanes || n >= m_Lanes.GetCount() || m_LaneRecordCount < 1) return;
    if (m_PatternRowCount <= 0 || !m_pPatternRows || m_PatternInterval < 0.0f) return;
    XTrackLane* lane = m_Lanes[n];
    XTrackLane* first = m_Lanes[0];
    if (!lane->IsUsable() || !first->IsUsable()) return;
    const XTrackLaneRecord r0 = XTrackLaneRecord::Read(m_pLaneRecords, 0);
    XTrackPatternState& p = m_PatternStates[n];
    // The first run starts near the lane's end with the last row and works back to the start, so
    // the lane is filled at once.
    if (!p.started) {
        p.started = 1;
        p.lastPoint = lane->m_PointCount - 1;
        p.row = m_PatternRowCount - 1;
        p.timer = 0.0f;
        p.round = 0;
        p.t = float(lane->m_PointCount - 2);
    }
    // Checked only on entry, so a fill under way runs to its end even if it passes the limit.
    if (p.round >= m_RoundLimit) return;
    // The timer measures distance, not time: at speed 30 and factor 1 it grows by 0.5 a frame, so
    // an interval of 50 brings a new row about every 100 frames.
    p.timer += g_FrameRate.frameFactor * r0.speed * (1.0f / 60.0f);
    const float interval = m_PatternInterval;
    while (p.t > 0.0f || p.timer > interval) {
        if (p.timer > interval) {
            p.timer = 0.0f;
            p.t = 0.0f;
        }
        // The rows may have been read again with fewer entries since the last run.
        if (p.row >= m_PatternRowCount) p.row = m_PatternRowCount - 1;
        if (XTrackPatternRow::HasBall(m_pPatternRows, p.row, n)) {
            const int32_t k = FindIdleBall();
            // Without an idle ball the place stays empty, and the row is still used up.
            if (k >= 0) {
                XItemHandler_TBall* ball = m_Balls[k].handler;
                // Pattern balls take lane 0's speed and path whatever their lane, which keeps the
                // balls of a row abreast.
                ball->m_Speed = r0.speed;
                ball->m_pPath = first->m_pPath;
                ball->m_LaneParameter = p.t;
                ball->m_SegmentIndex = int16_t(int32_t(p.t));
                ball->m_pLane = lane;
                ball->StartOnLane();
            }
        }
        const float back = first->m_pPath->AdvanceByDistance(p.t, -interval);
        // A step that does not lower the parameter (a looped path wraps, or the
        // interval is 0) would never end the fill: it ends at the start.
        p.t = back < p.t ? back : 0.0f;
        // With 4 rows the order is 3, 2, 1, 0, then 3 again with round raised by one.
        if (--p.row < 0) {
            p.row = m_PatternRowCount - 1;
            ++p.round;
        }
    }
}

bool XItemHandler_Track::UpdateActive()
{
    RefreshRecords();
    if (!m_Distributed && m_LaneRecordCount > 0) {
        // The counters were sized by LoadData, while the records may have been read again since,
        // so both counts bound the loop.
        for (int32_t s = 0; s < m_SpawnRecordCount && s < m_CreatedCounts.GetCount(); ++s) {
            const XTrackSpawnRecord r = XTrackSpawnRecord::Read(m_pSpawnRecords, s);
            while (m_CreatedCounts[s] < int32_t(r.count)) {
                ++m_CreatedCounts[s];
                XItem* item = CreateBall(m_pDataFile, r.entity, r.kind);
                if (!item) continue;  // skipped, but counted: the step ends
                auto* handler = static_cast<XItemHandler_TBall*>(item->m_pHandler);
                XItemCollision::GatherItemShapes(handler, item);
                m_Balls.Add(XTrackBallRecord{handler, item, r.kind});
                ++m_BallCount;
            }
        }
        // Set even when some balls failed, so creation is not tried again.
        m_Distributed = 1;
        for (int32_t n = 0; n < m_Lanes.GetCount(); ++n) {
            if (m_PatternMode)
                RunPattern(n);
            else
                DistributeOnLane(n);
        }
    }
    if (m_PatternMode)
        for (int32_t n = 0; n < m_Lanes.GetCount(); ++n) RunPattern(n);
    return true;
}
