// The sound client's voices, listeners, music and sound banks, against a client that
// records its batches and serves file reads from packed volumes built by the tests.
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/sound/KWSoundBankFile.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/TestItemEnv.h"
#include "Platform/Address32.h"
#include "Platform/PlatformClock.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/SoundBankDataBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using TestSupport::PackedIndexBuilder;
using TestSupport::SoundBankDataBuilder;

namespace {

// The library's status block (the client only reads it).
uint32_t* const s_Status = TestSupport::RecordingSoundClient::Status();

class TestClient : public TestSupport::RecordingSoundClient {
public:
    // Reads at once from the volumes the test put in place.
    void StartFileRead(const KWAudioFileRecord& r, void* buffer, uint32_t, uint32_t request) override
    {
        ++reads;
        uint32_t code = 0x43;  // failed
        auto it = volumes.find(r.path[0]);
        if (it != volumes.end() && r.volumeOffset[0] <= it->second.size()) {
            const size_t n = std::min<size_t>(r.size, it->second.size() - r.volumeOffset[0]);
            std::memcpy(buffer, it->second.data() + r.volumeOffset[0], n);
            code = 0x83;
        }
        Status()[request & 0xFF] = (request & ~0xFFu) | code;
    }

    std::map<std::string, std::vector<uint8_t>> volumes;
    int reads = 0;
};

struct Cmd {
    uint32_t id;
    std::vector<uint32_t> w;  // payload words
};

uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// An item environment with one map whose one zone holds every point (zone 0x0100),
// seen or not.
struct TestZones {
    void Create()
    {
        TestSupport::MapSpec whole;
        whole.tree.push_back({{0, 0, 0, 0}, 0, 0});  // every point: zone 0
        whole.zones.resize(1);
        maps = std::make_unique<TestSupport::MapFileFixture>(std::vector<TestSupport::MapSpec>{whole});
        env = new TestSupport::TestItemEnv;
        env->AddMap(maps->File(), 0x85000000u, nullptr);
        Seen(true);
    }
    void Seen(bool seen) { env->GetZoneState(0x0100)->m_Seen = seen; }
    void NoZone() { env->ReleaseMaps(); }
    void Destroy()
    {
        delete env;
        env = nullptr;
        maps.reset();
    }
    KWItemEnv* env = nullptr;
    std::unique_ptr<TestSupport::MapFileFixture> maps;
};

constexpr HashCode kSample = 0x1a000003;  // a sample id: entry 3 of the bank data
constexpr HashCode kOther = 0x1a000009;
constexpr HashCode kBank = 0x1ae00005;
constexpr HashCode kMusic = 0x1b00a007;   // stream 7, section 10

class SoundWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Clock.Set(int64_t(g_Timer.m_StartTicks));
        Platform::SetClock(&m_Clock);
        m_Client = new TestClient();
        SetSoundClient(m_Client);
        SetLoadQueue(new KWLoadQueue());
        m_Zones.Create();
    }
    void TearDown() override
    {
        m_Zones.Destroy();
        SetSoundClient(nullptr);
        delete m_Client;
        DestroyLoadQueue();
        Platform::SetClock(nullptr);
    }

    // The project, stream-initialisation, bank and music files of language 0, and the
    // bank data given.
    void MountSoundFiles(const std::vector<uint8_t>& bankData = StandardBankData(), bool withProject = true)
    {
        if (withProject) m_Index.AddFile("SOUND.PRJ", 0x2100c000, 0, std::vector<uint8_t>(64, 1));
        m_Index.AddFile("STREAMS.ENG", 0x2100d000, 0, std::vector<uint8_t>(32, 2))
            .AddFile("BANK5.ENG", 0x2100e005, 0, std::vector<uint8_t>(96, 3), 0, 16)
            .AddFile("BANKDATA.ENG", 0x2100b000, 0, bankData)
            .AddFile("MUSIC7.STR", 0x2100f007, 0, std::vector<uint8_t>(128, 4));
    }
    void Mount()
    {
        std::vector<uint8_t> bytes = m_Index.Build();
        auto* index = new KWPackedFileIndex();
        ASSERT_TRUE(index->Parse(bytes.data(), uint32_t(bytes.size()), "FILELIST.BIN"));
        g_LoadQueue->m_Indexes.Add(index);
        m_Client->volumes["DATA/FILELIST.000"] = m_Index.Volume(0);
        m_Client->CollectSoundFiles();
    }
    static std::vector<uint8_t> StandardBankData()
    {
        return SoundBankDataBuilder()
            .HeaderWord(3, 0x333)
            .HeaderWord(4, 0x444)
            .SetEntry(3, {5, 50, 1, 0, 0, 1})
            .SetEntry(9, {7, 70, 0, 0, 1, 0})
            .Bytes();
    }

    // One frame of the sound step, 20 ms after the last (every frame flushes).
    void Frame()
    {
        m_Ms += 20;
        m_Clock.Set(int64_t(g_Timer.m_StartTicks) + int64_t(double(m_Ms) * g_TimerTicksPerMs));
        m_Client->Update();
    }

    // Every command sent or pending since the last call, without end records.
    std::vector<Cmd> Drain()
    {
        m_Client->FlushBatch(true);
        std::vector<Cmd> out;
        for (const auto& batch : m_Client->batches) {
            size_t at = 0;
            while (at + 8 <= batch.size()) {
                uint32_t id, size;
                std::memcpy(&id, batch.data() + at, 4);
                std::memcpy(&size, batch.data() + at + 4, 4);
                Cmd c{id, std::vector<uint32_t>((size - 8) / 4)};
                if (size > 8) std::memcpy(c.w.data(), batch.data() + at + 8, size - 8);
                if (id != CMD_END) out.push_back(std::move(c));
                at += size;
            }
        }
        m_Client->batches.clear();
        return out;
    }
    // The ids of the commands, leaving out the ones every frame sends.
    std::vector<uint32_t> Ids(const std::vector<Cmd>& cmds)
    {
        std::vector<uint32_t> ids;
        for (const Cmd& c : cmds)
            if (c.id != CMD_SET_ENVIRONMENT && c.id != CMD_SETNUMBEROF_LISTENERS && c.id != CMD_SETUP_LISTENER)
                ids.push_back(c.id);
        return ids;
    }
    std::vector<Cmd> Only(const std::vector<Cmd>& cmds, uint32_t id)
    {
        std::vector<Cmd> out;
        for (const Cmd& c : cmds)
            if (c.id == id) out.push_back(c);
        return out;
    }

    static uint32_t Addr(const KWSoundVoice* v) { return Platform::ToAddr32(&v->m_InstanceWord); }
    // Lists a voice in the library's live effects.
    static void SetLive(std::initializer_list<const KWSoundVoice*> voices)
    {
        s_Status[KWSoundClient::kStatusLiveEffectCount] = uint32_t(voices.size());
        uint32_t i = 0;
        for (const KWSoundVoice* v : voices) {
            s_Status[KWSoundClient::kStatusLiveEffectPairs + 2 * i] = v->m_SoundId & 0xFFFFFF;
            s_Status[KWSoundClient::kStatusLiveEffectPairs + 2 * i + 1] = Addr(v);
            ++i;
        }
    }
    bool Alive(const KWSoundVoice* v) const
    {
        for (KWListNode* n = m_Client->m_Voices.m_pFirst; n; n = n->m_pNext)
            if (KWSoundVoice::FromClientNode(n) == v) return true;
        return false;
    }
    KWSoundListener* ListenerAt(const KWVector& p)
    {
        KWSoundListener* l = m_Client->NewListener();
        l->m_Position = p;
        return l;
    }

    Platform::FakeClock m_Clock{Platform::MonotonicClock().Frequency()};
    int64_t m_Ms = 0;
    TestClient* m_Client = nullptr;
    TestZones m_Zones;
    PackedIndexBuilder m_Index;
};

}  // namespace

// ---- Voices -------------------------------------------------------------------

TEST_F(SoundWorld, PlaySoundStartsWithoutPositionAndBridgesUntilTheLibraryReports)
{
    KWSoundVoice* v = m_Client->PlaySound(kOther);
    ASSERT_NE(v, nullptr);
    const std::vector<Cmd> cmds = Drain();
    ASSERT_EQ(Ids(cmds), std::vector<uint32_t>{CMD_START_3D});
    const std::vector<uint32_t>& w = cmds[0].w;
    EXPECT_EQ(w[0], kOther & 0xFFFFFF);
    EXPECT_EQ(w[7], Addr(v));
    EXPECT_EQ(int32_t(w[8]), -1);
    EXPECT_EQ(int32_t(w[9]), -1);
    EXPECT_EQ(int32_t(w[10]), -1);

    // The library never reports it: the first two passes count it as playing, the
    // started-voice slot keeps it through its fifth flush, then it goes.
    for (int frame = 1; frame <= 4; ++frame) {
        Frame();
        EXPECT_TRUE(Alive(v)) << frame;
        EXPECT_EQ(v->m_Playing, 1);
    }
    Frame();
    EXPECT_FALSE(Alive(v));
}

TEST_F(SoundWorld, LiveEffectsKeepVoicesAndCountdownsReleaseThem)
{
    KWSoundVoice* kept = m_Client->PlaySound(kOther);
    KWSoundVoice* timed = m_Client->PlaySound(kSample);
    timed->m_Countdown = 3;
    SetLive({kept, timed});
    for (int frame = 1; frame <= 4; ++frame) {
        Frame();
        EXPECT_TRUE(Alive(timed)) << frame;
    }
    Frame();  // the fifth pass after the start ends the countdown
    EXPECT_FALSE(Alive(timed));
    for (int frame = 0; frame < 10; ++frame) Frame();
    EXPECT_TRUE(Alive(kept));
    s_Status[KWSoundClient::kStatusLiveEffectCount] = 0;
    Frame();
    EXPECT_FALSE(Alive(kept));
    // Released without a stop.
    EXPECT_TRUE(Only(Drain(), CMD_REMOVE).empty());
}

TEST_F(SoundWorld, IsVoicePlayingMatchesIdAndInstance)
{
    KWSoundVoice* a = m_Client->PlaySound(kOther);
    KWSoundVoice* b = m_Client->NewVoice();
    b->m_SoundId = kOther;
    // a is bridged by its started-voice slot; b, never started, is not.
    EXPECT_TRUE(m_Client->IsVoicePlaying(a));
    EXPECT_FALSE(m_Client->IsVoicePlaying(b));
    EXPECT_TRUE(m_Client->IsVoicePlaying(nullptr, kOther | 0x80000000u));  // low 24 bits compared
    EXPECT_FALSE(m_Client->IsVoicePlaying(nullptr, kSample));
    for (int i = 0; i < 5; ++i) m_Client->FlushBatch(true), m_Client->Tick(0);
    EXPECT_FALSE(m_Client->IsVoicePlaying(a));

    SetLive({b});
    EXPECT_TRUE(m_Client->IsVoicePlaying(b));
    EXPECT_FALSE(m_Client->IsVoicePlaying(a));
    EXPECT_TRUE(m_Client->IsVoicePlaying(nullptr, kOther));

    // A live-effect count beyond the table's 60 pairs is clamped: pair 61 is not read.
    s_Status[KWSoundClient::kStatusLiveEffectCount] = 1000;
    s_Status[KWSoundClient::kStatusLiveEffectPairs] = 0;
    s_Status[KWSoundClient::kStatusLiveEffectPairs + 2 * 61] = kOther & 0xFFFFFF;
    s_Status[KWSoundClient::kStatusLiveEffectPairs + 2 * 61 + 1] = Addr(a);
    EXPECT_FALSE(m_Client->IsVoicePlaying(a));
    s_Status[KWSoundClient::kStatusLiveEffectPairs + 2 * 59] = kOther & 0xFFFFFF;
    s_Status[KWSoundClient::kStatusLiveEffectPairs + 2 * 59 + 1] = Addr(a);
    EXPECT_TRUE(m_Client->IsVoicePlaying(a));
}

TEST_F(SoundWorld, StartedVoiceSlotsFillTheFirstFreeSlot)
{
    static uint32_t instance;
    m_Client->NoteStartedVoice(0xFFFFFFFFu, nullptr);
    EXPECT_EQ(m_Client->m_StartedVoices[0].m_Countdown, 0);
    for (int i = 0; i < KWSoundClient::kStartedVoiceSlots; ++i) m_Client->NoteStartedVoice(kOther, &instance);
    EXPECT_EQ(m_Client->m_StartedVoices[59].m_Countdown, 5);
    m_Client->NoteStartedVoice(kSample, &instance);  // all in use: nothing
    for (const auto& slot : m_Client->m_StartedVoices) EXPECT_EQ(slot.m_SoundId, int32_t(kOther));
    m_Client->m_StartedVoices[7].m_Countdown = 0;
    m_Client->NoteStartedVoice(kSample, &instance);
    EXPECT_EQ(m_Client->m_StartedVoices[7].m_SoundId, int32_t(kSample));
    EXPECT_EQ(m_Client->m_StartedVoices[7].m_InstanceWord, Platform::ToAddr32(&instance));
}

TEST_F(SoundWorld, VoicePoolGrowsAndShrinksByBlocks)
{
    KWVoicePool& pool = m_Client->m_VoicePool;
    std::vector<KWSoundVoice*> voices;
    for (int i = 0; i < 33; ++i) voices.push_back(m_Client->NewVoice());
    EXPECT_EQ(pool.BlockCount(), 2);
    // A new block hands out its last voice first.
    EXPECT_EQ(voices[0], &pool.m_Blocks[0].m_pBlock->m_Voices[31]);
    EXPECT_EQ(voices[1], &pool.m_Blocks[0].m_pBlock->m_Voices[30]);
    EXPECT_EQ(voices[32], &pool.m_Blocks[1].m_pBlock->m_Voices[31]);
    EXPECT_EQ(std::set<KWSoundVoice*>(voices.begin(), voices.end()).size(), 33u);
    m_Client->ReleaseVoice(voices[32], false);
    EXPECT_EQ(pool.BlockCount(), 1);
    m_Client->ReleaseVoice(voices[5], false);
    EXPECT_EQ(m_Client->NewVoice(), voices[5]);  // the freed index is on top of the stack
    m_Client->ReleaseAllVoices(true);
    EXPECT_EQ(pool.BlockCount(), 0);
    EXPECT_EQ(Only(Drain(), CMD_REMOVE).size(), 32u);
}

TEST(SoundVoicePoolDeathTest, AVoiceOfNoBlockStopsTheProgram)
{
    static KWSoundVoice stray;
    KWVoicePool pool;
    EXPECT_DEATH(pool.Return(&stray), "lies in no block");
}

TEST_F(SoundWorld, DistanceManagedVoicesStopInUnseenZonesAndStartAgainInRange)
{
    MountSoundFiles();
    Mount();
    m_Client->LoadSoundBank(kBank);  // the bank data gives sample 3 the distances 5 and 50
    KWSoundListener* listener = ListenerAt({0, 0, 0, 0});
    Frame();
    Drain();

    KWVoiceList list;
    const KWVector near = {30, 0, 0, 0}, far = {80, 0, 0, 0};
    m_Zones.Seen(false);
    KWSoundVoice* v = list.AddDistanceManaged(kSample, near, 0, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(list.FirstVoice(), v);
    EXPECT_TRUE(Ids(Drain()).empty());
    // Never started: its first passes do not count it as playing.
    Frame();
    Frame();
    EXPECT_EQ(v->m_Playing, 0);

    m_Zones.Seen(true);
    list.SetPosition(near);
    std::vector<Cmd> cmds = Drain();
    ASSERT_EQ(Ids(cmds), std::vector<uint32_t>{CMD_START_3D});
    cmds = Only(cmds, CMD_START_3D);
    EXPECT_EQ(cmds[0].w[1], Bits(30.0f));
    EXPECT_EQ(cmds[0].w[9], 5u);   // the entry's distances
    EXPECT_EQ(cmds[0].w[10], 50u);
    EXPECT_EQ(v->m_SampleFlag, 1);
    list.SetPosition(near);
    EXPECT_EQ(Ids(Drain()), std::vector<uint32_t>{CMD_SFXSETPOSITIONANDVELOCITY});

    // The zone is no longer seen: stopped but kept.
    SetLive({v});
    m_Zones.Seen(false);
    list.SetPosition(near);
    EXPECT_EQ(Ids(Drain()), std::vector<uint32_t>{CMD_REMOVE});
    s_Status[KWSoundClient::kStatusLiveEffectCount] = 0;
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_TRUE(Alive(v));
    EXPECT_EQ(v->m_Playing, 0);
    Drain();

    // Seen again but the listener is out of range: nothing; in range: a new start.
    m_Zones.Seen(true);
    list.SetPosition(far);
    EXPECT_TRUE(Ids(Drain()).empty());
    listener->m_Position = {60, 0, 0, 0};
    list.SetPosition(far);
    EXPECT_EQ(Ids(Drain()), std::vector<uint32_t>{CMD_START_3D});

    // No zone at all: nothing happens.
    m_Zones.NoZone();
    list.SetPosition(near);
    EXPECT_TRUE(Ids(Drain()).empty());
    list.ReleaseAll(false);  // the sample flag is set: removed anyway
    EXPECT_EQ(Ids(Drain()), std::vector<uint32_t>{CMD_REMOVE});
}

// An emitter's own distances start its voice when it has an outer distance; without one
// both come from the sample entry (5 and 50), its own inner distance too.
TEST_F(SoundWorld, DistanceManagedVoicesStartWithTheirOwnDistancesWhenTheyHaveAnOuterOne)
{
    MountSoundFiles();
    Mount();
    m_Client->LoadSoundBank(kBank);
    ListenerAt({0, 0, 0, 0});
    Frame();
    Drain();
    m_Zones.Seen(true);
    const struct {
        float inner, outer;
        uint32_t sentInner, sentOuter;
    } cases[] = {{7, 40, 7, 40}, {0, 40, 0, 40}, {7, 0, 5, 50}, {0, 0, 5, 50}};
    for (const auto& c : cases) {
        KWVoiceList list;
        KWSoundVoice* v = list.AddDistanceManaged(kSample, {30, 0, 0, 0}, c.inner, c.outer);
        ASSERT_NE(v, nullptr);
        const std::vector<Cmd> cmds = Only(Drain(), CMD_START_3D);
        ASSERT_EQ(cmds.size(), 1u) << c.inner << " " << c.outer;
        EXPECT_EQ(cmds[0].w[9], c.sentInner) << c.inner << " " << c.outer;
        EXPECT_EQ(cmds[0].w[10], c.sentOuter) << c.inner << " " << c.outer;
        list.ReleaseAll(false);
        Drain();
    }
}

TEST_F(SoundWorld, VoiceListsStopAndLetTheClientReleaseLater)
{
    KWVoiceList list;
    KWSoundVoice* a = list.Play(kOther);
    KWSoundVoice* b = list.Play(kSample);
    KWSoundVoice* c = list.Play(kOther);
    EXPECT_EQ(list.FirstVoice(), c);
    Drain();
    list.SetVolumeOfSound(kOther, 40);
    list.SetPitchAll(-3);
    std::vector<Cmd> cmds = Drain();
    ASSERT_EQ(Ids(cmds), (std::vector<uint32_t>{CMD_SFXSETVOLUMEOVERRIDE, CMD_SFXSETVOLUMEOVERRIDE,
                                                 CMD_SFXSETPITCHOVERRIDE, CMD_SFXSETPITCHOVERRIDE,
                                                 CMD_SFXSETPITCHOVERRIDE}));
    EXPECT_EQ(cmds[0].w[0], 40u);
    EXPECT_EQ(cmds[0].w[1], Addr(c));
    EXPECT_EQ(cmds[1].w[1], Addr(a));

    list.StopSound(kOther, true);
    EXPECT_EQ(Ids(Drain()), (std::vector<uint32_t>{CMD_REMOVE, CMD_REMOVE}));
    EXPECT_EQ(list.FirstVoice(), b);
    EXPECT_TRUE(Alive(a));  // the client keeps it until its update finds it finished
    list.ReleaseAll(false);
    EXPECT_TRUE(Ids(Drain()).empty());
    EXPECT_TRUE(list.IsEmpty());
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_FALSE(Alive(a) || Alive(b) || Alive(c));
}

TEST_F(SoundWorld, SampleEntriesGiveDistancesFlagsAndRanges)
{
    MountSoundFiles();
    Mount();
    m_Client->LoadSoundBank(kBank);
    Drain();
    const KWSampleEntry e = m_Client->GetSampleEntry(kSample);
    EXPECT_EQ(e.m_InnerDistance, 5);
    EXPECT_EQ(e.m_OuterDistance, 50);
    EXPECT_EQ(e.m_Ranged, 1);
    // Other types and entries past the data take the default entry.
    for (HashCode id : {HashCode(0x1b000003), HashCode(0x1a000400), HashCode(0x1a0fffff)}) {
        const KWSampleEntry d = m_Client->GetSampleEntry(id);
        EXPECT_EQ(std::memcmp(&d, &KWSoundClient::kDefaultSampleEntry, sizeof d), 0) << std::hex << id;
    }
    EXPECT_EQ(KWSoundClient::kDefaultSampleEntry.m_InnerDistance, 10);
    EXPECT_EQ(KWSoundClient::kDefaultSampleEntry.m_OuterDistance, 20);
    EXPECT_EQ(KWSoundClient::kDefaultSampleEntry.m_Byte9, 1);

    // PlaySoundAt with outer 0 takes the entry's distances; PlaySoundAuto places a
    // ranged sample and starts any other sound without position.
    const KWVector p = {1, 2, 3, 0};
    m_Client->m_DistanceScale = 2.0f;
    KWSoundVoice* at = m_Client->PlaySoundAt(kSample, p, 9, 0, 77, 4);
    m_Client->PlaySoundAt(kOther, p, 3, 6, 77, 4);
    m_Client->PlaySoundAuto(kSample, p, 60, 8);
    m_Client->PlaySoundAuto(kOther, p, 60, 8);
    const std::vector<Cmd> starts = Only(Drain(), CMD_START_3D);
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(at->m_SampleFlag, 1);
    EXPECT_EQ(starts[0].w[8], 77u);
    EXPECT_EQ(starts[0].w[9], 10u);   // 5 x 2
    EXPECT_EQ(starts[0].w[10], 100u);
    EXPECT_EQ(starts[0].w[11], 4u);
    EXPECT_EQ(starts[1].w[9], 6u);
    EXPECT_EQ(starts[2].w[1], Bits(1.0f));
    EXPECT_EQ(starts[2].w[10], 100u);
    EXPECT_EQ(starts[2].w[11], 8u);
    EXPECT_EQ(starts[3].w[1], Bits(0.0f));
    EXPECT_EQ(int32_t(starts[3].w[8]), -1);
    EXPECT_EQ(starts[3].w[11], 0u);

    // Sample 9 has byte 8 clear and byte 10 set: StopFlaggedVoices stops it only.
    KWSoundVoice* flagged = m_Client->PlaySound(kOther);
    m_Client->StopFlaggedVoices();
    const std::vector<Cmd> removes = Only(Drain(), CMD_REMOVE);
    ASSERT_EQ(removes.size(), 3u);  // the three kOther voices
    EXPECT_FALSE(Alive(flagged));
    EXPECT_TRUE(Alive(at));
}

TEST_F(SoundWorld, ReleaseVoicesOfInstanceWalksFromTheEnd)
{
    KWSoundVoice* a = m_Client->PlaySound(kOther);
    KWSoundVoice* b = m_Client->PlaySound(kOther);
    KWSoundVoice* c = m_Client->PlaySound(kOther);
    a->m_InstanceWord = 7;
    c->m_InstanceWord = 7;
    Drain();
    m_Client->ReleaseVoicesOfInstance(7, true);
    const std::vector<Cmd> removes = Only(Drain(), CMD_REMOVE);
    ASSERT_EQ(removes.size(), 2u);
    EXPECT_EQ(removes[0].w[0], Addr(c));
    EXPECT_TRUE(Alive(b));
    EXPECT_FALSE(Alive(a));
}

// ---- Listeners ------------------------------------------------------------------

TEST_F(SoundWorld, ListenersAreSentActiveOnesOnlyNumberedFromZero)
{
    KWSoundListener* first = m_Client->NewListener();
    KWSoundListener* second = m_Client->NewListener();
    EXPECT_EQ(first->m_Active, 1);
    EXPECT_EQ(first->m_Axes[0].z, 1.0f);
    first->m_Active = 0;
    KWMatrix m = KWMatrix::Scaling(2, 3, 4);
    m.m[1][3] = 5;  // a fourth component that the normalised axis drops
    std::memset(m.m[0], 0, sizeof m.m[0]);  // a zero row is copied as it is
    second->Set({1, 2, 3, 1}, {4, 5, 6, 0}, m);
    Frame();
    const std::vector<Cmd> cmds = Drain();
    const std::vector<Cmd> setups = Only(cmds, CMD_SETUP_LISTENER);
    ASSERT_EQ(setups.size(), 1u);
    const std::vector<uint32_t>& w = setups[0].w;
    EXPECT_EQ(w[0], Bits(1.0f));
    EXPECT_EQ(w[5], Bits(6.0f));
    EXPECT_EQ(w[8], Bits(1.0f));   // axis 0 = row 2 normalised: (0, 0, 1)
    EXPECT_EQ(w[10], Bits(1.0f));  // axis 1 = row 1 normalised: (0, 1, 0)
    EXPECT_EQ(w[12], 0u);          // axis 2 = row 0, zero
    EXPECT_EQ(w[15], 0u);          // number 0: the active one
    EXPECT_EQ(second->m_Axes[1].w, 0.0f);
    const std::vector<Cmd> counts = Only(cmds, CMD_SETNUMBEROF_LISTENERS);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].w[0], 1u);
    EXPECT_EQ(m_Client->GetActiveListenerCount(), 1);
    // The order of one frame: listeners, count, environment (Ids leaves these out).
    EXPECT_EQ(cmds[0].id, CMD_SETUP_LISTENER);
    EXPECT_EQ(cmds[1].id, CMD_SETNUMBEROF_LISTENERS);
    EXPECT_EQ(cmds[2].id, CMD_SET_ENVIRONMENT);

    // Only active listeners count for distances, over all four components.
    EXPECT_TRUE(m_Client->IsNearListener({1, 2, 4, 1}, 1.5f));
    EXPECT_FALSE(m_Client->IsNearListener({1, 2, 3, 3}, 1.5f));
    EXPECT_FALSE(m_Client->IsNearListener({0, 0, 0, 0}, 1.0f));  // the inactive one
    m_Client->RemoveListener(second);
    EXPECT_EQ(m_Client->GetActiveListenerCount(), 1 > m_Client->m_Listeners.GetCount() ? 1 : 1);
    EXPECT_EQ(m_Client->m_Listeners.GetCount(), 1);
}

// ---- Music --------------------------------------------------------------------

TEST_F(SoundWorld, PlayMusicSendsTheStreamOfItsIdOnly)
{
    MountSoundFiles();
    Mount();
    m_Client->PlayMusic(0x1a00a007, 1, 2, 3, 4);  // another type
    m_Client->PlayMusic(0x1be0a007, 1, 2, 3, 4);  // bits 21-23 all set
    EXPECT_TRUE(Ids(Drain()).empty());
    EXPECT_EQ(m_Client->m_MusicId, -1);
    EXPECT_EQ(g_RejectedMusicId, 0x1be0a007u);
    m_Client->PlayMusic(0x1b00a008, 1, 2, 3, 4);  // no stream file 8
    EXPECT_TRUE(Ids(Drain()).empty());

    m_Client->PlayMusic(kMusic, 100, 200, -3, 5);
    const std::vector<Cmd> cmds = Drain();
    ASSERT_EQ(Ids(cmds), std::vector<uint32_t>{CMD_START_MUSICXFADE});
    const std::vector<uint32_t>& w = cmds[0].w;
    ASSERT_EQ(w.size(), (448u - 8) / 4);
    EXPECT_EQ(w[0], 0xf007u);
    EXPECT_EQ(w[1], 10u);
    EXPECT_EQ(w[2], 100u);
    EXPECT_EQ(w[3], 200u);
    EXPECT_EQ(int32_t(w[4]), -3);
    EXPECT_EQ(w[5], 5u);
    // The stream file's record.
    KWAudioFileRecord r;
    std::memcpy(&r, &w[6], sizeof r);
    const KWPackedFileEntry* entry = g_LoadQueue->FindEntryByHash(0x2100f007);
    EXPECT_EQ(r.volumeOffset[0], uint32_t(entry->m_Pieces[0].m_Offset));
    EXPECT_EQ(r.size, 128u);
    EXPECT_STREQ(r.path[0], "DATA/FILELIST.000");
    EXPECT_EQ(r.packed, 1);
    EXPECT_EQ(m_Client->m_MusicId, int32_t(kMusic));
    EXPECT_EQ(m_Client->m_MusicFlags, 5);

    // The music id clears once the library reports no music after the grace frames.
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(m_Client->m_MusicId, int32_t(kMusic));
    s_Status[KWSoundClient::kStatusMusicActive] = 1;
    Frame();
    EXPECT_EQ(m_Client->m_MusicId, int32_t(kMusic));
    s_Status[KWSoundClient::kStatusMusicActive] = 0;
    Frame();
    EXPECT_EQ(m_Client->m_MusicId, -1);

    // With the library reporting no music all along, the grace lasts exactly ten frames.
    m_Client->PlayMusic(kMusic, 100, 200, -3, 5);
    Drain();
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(m_Client->m_MusicId, int32_t(kMusic));
    Frame();
    EXPECT_EQ(m_Client->m_MusicId, -1);
}

TEST_F(SoundWorld, MapMusicStartsOnlyAnotherStreamWithTheFlagBitsAsValueAndFlags)
{
    MountSoundFiles();
    Mount();
    KWItemEnv* env = m_Zones.env;
    env->PlayMapMusic(kMusic, 0x10080, 30, 40);  // bit 16: value 1; bit 7: flags 1
    std::vector<Cmd> cmds = Drain();
    ASSERT_EQ(Ids(cmds), std::vector<uint32_t>{CMD_START_MUSICXFADE});
    EXPECT_EQ(cmds[0].w[2], 30u);
    EXPECT_EQ(cmds[0].w[3], 40u);
    EXPECT_EQ(cmds[0].w[4], 1u);
    EXPECT_EQ(cmds[0].w[5], 1u);
    env->PlayMapMusic(kMusic, 0, 1, 2);  // already playing
    EXPECT_TRUE(Ids(Drain()).empty());
    env->PlayMapMusic(kMusic + 0x1000, 0x40, 1, 2);  // another section; other bits are no flags
    cmds = Drain();
    ASSERT_EQ(Ids(cmds), std::vector<uint32_t>{CMD_START_MUSICXFADE});
    EXPECT_EQ(cmds[0].w[4], 0u);
    EXPECT_EQ(cmds[0].w[5], 0u);
}

// ---- Sound banks ------------------------------------------------------------------

TEST_F(SoundWorld, LoadSoundBankInitialisesOnceLoadsTheBankDataAndTheBank)
{
    MountSoundFiles();
    m_Index.AddFile("BANKDATA.FRE", 0x2101b000, 0, SoundBankDataBuilder().SetEntry(3, {1, 2, 0, 0, 0, 0}).Bytes())
        .AddFile("SOUND.FRE", 0x2101d000, 0, std::vector<uint8_t>(8, 9))
        .AddFile("BANK5.FRE", 0x2101e005, 0, std::vector<uint8_t>(8, 9));
    Mount();

    m_Client->LoadSoundBank(kBank);
    std::vector<Cmd> cmds = Drain();
    ASSERT_EQ(Ids(cmds), (std::vector<uint32_t>{CMD_SFX_INITIALISE2, CMD_SFXLOADSOUNDBANK}));
    KWAudioFileRecord project, streams, bank;
    std::memcpy(&project, cmds[0].w.data(), 416);
    std::memcpy(&streams, cmds[0].w.data() + 104, 416);
    EXPECT_EQ(project.size, 64u);
    EXPECT_EQ(streams.size, 32u);
    EXPECT_EQ(cmds[1].w[0], kBank & 0xFFFFFF);
    std::memcpy(&bank, cmds[1].w.data() + 1, 416);
    EXPECT_EQ(bank.size, 96u);
    EXPECT_EQ(bank.volumeOffset[0], uint32_t(g_LoadQueue->FindEntryByHash(0x2100e005)->m_Pieces[0].m_Offset));
    EXPECT_EQ(m_Client->m_Initialised2, 1);
    ASSERT_TRUE(IsSoundBankFileLoaded(1));
    // The loaded bank data is a block the heap's compaction may move.
    EXPECT_NE(KWBlockHeader::FromData(g_SoundBankFiles[0]->GetData())->m_SizeFlags & KW_BLOCK_RELOCATABLE, 0u);
    EXPECT_EQ(g_SoundBankFiles[0]->m_HeaderWord3, 0x333u);
    EXPECT_EQ(g_SoundBankFiles[0]->m_HeaderWord4, 0x444u);
    EXPECT_EQ(m_Client->reads, 1);

    // Again: no initialisation, and the bank data is already there.
    m_Client->LoadSoundBank(kBank);
    EXPECT_EQ(Ids(Drain()), std::vector<uint32_t>{CMD_SFXLOADSOUNDBANK});
    EXPECT_EQ(m_Client->reads, 1);
    // A bank id of another kind is remembered and not sent.
    m_Client->LoadSoundBank(0x1a000005);
    EXPECT_TRUE(Ids(Drain()).empty());
    EXPECT_EQ(g_RejectedBankId, 0x1a000005u);

    // A language change drops the bank data and the initialisation.
    m_Client->SetLanguage(1);
    EXPECT_FALSE(IsSoundBankFileLoaded(1));
    EXPECT_EQ(g_SoundBankFiles.GetCount(), 0);
    EXPECT_EQ(m_Client->m_Initialised2, 0);
    m_Client->LoadSoundBank(kBank);
    cmds = Drain();
    ASSERT_EQ(Ids(cmds), (std::vector<uint32_t>{CMD_SFX_INITIALISE2, CMD_SFXLOADSOUNDBANK}));
    std::memcpy(&streams, cmds[0].w.data() + 104, 416);
    EXPECT_EQ(streams.size, 8u);  // the stream file of language 1
    EXPECT_STREQ(g_SoundBankFiles[0]->GetName(), "BANKDATA.FRE");
    EXPECT_EQ(m_Client->GetSampleEntry(kSample).m_OuterDistance, 2);
    m_Client->SetLanguage(1);  // the same language: nothing changes
    EXPECT_TRUE(IsSoundBankFileLoaded(1));
}

TEST_F(SoundWorld, MalformedBankDataFailsAndTheDefaultEntriesApply)
{
    const std::vector<uint8_t> cases[] = {
        SoundBankDataBuilder().Tag("XSUM").SetEntry(3, {5, 50, 0, 0, 0, 0}).Bytes(),
        SoundBankDataBuilder().Truncate(39).Bytes(),
        std::vector<uint8_t>{'M', 'U', 'S', 'X'},
    };
    for (const std::vector<uint8_t>& data : cases) {
        m_Index = PackedIndexBuilder();
        g_LoadQueue->m_Indexes.SetCount(0);
        MountSoundFiles(data);
        Mount();
        m_Client->m_Initialised2 = 0;
        m_Client->LoadSoundBank(kBank);
        // The bank itself is still asked for; its sample entries are the default ones.
        EXPECT_EQ(Ids(Drain()), (std::vector<uint32_t>{CMD_SFX_INITIALISE2, CMD_SFXLOADSOUNDBANK}));
        EXPECT_FALSE(IsSoundBankFileLoaded(1)) << data.size();
        const KWSampleEntry e = m_Client->GetSampleEntry(kSample);
        EXPECT_EQ(std::memcmp(&e, &KWSoundClient::kDefaultSampleEntry, sizeof e), 0) << data.size();
        UnloadAllSoundBankFiles();
        for (int i = 0; i < g_LoadQueue->m_Indexes.GetCount(); ++i) delete g_LoadQueue->m_Indexes[i];
        g_LoadQueue->m_Indexes.SetCount(0);
    }
}

TEST_F(SoundWorld, MissingProjectOrBankFileFailsTheRequest)
{
    MountSoundFiles(StandardBankData(), false);
    Mount();
    m_Client->LoadSoundBank(kBank);
    EXPECT_TRUE(Ids(Drain()).empty());
    EXPECT_EQ(m_Client->m_Initialised2, 0);
    EXPECT_EQ(g_SoundBankFiles.GetCount(), 0);

    m_Index.AddFile("SOUND.PRJ", 0x2100c000, 0, std::vector<uint8_t>(64, 1));
    for (int i = 0; i < g_LoadQueue->m_Indexes.GetCount(); ++i) delete g_LoadQueue->m_Indexes[i];
    g_LoadQueue->m_Indexes.SetCount(0);
    Mount();
    m_Client->LoadSoundBank(0x1ae00006);  // no file for bank 6
    EXPECT_TRUE(Ids(Drain()).empty());
    EXPECT_EQ(m_Client->m_Initialised2, 0);
    EXPECT_EQ(g_SoundBankFiles.GetCount(), 0);
    // Bank data files missing from the index are not loaded.
    EXPECT_FALSE(LoadSoundBankFile("NOSUCH.DAT", 2));
    EXPECT_FALSE(LoadSoundBankFileByHash(0x2100b999, 2));
    EXPECT_FALSE(UnloadSoundBankFile(2));
}
