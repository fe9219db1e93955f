// Effect instances on the recording platform (scripted voices) and the stream
// engine: admission, sample selection, sequences and layers, composites,
// removal, the instance pool and pre-caching.
#include "tests/Kordwell/KWAudioBase/RecordingAudioPlatform.h"
#include "tests/support/AudioBankFileBuilder.h"
#include "tests/support/AudioStreamInitBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using TestSupport::AudioBankFileBuilder;
using TestSupport::AudioStreamInitBuilder;

namespace {

struct SfxFixture : ::testing::Test {
    RecordingAudioPlatform core;

    // Four samples (ids 1..4 once registered) and the effects the edit adds.
    void Load(const std::function<void(AudioBankFileBuilder&)>& edit, const std::vector<uint8_t>& streams = {})
    {
        core.Boot(TestSupport::AudioProjectFileBuilder().OldFormat().Build(), streams);
        AudioBankFileBuilder b;
        for (int i = 0; i < 4; ++i) {
            AudioBankFileBuilder::Sample s;
            s.data = TestSupport::PatternBytes(64);
            s.rate = 22050;
            b.AddSample(s);
        }
        edit(b);
        core.LoadBank(0xBA, "BANK", b.Build());
        ASSERT_TRUE(core.BankLoaded(0xBA));
        core.FadeUpNow();
    }
    KWAudioSFX* Start(uint32_t hash, uint32_t instance = 1, std::vector<float> pos = {0, 0, 0}, int32_t outer = 100)
    {
        return core.Start3D(hash, pos.data(), instance, -1, 0, outer, 0);
    }
    // Sample ids keyed on, in order.
    std::vector<std::string> RequestedSamples() const
    {
        std::vector<std::string> out;
        for (const std::string& c : core.calls)
            if (c.rfind("RequestVoice ", 0) == 0) out.push_back(c.substr(13, c.find(' ', 13) - 13));
        return out;
    }
    void StopAllVoices() { std::fill(std::begin(core.playing), std::end(core.playing), false); }
};

}  // namespace

TEST_F(SfxFixture, AdmissionRules)
{
    Load([](AudioBankFileBuilder& b) {
        b.AddEffect(0x10).Byte(31, 1).Add({0});                              // once per tick
        b.AddEffect(0x11).Byte(8, 2).Add({0});                               // limit 2: the oldest goes
        b.AddEffect(0x12).Byte(8, 2).Byte(16, 1).Add({0});                   // limit 2, drop the new one
        b.AddEffect(0x13).Word16(12, 7).Byte(14, 5).Byte(29, 1).Add({0});    // group 7 guard
        b.AddEffect(0x14).Word16(12, 7).Byte(14, 5).Add({0});                // group 7 member
        b.AddEffect(0x15).Type(1).Add({0});                                  // culled at start
        b.AddEffect(0x16).Byte(8, 1).Word16(12, 8).Byte(14, 2).Add({0});     // limit 1, group 8 of 2
        b.AddEffect(0x17).Word16(12, 8).Byte(14, 2).Add({0});                // group 8 member
        b.AddEffect(0x18).Word16(12, 9).Byte(14, 2).Add({0});                // group 9 of 2: the oldest goes
    });
    core.Start3D(0x10, nullptr, 1, -1, 0, 10, 0);
    core.Start3D(0x10, nullptr, 2, -1, 0, 10, 0);
    EXPECT_EQ(core.LiveCount(), 1);
    core.Tick();
    EXPECT_NE(core.Start3D(0x10, nullptr, 3, -1, 0, 10, 0), nullptr);  // a new tick

    KWAudioSFX* first = Start(0x11, 1);
    core.Tick();
    KWAudioSFX* second = Start(0x11, 2);
    ASSERT_NE(Start(0x11, 3), nullptr);
    EXPECT_TRUE(first->marked);
    EXPECT_FALSE(second->marked);

    Start(0x12, 1);
    Start(0x12, 2);
    KWAudioSFX* dropped = Start(0x12, 3);
    EXPECT_EQ(dropped, nullptr);

    KWAudioSFX* guard = Start(0x13, 1);
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(Start(0x14, 2), nullptr);  // the guard blocks new members

    // Both the instance limit and the group limit reached: the instance limit rules, so
    // the oldest of the same effect goes, not the older group member of another effect.
    KWAudioSFX* member = Start(0x17, 1);
    core.Tick();
    KWAudioSFX* limited = Start(0x16, 1);
    core.Tick();
    ASSERT_TRUE(member && limited);
    ASSERT_NE(Start(0x16, 2), nullptr);
    EXPECT_TRUE(limited->marked);
    EXPECT_FALSE(member->marked);

    // A full group admits the new member and removes the oldest one.
    KWAudioSFX* oldest = Start(0x18, 1);
    core.Tick();
    KWAudioSFX* younger = Start(0x18, 2);
    core.Tick();
    ASSERT_TRUE(oldest && younger);
    KWAudioSFX* newest = Start(0x18, 3);
    ASSERT_NE(newest, nullptr);
    EXPECT_TRUE(oldest->marked);
    EXPECT_FALSE(younger->marked);
    EXPECT_FALSE(newest->marked);

    // Type 1 culling compares a thousandth of the distance with the outer radius.
    EXPECT_NE(Start(0x15, 1, {10000, 0, 0}, 10), nullptr);
    EXPECT_EQ(Start(0x15, 2, {11000, 0, 0}, 10), nullptr);
}

TEST_F(SfxFixture, InstanceLimitWithTakeOverMovesTheQuietestAndDropsTheNewStart)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x20).Type(3).Byte(8, 2).Byte(27, 1).Add({0}); });
    KWAudioSFX* near = core.Start3D(0x20, std::vector<float>{0, 0, 0}.data(), 1, -1, 0, 1000, 0);
    KWAudioSFX* far = core.Start3D(0x20, std::vector<float>{900, 0, 0}.data(), 2, -1, 0, 1000, 0);
    ASSERT_TRUE(near && far);
    EXPECT_EQ(core.Start3D(0x20, std::vector<float>{100, 0, 0}.data(), 3, -1, 0, 1000, 0), nullptr);
    EXPECT_EQ(far->instance, 3u);
    EXPECT_EQ(far->position[0], 100.0f);
    EXPECT_EQ(near->instance, 1u);
    core.Tick(2);
    EXPECT_EQ(core.LiveCount(), 2);
}

// A stream (here of the lowest priority) neither counts against the budget nor is ever
// taken; an instance already taken is not taken again, the next lowest goes instead.
TEST_F(SfxFixture, VoiceBudgetStealsTheLowestPriority)
{
    Load(
        [](AudioBankFileBuilder& b) {
            b.AddEffect(0x30).Priority(50).Add({0});
            b.AddEffect(0x31).Priority(10).Add({0});
            b.AddEffect(0x32).Priority(60).Byte(16, 1).Add({0});
            b.AddEffect(0x33).Priority(5).Add({-1});
        },
        AudioStreamInitBuilder().EffectStream({}, AudioStreamInitBuilder::MonoTone(500, 56 * 200)).Build());
    KWAudioSFX* stream = Start(0x33);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->isStream);
    KWAudioSFX* low = Start(0x31);
    std::vector<KWAudioSFX*> middle;
    for (int i = 0; i < 22; ++i) {
        middle.push_back(Start(0x30, 10 + i));
        ASSERT_NE(middle.back(), nullptr);
    }
    EXPECT_FALSE(low->marked);
    middle.push_back(Start(0x30, 99));  // 23 voices in use
    ASSERT_NE(middle.back(), nullptr);
    EXPECT_TRUE(low->marked);
    EXPECT_FALSE(stream->marked);
    EXPECT_EQ(std::count_if(middle.begin(), middle.end(), [](const KWAudioSFX* s) { return s->marked != 0; }), 0);
    // With byte 16 the new start is refused too once over the budget, and one more of
    // priority 50 is taken.
    EXPECT_EQ(Start(0x32, 100), nullptr);
    EXPECT_FALSE(stream->marked);
    EXPECT_EQ(std::count_if(middle.begin(), middle.end(), [](const KWAudioSFX* s) { return s->marked != 0; }), 1);
}

TEST_F(SfxFixture, SequencesInOrderAndShuffledLayersAndRetrigger)
{
    Load([](AudioBankFileBuilder& b) {
        b.AddEffect(0x40).Byte(19, 1).Add({0}).Add({1}).Add({2});
        b.AddEffect(0x41).Byte(19, 1).Byte(21, 1).Add({0}).Add({1}).Add({2}).Add({3});
        b.AddEffect(0x42).Byte(19, 1).Byte(23, 1).Add({1}).Add({3});
        b.AddEffect(0x43).Byte(22, 1).Add({2});
        b.AddEffect(0x48).Byte(19, 1).Byte(23, 1).Delays(40, 40).Add({0}).Add({2});
    });
    ASSERT_NE(Start(0x40), nullptr);
    for (int i = 0; i < 4; ++i) {
        StopAllVoices();
        core.Tick();
    }
    EXPECT_EQ(RequestedSamples(), (std::vector<std::string>{"1", "2", "3"}));
    core.Tick(2);
    EXPECT_EQ(core.LiveCount(), 0);

    core.calls.clear();
    ASSERT_NE(Start(0x41), nullptr);
    for (int i = 0; i < 5; ++i) {
        StopAllVoices();
        core.Tick();
    }
    const auto shuffled = RequestedSamples();
    EXPECT_EQ(std::set<std::string>(shuffled.begin(), shuffled.end()), (std::set<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(shuffled.size(), 4u);

    core.calls.clear();
    ASSERT_NE(Start(0x42), nullptr);
    EXPECT_TRUE(RequestedSamples().empty());  // layers start at the first tick
    core.Tick();
    EXPECT_EQ(RequestedSamples(), (std::vector<std::string>{"2", "4"}));
    EXPECT_EQ(core.Count("KeyOn"), 2);
    // The layered instance lives while its layers play and goes once they have finished.
    core.Tick(3);
    EXPECT_EQ(core.LiveCount(), 1);
    StopAllVoices();
    core.Tick(2);
    EXPECT_EQ(core.LiveCount(), 0);

    // Layers wait for their delay (40 ms: the third 16 ms tick).
    core.calls.clear();
    ASSERT_NE(Start(0x48), nullptr);
    core.Tick(2);
    EXPECT_TRUE(RequestedSamples().empty());
    core.Tick();
    EXPECT_EQ(RequestedSamples(), (std::vector<std::string>{"1", "3"}));
    core.Tick(3);
    EXPECT_EQ(core.LiveCount(), 1);
    StopAllVoices();
    core.Tick(2);
    EXPECT_EQ(core.LiveCount(), 0);

    core.calls.clear();
    KWAudioSFX* again = Start(0x43);
    StopAllVoices();
    core.Tick(2);
    EXPECT_EQ(RequestedSamples(), (std::vector<std::string>{"3", "3"}));
    EXPECT_TRUE(again->live);
}

// A slot released before its delay has run out stays empty while the delay counts on:
// a retrigger (40 ms) starts the sample again, and a sequence (40 ms between entries)
// its next entry, on the third 16 ms tick after the sample stopped.
TEST_F(SfxFixture, RetriggerAndSequenceDelaysCountOnAfterTheSampleStopped)
{
    Load([](AudioBankFileBuilder& b) {
        b.AddEffect(0x49).Byte(22, 1).Delays(40, 40).Add({2});
        b.AddEffect(0x4A).Byte(19, 1).Delays(40, 40).Add({0}).Add({1});
    });
    struct Case {
        uint32_t hash;
        std::vector<std::string> first, afterDelay;
    };
    for (const Case& c : {Case{0x49, {"3"}, {"3", "3"}}, Case{0x4A, {"1"}, {"1", "2"}}}) {
        core.calls.clear();
        ASSERT_NE(Start(c.hash), nullptr) << c.hash;
        StopAllVoices();
        core.Tick(2);
        EXPECT_EQ(RequestedSamples(), c.first) << c.hash;
        core.Tick();
        EXPECT_EQ(RequestedSamples(), c.afterDelay) << c.hash;
        core.Remove(0, 0xFFFFFFFF);
        StopAllVoices();
        core.Tick(2);
        ASSERT_EQ(core.LiveCount(), 0) << c.hash;
    }
}

// A sequence whose delay is negative overlaps: the playing entry (100 ms long) is cut
// and the next one starts at the first tick with less than 50 ms of it left.
TEST_F(SfxFixture, SequenceWithANegativeDelayStartsTheNextEntryEarly)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x44).Byte(19, 1).Delays(-50, -50).Add({0}).Add({1}); });
    ASSERT_NE(Start(0x44), nullptr);
    const std::vector<std::vector<std::string>> afterTick = {{"1"}, {"1"}, {"1"}, {"1", "2"}};
    for (size_t t = 0; t < afterTick.size(); ++t) {
        core.Tick();  // 16 ms
        EXPECT_EQ(RequestedSamples(), afterTick[t]) << "tick " << t + 1;
    }
}

// A single-sample start that finds no voice is refused for good: the instance goes,
// and a retriggering effect does not come back once voices are free again.
TEST_F(SfxFixture, SingleSampleWithoutAVoiceIsRemovedNotRetriggered)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x45).Byte(22, 1).Add({0}); });
    core.voicesAvailable = 0;
    EXPECT_EQ(Start(0x45), nullptr);
    core.voicesAvailable = RecordingAudioPlatform::kVoices;
    core.Tick(5);
    EXPECT_TRUE(RequestedSamples().empty());
    EXPECT_EQ(core.LiveCount(), 0);
}

// Remaining play time at start: the sample's play length for a sample, 1000 ms for a
// stream (both at their base frequency here).
TEST_F(SfxFixture, RemainingPlayTimeOfASampleAndOfAStream)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x46).Add({0}); b.AddEffect(0x47).Add({-1}); },
         AudioStreamInitBuilder().EffectStream({}, AudioStreamInitBuilder::MonoTone(500, 56 * 200)).Build());
    for (const auto& [hash, remaining] : {std::pair{0x46u, 100}, std::pair{0x47u, 1000}}) {
        KWAudioSFX* sfx = Start(hash);
        ASSERT_NE(sfx, nullptr) << hash;
        EXPECT_EQ(sfx->remaining, remaining) << hash;
    }
}

TEST_F(SfxFixture, CompositeChildrenFollowTheirParentAndGoWithIt)
{
    Load([](AudioBankFileBuilder& b) {
        b.AddEffect(0x50).Byte(26, 1).Add({0x0001}).Add({0x0002}).Byte(19, 1).Byte(23, 1);
        b.AddEffect(0xF00001).Add({0});
        b.AddEffect(0xF00002).Add({1});
    });
    KWAudioSFX* parent = Start(0x50, 5, {10, 20, 30});
    ASSERT_NE(parent, nullptr);
    core.Tick();
    EXPECT_EQ(core.LiveCount(), 3);
    for (KWAudioSFX* s = core.LiveHead(); s; s = s->next) {
        if (s == parent) continue;
        EXPECT_EQ(s->parent, parent);
        EXPECT_EQ(static_cast<int32_t>(s->instance), -(s->poolIndex + 1));
        EXPECT_EQ(s->position[2], 30.0f);
    }
    core.Remove(5, 0xFFFFFFFF);
    core.Tick(3);
    EXPECT_EQ(core.LiveCount(), 0);
}

// A composite of one entry (no sequence, no layers) starts its child at once and lives
// with it; one whose child effect is not loaded is refused and leaves nothing behind.
TEST_F(SfxFixture, SingleEntryCompositeStartsOnlyWithItsChild)
{
    Load([](AudioBankFileBuilder& b) {
        b.AddEffect(0x53).Byte(26, 1).Add({0x0001});
        b.AddEffect(0x54).Byte(26, 1).Add({0x0009});
        b.AddEffect(0xF00001).Add({0});
    });
    KWAudioSFX* parent = Start(0x53, 5);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(core.LiveCount(), 2);
    core.Tick(2);
    EXPECT_EQ(core.LiveCount(), 2);
    EXPECT_FALSE(parent->marked);
    ASSERT_NE(parent->slots[0].handle, nullptr);
    EXPECT_EQ(parent->slots[0].handle->isChild, 1u);

    EXPECT_EQ(Start(0x54, 6), nullptr);
    core.Tick(2);
    EXPECT_EQ(core.LiveCount(), 2);
}

// Paused composite parents keep the handles of children already gone, until all 100
// handles are held. A composite start whose child then finds no handle for its parent
// removes that child at once: it never starts a layer of its own.
TEST_F(SfxFixture, CompositeChildWithoutAParentHandleIsRemoved)
{
    Load([](AudioBankFileBuilder& b) {
        AudioBankFileBuilder::Effect& holder = b.AddEffect(0x51).Byte(26, 1).Byte(19, 1).Byte(23, 1);
        for (int i = 0; i < KWAudioSFX::kSlots; ++i) holder.Add({0x0002});
        b.AddEffect(0x52).Byte(26, 1).Add({0x0002});
        b.AddEffect(0xF00002).Byte(19, 1).Byte(23, 1).Delays(16, 16).Add({0});
    });
    std::vector<KWAudioSFX*> holders;
    for (int i = 0; i < KWAudioBase::kVoiceHandles / KWAudioSFX::kSlots; ++i) {
        KWAudioSFX* h = Start(0x51, 10 + i);
        ASSERT_NE(h, nullptr);
        core.Tick();  // its twenty children start, one handle each
        core.PauseInstance(*h);
        core.Remove(0, 0xF00002);
        core.Tick();
        ASSERT_EQ(core.LiveCount(), i + 1);
        holders.push_back(h);
    }
    core.calls.clear();
    EXPECT_EQ(Start(0x52, 99), nullptr);
    core.Tick(4);
    EXPECT_TRUE(RequestedSamples().empty());
    EXPECT_EQ(core.LiveCount(), static_cast<int>(holders.size()));
}

TEST_F(SfxFixture, RemoveAllEmptiesTheListAndAFullPoolIsReported)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x60).Add({0}); });
    for (int i = 0; i < KWAudioBase::kMaxEffects; ++i) Start(0x60, i + 1);
    EXPECT_EQ(core.LiveCount(), KWAudioBase::kMaxEffects);
    EXPECT_EQ(Start(0x60, 99), nullptr);
    EXPECT_TRUE(core.Printed("SFX list full\n"));
    core.Remove(0, 0xFFFFFFFF);
    core.Tick();
    // The voices stop at their key-off and are given back in the removal step itself.
    for (bool l : core.locked) EXPECT_FALSE(l);
    core.Tick();
    EXPECT_EQ(core.LiveCount(), 0);
    EXPECT_EQ(core.Status().Load(KWAudioStatusBlock::kLiveEffectCount), 0u);
    for (bool l : core.locked) EXPECT_FALSE(l);
}

TEST_F(SfxFixture, StatusBlockListsLiveEffectsNewestFirst)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x70).Add({0}); b.AddEffect(0x71).Add({1}); });
    Start(0x70, 11);
    Start(0x71, 12);
    core.Tick();
    const KWAudioStatusBlock& s = core.Status();
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kLiveEffectCount), 2u);
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kLiveEffectPairs), 0x71u);
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kLiveEffectPairs + 1), 12u);
    EXPECT_EQ(s.Load(KWAudioStatusBlock::kLiveEffectPairs + 2), 0x70u);
}

// A moved instance keeps its new place through the following ticks (coordinates
// clamped to +-1e9); an instance the call does not name stays where it was.
TEST_F(SfxFixture, SetPositionMovesTheNamedInstanceForGood)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x70).Add({0}); });
    KWAudioSFX* moved = Start(0x70, 1, {0, 0, 0});
    KWAudioSFX* other = Start(0x70, 2, {5, 6, 7});
    ASSERT_TRUE(moved && other);
    core.Tick();
    core.SetPosition({2e9f, 40.0f, -3e9f}, 1, 0x70);
    const std::vector<float> expected{1e9f, 40.0f, -1e9f};
    EXPECT_EQ(std::vector<float>(moved->voicePosition, moved->voicePosition + 3), expected);
    core.Tick(2);
    EXPECT_EQ(std::vector<float>(moved->position, moved->position + 3), expected);
    EXPECT_EQ(std::vector<float>(moved->voicePosition, moved->voicePosition + 3), expected);
    EXPECT_EQ(std::vector<float>(other->position, other->position + 3), (std::vector<float>{5, 6, 7}));
}

TEST_F(SfxFixture, PrecachedStreamIsTakenOverOrDroppedAfterItsHold)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x80).Add({-1}); },
         AudioStreamInitBuilder().EffectStream({}, AudioStreamInitBuilder::MonoTone(500, 56 * 200)).Build());
    KWAudioStreamEngine& streams = core.m_Streams;
    core.m_Debug[2] = 1;
    core.Precache(0x80, 10);
    ASSERT_EQ(core.LiveCount(), 1);
    EXPECT_EQ(core.LiveHead()->precacheCountdown, 30);
    EXPECT_EQ(streams.NQ_CountEffectStreams(), 1);
    core.Tick(5);
    EXPECT_TRUE(streams.NQ_GetStream(2)->primed);
    EXPECT_EQ(streams.NQ_GetStream(2)->startRequest, 0u);  // opened and primed, not keyed on
    KWAudioSFX* taken = Start(0x80, 42);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->precacheCountdown, 0);
    EXPECT_EQ(taken->instance, 42u);
    EXPECT_EQ(streams.NQ_GetStream(2)->startRequest, 1u);
    core.Tick();
    EXPECT_TRUE(streams.NQ_GetStream(2)->voicePlaying);
    EXPECT_EQ(core.LiveCount(), 1);
    EXPECT_TRUE(core.Printed("<GOOD> Started Pre-Cache Stream 1AF00080 Counter = 25/30\n"));
    EXPECT_FALSE(core.Printed("<BAD> Started NON - Pre-Cache Stream"));

    core.Remove(0, 0xFFFFFFFF);
    core.Tick(4);
    ASSERT_EQ(core.LiveCount(), 0);
    EXPECT_TRUE(streams.NQ_IsStreamFree(2));

    // Never started: dropped after the hold + 20 ticks, its stream keyed off.
    core.Precache(0x80, 10);
    core.Tick(29);
    ASSERT_EQ(core.LiveCount(), 1);
    EXPECT_FALSE(core.LiveHead()->marked);
    core.Tick();
    EXPECT_TRUE(core.LiveHead()->marked);
    core.Tick(4);
    EXPECT_EQ(core.LiveCount(), 0);
    // A start with nothing pre-cached says so.
    EXPECT_FALSE(core.Printed("<BAD> Started NON - Pre-Cache Stream"));
    ASSERT_NE(Start(0x80, 7), nullptr);
    EXPECT_TRUE(core.Printed("<BAD> Started NON - Pre-Cache Stream 1AF00080\n"));
    core.Remove(0, 0xFFFFFFFF);
    core.Tick(4);
    ASSERT_EQ(core.LiveCount(), 0);
    // A hold of 0 or less is the longest hold (200 + 20 ticks), never a negative countdown.
    core.Precache(0x80, -50);
    ASSERT_EQ(core.LiveCount(), 1);
    EXPECT_EQ(core.LiveHead()->precacheCountdown, 220);
}

// Pausing an instance pauses the voices of its own slots. A composite parent's slots
// hold its children, which are instances of their own: the parent's pause and resume
// reach no voice. A pre-cached stream is left alone: its volume stays for the start
// that takes it over.
TEST_F(SfxFixture, PauseAndResumeSkipChildSlotsAndPreCachedStreams)
{
    Load([](AudioBankFileBuilder& b) {
             b.AddEffect(0x55).Byte(26, 1).Byte(19, 1).Byte(23, 1).Add({0x0001});
             b.AddEffect(0xF00001).Add({0});
             b.AddEffect(0x80).Add({-1});
         },
         AudioStreamInitBuilder().EffectStream({}, AudioStreamInitBuilder::MonoTone(500, 56 * 200)).Build());
    KWAudioSFX* parent = Start(0x55, 5);
    ASSERT_NE(parent, nullptr);
    core.Tick();
    ASSERT_EQ(core.LiveCount(), 2);
    KWAudioSFX* child = core.LiveHead() == parent ? parent->next : core.LiveHead();
    ASSERT_EQ(child->parent, parent);
    core.calls.clear();
    core.PauseInstance(*parent);
    EXPECT_EQ(parent->paused, 1u);
    core.ResumeInstance(*parent);
    EXPECT_EQ(parent->paused, 0u);
    EXPECT_EQ(core.Count("Pause"), 0);
    EXPECT_EQ(core.Count("Resume"), 0);
    EXPECT_EQ(core.Count("Volume"), 0);
    // The child's own pause does reach its voice.
    core.PauseInstance(*child);
    core.ResumeInstance(*child);
    EXPECT_EQ(core.Count("Pause"), 1);
    EXPECT_EQ(core.Count("Resume"), 1);
    core.Remove(0, 0xFFFFFFFF);
    StopAllVoices();
    core.Tick(4);
    ASSERT_EQ(core.LiveCount(), 0);

    KWAudioStreamEngine& streams = core.m_Streams;
    core.Precache(0x80, 10);
    KWAudioSFX* cached = core.LiveHead();
    core.Tick(5);
    ASSERT_TRUE(streams.NQ_GetStream(2)->primed);
    core.PauseInstance(*cached);
    EXPECT_EQ(streams.NQ_GetStreamVolume(2), 100);
    core.ResumeInstance(*cached);
    ASSERT_EQ(Start(0x80, 7), cached);
    core.Tick();
    EXPECT_TRUE(streams.NQ_GetStream(2)->voicePlaying);
    EXPECT_EQ(streams.NQ_GetStreamVolume(2), 100);
}

// A stream effect's start takes over only a live pre-cached instance of the same
// effect: not one that already plays, not one marked for removal, not one of
// another effect. Each of those starts an instance of its own.
TEST_F(SfxFixture, OnlyALivePreCachedInstanceOfTheSameEffectIsTakenOver)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x80).Add({-1}); b.AddEffect(0x81).Add({-1}); },
         AudioStreamInitBuilder().EffectStream({}, AudioStreamInitBuilder::MonoTone(500, 56 * 200)).Build());
    // (A pre-cached instance keeps its stream until its countdown has run out.)
    auto clear = [&] {
        core.Remove(0, 0xFFFFFFFF);
        core.Tick(40);
        ASSERT_EQ(core.LiveCount(), 0);
    };
    // Already playing.
    KWAudioSFX* playing = Start(0x80, 1);
    ASSERT_NE(playing, nullptr);
    core.Tick();
    KWAudioSFX* second = Start(0x80, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, playing);
    EXPECT_EQ(playing->instance, 1u);
    EXPECT_EQ(core.LiveCount(), 2);
    clear();
    // Pre-cached, but another effect.
    core.Precache(0x81, 10);
    KWAudioSFX* other = core.LiveHead();
    KWAudioSFX* started = Start(0x80, 3);
    ASSERT_NE(started, nullptr);
    EXPECT_NE(started, other);
    EXPECT_EQ(other->instance, 0u);
    EXPECT_GT(other->precacheCountdown, 0);
    clear();
    // Pre-cached, but marked for removal.
    core.Precache(0x80, 10);
    KWAudioSFX* removed = core.LiveHead();
    core.Remove(0, 0x80);
    KWAudioSFX* fresh = Start(0x80, 4);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, removed);
    EXPECT_FALSE(fresh->marked);
    EXPECT_EQ(fresh->instance, 4u);
}

// With the debug setting the start warns of a positional effect (types 1, 3 and 5)
// started with an outer radius of 0 or less, and of one started at the unset position.
TEST_F(SfxFixture, StartWarningsNeedTheDebugSettingAndAPositionalType)
{
    Load([](AudioBankFileBuilder& b) {
        b.AddEffect(0x90).Type(0).Add({0});
        b.AddEffect(0x91).Type(1).Priority(100).Add({0});
        b.AddEffect(0x93).Type(3).Add({0});
    });
    const std::vector<float> unset{-99999.0f, -99999.0f, -99999.0f}, origin{0, 0, 0};
    struct Case {
        uint32_t debug, hash;
        int32_t outer;
        std::vector<float> position;
        bool radiusWarning, positionWarning;
    };
    const Case cases[] = {
        {1, 0x91, 0, origin, true, false},  {1, 0x93, -5, origin, true, false}, {1, 0x91, 10, origin, false, false},
        {1, 0x90, 0, origin, false, false}, {0, 0x91, 0, origin, false, false}, {1, 0x93, 10, unset, false, true},
        {1, 0x90, 10, unset, false, false}, {0, 0x93, 10, unset, false, false},
    };
    for (const Case& c : cases) {
        core.lines.clear();
        core.m_Debug[0] = c.debug;
        core.Start3D(c.hash, c.position.data(), 1, -1, 0, c.outer, 0);
        const std::string hc = c.hash == 0x90 ? "0x000090" : c.hash == 0x91 ? "0x000091" : "0x000093";
        const std::string at = std::to_string(c.hash) + " outer " + std::to_string(c.outer) + " debug " + std::to_string(c.debug);
        EXPECT_EQ(core.Printed("WARNING: 3d sound started with OuterRadius<=0. HC = " + hc + "\n"), c.radiusWarning) << at;
        EXPECT_EQ(core.Printed("WARNING: 3d sound started without position set. HC = " + hc + "\n"), c.positionWarning) << at;
    }
}

// An effect whose hash two banks define: the running instance came from the bank
// found second, the new start from the bank found first, whose definition guards the
// group. The guard removes the running instance, which then counts for no limit: with
// the instance limit reached and no other instance left to give way, the start is
// refused.
TEST_F(SfxFixture, AStartWhoseLimitHasNoInstanceLeftToGiveWayIsRefused)
{
    Load([](AudioBankFileBuilder& b) { b.AddEffect(0x99).Add({0}); });
    AudioBankFileBuilder plain, guarded;
    for (AudioBankFileBuilder* b : {&plain, &guarded}) {
        AudioBankFileBuilder::Sample s;
        s.data = TestSupport::PatternBytes(64);
        s.rate = 22050;
        b->AddSample(s);
    }
    plain.AddEffect(0xA1).Byte(8, 1).Word16(12, 4).Byte(14, 1).Add({0});
    guarded.AddEffect(0xA1).Byte(8, 1).Word16(12, 4).Byte(14, 1).Byte(29, 1).Add({0});
    core.LoadBank(0xBB, "PLAIN", plain.Build());
    ASSERT_TRUE(core.BankLoaded(0xBB));
    KWAudioSFX* running = Start(0xA1, 1);
    ASSERT_NE(running, nullptr);
    core.Tick();
    core.UnloadSoundBank(0xBA);
    core.Tick(3);
    ASSERT_FALSE(core.BankLoaded(0xBA));
    core.LoadBank(0xBA, "GUARDED", guarded.Build());
    ASSERT_TRUE(core.BankLoaded(0xBA));
    core.calls.clear();
    EXPECT_EQ(Start(0xA1, 2), nullptr);
    EXPECT_TRUE(running->marked);
    EXPECT_TRUE(RequestedSamples().empty());
}
