// The game-side sound: the ambient manager's fade and delays, sequences stepping
// through their ids, the clock-seeded shuffle, and emitter records.
#include "Code/Game/app/XAudioManager.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/app/XRandomSoundSequence.h"
#include "Code/Game/app/XSoundEmitter.h"
#include "Kordwell/KWAudioBase/KWAudioCommand.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/sound/KWSoundBankFile.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Platform/PlatformClock.h"
#include "tests/support/SoundBankDataBuilder.h"
#include "tests/support/engine/RecordingSoundClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

uint32_t s_Status[KWSoundClient::kStatusWords];

// A sound client without a library: it keeps nothing it is handed.
class QuietClient : public KWSoundClient {
public:
    QuietClient()
    {
        std::memset(s_Status, 0, sizeof s_Status);
        m_pStatus = s_Status;
    }
    bool Init() override { return true; }
    bool LoadLibrary() override { return true; }
    bool SendBatch(bool) override { return true; }
};

class GameSound : public ::testing::Test {
protected:
    void SetUp() override { SetSoundClient(&client); }
    void TearDown() override { SetSoundClient(nullptr); }
    QuietClient client;
};

int VoicesOf(const XSoundEmitter& e, HashCode id)
{
    int n = 0;
    for (KWSoundVoice* v = e.m_Voices.FirstVoice(); v; v = KWSoundVoice::FromOwnerNode(v->m_OwnerNode.m_pNext))
        n += v->m_SoundId == id;
    return n;
}

}  // namespace

TEST_F(GameSound, QueuedSoundFadesTheManagersSoundsOut)
{
    const KWVector origin = {0, 0, 0, 0};
    XAudioManager m;
    ASSERT_TRUE(m.m_Emitter.AddSound(0x1a000001, origin, 100));
    ASSERT_EQ(VoicesOf(m.m_Emitter, 0x1a000001), 1);
    m.QueueSound(0x1a000002, 100.0f);
    std::vector<int32_t> volumes;
    for (int frame = 0; frame < 60 && m.m_Fading; ++frame) {
        m.Update();
        if (m.m_Emitter.GetRecordCount() > 0) volumes.push_back(int32_t(m.m_Emitter.GetRecord(0)->m_Volume));
        if (!volumes.empty() && volumes.back() == 0 && VoicesOf(m.m_Emitter, 0x1a000001) == 1) {
            // The frame after 0 stops the voices; the one after frees the records.
            m.Update();
            EXPECT_EQ(VoicesOf(m.m_Emitter, 0x1a000001), 0);
            m.Update();
            EXPECT_EQ(m.m_Emitter.GetRecordCount(), 0);
            EXPECT_EQ(m.m_Fading, 0);
            break;
        }
    }
    ASSERT_GE(volumes.size(), 5u);
    EXPECT_EQ(std::vector<int32_t>(volumes.begin(), volumes.begin() + 5), (std::vector<int32_t>{90, 81, 72, 64, 57}));
    EXPECT_EQ(volumes.back(), 0);
    EXPECT_EQ(m.m_PendingSound, 0x1a000002);  // still waiting for its delay
}

TEST_F(GameSound, SequencesTakeTurnsAfterTheirDelays)
{
    XAudioManager m;
    XRandomSoundSequence a;
    for (HashCode id : {0x1a000011u, 0x1a000012u}) a.m_Ids.Add(id);
    a.m_Interval = 2;
    EXPECT_EQ(m.AddSequence(&a), 0);
    EXPECT_EQ(a.m_pManager, &m);

    // A queued sound's delay: triggering is ignored.
    m.QueueSound(0x1a000099, 0.5f);
    m.TriggerSequence(&a, 0.0f);
    EXPECT_EQ(a.m_Triggered, 0);
    EXPECT_FLOAT_EQ(m.m_Delay, 0.5f);
    for (int i = 0; i < 31; ++i) m.Update();
    EXPECT_EQ(m.m_PendingSound, -1);  // played once the delay ran out
    EXPECT_EQ(VoicesOf(m.m_Emitter, 0x1a000099), 1);
    m.TriggerSequence(&a, 0.0f);
    EXPECT_EQ(a.m_Triggered, 0);  // busy: the emitter holds a record
    m.TriggerSequence(nullptr, 0.0f);

    // Once the emitter is quiet, the sequence plays its next id and counts its interval.
    m.m_Emitter.StopSound(0x1a000099);
    m.Update();
    EXPECT_FALSE(m.IsBusy());
    m.TriggerSequence(&a, 0.0f);
    EXPECT_EQ(a.m_Triggered, 1);
    m.Update();
    EXPECT_EQ(a.m_Triggered, 0);
    EXPECT_EQ(VoicesOf(m.m_Emitter, 0x1a000011), 1);
    EXPECT_EQ(a.m_NextIndex, 1);
    EXPECT_NEAR(a.m_Countdown, 2.0f - 1.0f / 60.0f, 1e-5f);

    // Its interval holds the next turn back: a trigger while it counts is ignored, one after
    // it ran out plays the next id.
    m.m_Emitter.StopSound(0x1a000011);
    m.Update();
    ASSERT_FALSE(m.IsBusy());
    m.TriggerSequence(&a, 0.0f);
    EXPECT_EQ(a.m_Triggered, 0);
    for (int i = 0; i < 120; ++i) m.Update();
    m.TriggerSequence(&a, 0.0f);
    EXPECT_EQ(a.m_Triggered, 1);
    m.Update();
    EXPECT_EQ(VoicesOf(m.m_Emitter, 0x1a000012), 1);

    // Clearing detaches the sequence and empties it.
    m.ClearSequences();
    EXPECT_EQ(a.m_pManager, nullptr);
    EXPECT_EQ(a.m_Ids.GetCount(), 0);
    EXPECT_EQ(m.m_Sequences.GetCount(), 0);
}

TEST(RandomSoundSequence, ShuffleIsAClockSeededPermutation)
{
    Platform::FakeClock clock(int64_t(g_TimerTicksPerMs * 1000.0 + 0.5));
    clock.Set(int64_t(g_Timer.m_StartTicks) + int64_t(3.7 * g_TimerTicksPerMs * 1000.0));
    Platform::SetClock(&clock);
    const uint32_t sharedState = g_Random.GetState();  // other tests draw from it
    XRandomSoundSequence s;
    std::vector<HashCode> ids;
    for (HashCode i = 0; i < 10; ++i) {
        s.m_Ids.Add(0x1a000100 + i);
        ids.push_back(0x1a000100 + i);
    }
    s.Shuffle();
    std::vector<HashCode> expect = ids;
    KWRandom r(3);  // the clock's whole seconds
    for (uint32_t i = 0; i < 10; ++i) std::swap(expect[i], expect[r.Next() % 10]);
    std::vector<HashCode> got(s.m_Ids.begin(), s.m_Ids.end());
    EXPECT_EQ(got, expect);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, ids);

    XRandomSoundSequence one;
    one.m_Ids.Add(0x1a000555);
    one.Shuffle();
    ASSERT_EQ(one.m_Ids.GetCount(), 1);
    EXPECT_EQ(one.m_Ids[0], 0x1a000555u);
    g_Random.Seed(sharedState);
    Platform::SetClock(nullptr);
}

TEST_F(GameSound, EmitterRecordsVolumesAndPitches)
{
    const KWVector p = {1, 2, 3, 0};
    XSoundEmitter e;
    ASSERT_TRUE(e.AddSound(0x1a000021, p, 80));
    e.SetVolume(0x1a000021, 55);
    e.SetPitch(0x1a000021, 12);
    EXPECT_EQ(e.GetVolume(0x1a000021), 55);
    EXPECT_EQ(e.GetPitch(0x1a000021), 12);
    EXPECT_EQ(e.GetVolume(0x1a000077), 0);
    ASSERT_NE(e.FindVoice(0x1a000021), nullptr);

    // A record whose voice went away starts again at volume 100.
    e.m_Voices.StopSound(0x1a000021, true);
    EXPECT_EQ(e.FindVoice(0x1a000021), nullptr);
    e.Update(p);
    EXPECT_NE(e.FindVoice(0x1a000021), nullptr);
    EXPECT_TRUE(e.StopSound(0x1a000021));
    EXPECT_EQ(e.GetRecordCount(), 0);
    EXPECT_EQ(e.FindVoice(0x1a000021), nullptr);
    EXPECT_TRUE(PlaySound(0x1a000021));
    SetSoundClient(nullptr);
    EXPECT_FALSE(PlaySound(0x1a000021));
    EXPECT_EQ(GetSoundLength(0x1a000021), 0.0f);
}


// A ranged sample is heard only within its outer distance of a listener; the emitter
// keeps its record while out of earshot and starts it at volume 100 once a listener
// comes in range. The bank data is handed to a bank file in memory, as a finished load
// would leave it.
TEST(SoundEmitterEarshot, RecordsStartAtFullVolumeWhenAListenerComesInRange)
{
    TestSupport::RecordingSoundClient client;
    SetSoundClient(&client);
    const std::vector<uint8_t> data = TestSupport::SoundBankDataBuilder()
                                          .SetEntry(5, {10, 50, 0, 0, 0, 1})  // ranged
                                          .SetEntry(6, {10, 50, 0, 0, 0, 0})  // heard everywhere
                                          .Bytes();
    auto* bank = new KWSoundBankFile("BANKDATA.ENG", 1);
    bank->m_pData = MemAlloc(uint32_t(data.size()));
    ASSERT_NE(bank->m_pData, nullptr);
    std::memcpy(bank->m_pData, data.data(), data.size());
    bank->m_pRequest->m_DataSize = uint32_t(data.size());
    bank->m_State = KWFile::Loaded;
    g_SoundBankFiles.Add(bank);
    KWSoundListener* listener = client.NewListener();
    ASSERT_NE(listener, nullptr);
    client.m_ActiveListenerCount = 1;

    // The volumes of the 3D starts of a sample sent since the last call.
    auto starts = [&](uint32_t index) {
        std::vector<uint32_t> volumes;
        for (const auto& start : client.TakeStarts3D())
            if (start.sound == index) volumes.push_back(start.volume);
        return volumes;
    };
    {
        const KWVector origin = {0, 0, 0, 0};
        XSoundEmitter e;
        listener->m_Position = {100, 0, 0, 0};
        EXPECT_FALSE(e.AddSound(0x1a000005, origin, 40));  // out of earshot: kept, not started
        EXPECT_TRUE(e.AddSound(0x1a000006, origin, 30));   // not ranged: starts anyway
        EXPECT_EQ(e.GetRecordCount(), 2);
        EXPECT_EQ(e.FindVoice(0x1a000005), nullptr);
        EXPECT_EQ(starts(6), std::vector<uint32_t>{30});
        e.Update(origin);
        EXPECT_EQ(e.FindVoice(0x1a000005), nullptr);
        EXPECT_TRUE(starts(5).empty());

        listener->m_Position = {0, 49, 0, 0};  // within the outer distance
        e.Update(origin);
        ASSERT_NE(e.FindVoice(0x1a000005), nullptr);
        EXPECT_EQ(starts(5), std::vector<uint32_t>{100});
        EXPECT_EQ(e.GetVolume(0x1a000005), 40);  // the record keeps its own volume
        e.Update(origin);
        EXPECT_TRUE(starts(5).empty());  // one voice at a time

        listener->m_Position = {0, 0, 50, 0};  // at the outer distance: out of earshot
        e.Update(origin);
        EXPECT_EQ(e.FindVoice(0x1a000005), nullptr);
        EXPECT_NE(e.FindVoice(0x1a000006), nullptr);
        EXPECT_EQ(e.GetRecordCount(), 2);
        listener->m_Position = {-20, 0, 0, 0};
        e.Update(origin);
        EXPECT_NE(e.FindVoice(0x1a000005), nullptr);
        EXPECT_EQ(starts(5), std::vector<uint32_t>{100});
    }
    client.RemoveListener(listener);
    UnloadAllSoundBankFiles();
    SetSoundClient(nullptr);
}
