// Clocks, lights and footprints: the clock's countdown ticks, its time of day, its
// hands; the light's pose after a restore; the footprint's fade.
#include "Code/Game/items/XItemHandler_Clock.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XItemHandler_FootPrint.h"
#include "Code/Game/items/XItemHandler_Light.h"
#include "Code/Game/items/XTrigger_Clock.h"
#include "Code/Game/items/XTrigger_Light.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "tests/support/DeviceLevel.h"
#include "Kordwell/sound/KWSoundClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace TestSupport;

constexpr HashCode kTickSound = 0x1AF00777;

constexpr HashCode kDigitalScript = 0x04000031;

class ClockTest : public DeviceLevel {
protected:
    // The digital clock's script: its eight channels (named 0x1500005E to 0x15000065)
    // start on the plain model; the digit models 0x02000040 + d and the colon 0x0200004A.
    void AddToLevel(GeoFileBuilder& b) override
    {
        for (HashCode e = 0x02000040; e <= 0x0200004A; ++e) b.AddEntityEntry(e, b.AddEntity(0));
        ScriptSpec digital;
        digital.channelStates = std::vector<uint16_t>(8, 0);
        digital.curves = std::vector<ScriptSpec::Curve>(8);
        for (uint8_t i = 0; i < 8; ++i)
            digital.events.push_back(ScriptSpec::Resource(3, 0, 60, i, i, -1, kModel, 255, 0x1500005E + i));
        digital.events.push_back(ScriptSpec::Short(18, 60));
        b.AddScript(kDigitalScript, digital);
    }
    // A clock with the options, linked to an object-audio trigger naming its tick.
    XItemHandler_Clock* Clock(uint32_t options, uint32_t on = 1, HashCode script = kPlainScript)
    {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowClock).Entity(int32_t(script)).Param(0, on).Param(1, options)
                      .Target(0, 1));
        table.Add(TriggerSpec().Row(kRowObjectAudio).Param(0, kTickSound).Param(2, 0xFFFFFFFFu));
        clock = Build<XTrigger_Clock>(table);
        EXPECT_EQ(clock->GetClass(), &XTrigger_Clock::s_Class);
        clock->Activate();
        EXPECT_NE(clock->m_pItem, nullptr);
        return clock->m_pItem ? static_cast<XItemHandler_Clock*>(clock->m_pItem->m_pHandler) : nullptr;
    }
    // Voices of the tick sound on the sound client (the level's in-memory reader).
    static int Ticks()
    {
        int n = 0;
        for (KWListNode* v = g_SoundClient ? g_SoundClient->m_Voices.m_pFirst : nullptr; v; v = v->m_pNext)
            if (KWSoundVoice::FromClientNode(v)->m_SoundId == kTickSound) ++n;
        return n;
    }
    static float HandAngle(const KWItemAnimator* hand)
    {
        const KWVector& r = hand->m_Rotation;
        return KWQuat{r.x, r.y, r.z, r.w}.ToEuler(KW_EULER_ZYX).z;
    }
    XTrigger_Clock* clock = nullptr;
};

}  // namespace

// A frozen clock fed by a countdown (kind 3: minutes, seconds, hundredths) ticks its
// sound 0 each time the seconds change and ignores a repeated hundredths value; it
// does not follow the world's time of day.
TEST_F(ClockTest, FrozenCountdownTicksOnSecondsChange)
{
    ASSERT_NE(g_SoundClient, nullptr);
    XItemHandler_Clock* h = Clock(XTrigger_Clock::OPT_FROZEN);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->m_Frozen);
    EXPECT_FALSE(h->m_Digital);
    EXPECT_EQ(clock->GetSoundId(0), kTickSound);
    EXPECT_EQ(clock->GetSoundId(2), 0x1AF0050Du);  // the object audio names none for the loop
    const struct {
        int32_t a, b, c;
        int ticks;
    } steps[] = {{2, 59, 50, 1}, {2, 59, 40, 1}, {2, 59, 40, 1}, {2, 58, 90, 2}, {2, 58, 80, 2}, {1, 0, 10, 3}};
    for (const auto& s : steps) {
        h->m_Changed = false;
        h->SetTime(s.a, s.b, s.c, 3);
        EXPECT_EQ(Ticks(), s.ticks) << s.b << ":" << s.c;
        EXPECT_EQ(h->m_Hours, uint8_t(s.a));
        EXPECT_EQ(h->m_Minutes, uint8_t(s.b));
        EXPECT_EQ(h->m_Seconds, uint8_t(s.c));
    }
    h->m_Changed = false;
    h->SetTime(1, 0, 10, 2);  // the same c: nothing at all
    EXPECT_FALSE(h->m_Changed);
    g_GameItemEnv.m_TimeOfDay[2] = 33;
    h->UpdateScript();
    EXPECT_EQ(h->m_Seconds, 10);
    g_GameItemEnv.m_TimeOfDay[2] = 0;
}

// An unfrozen clock follows the world's time of day while on; off it keeps its time.
// The hour and minute hands glide 3 % a frame, the second hand jumps.
TEST_F(ClockTest, TimeOfDayAndHands)
{
    XItemHandler_Clock* h = Clock(0);
    ASSERT_NE(h, nullptr);
    XItem* item = clock->m_pItem;
    const auto entry = [](HashCode id) { return ScriptSpec::Resource(3, 0, 10, 0, 0, -1, kModel, 255, id); };
    for (HashCode id : {XItemHandler_Clock::kHourHandEntry, XItemHandler_Clock::kMinuteHandEntry,
                        XItemHandler_Clock::kSecondHandEntry}) {
        const std::vector<uint8_t> e = entry(id);
        EXPECT_EQ(h->OnScriptEntryStart(item, nullptr, nullptr, e.data()), 0);
    }
    ASSERT_NE(h->m_pHourHand, nullptr);
    ASSERT_NE(h->m_pSecondHand, nullptr);
    KWItemAnimator* hour = h->m_pHourHand;
    const std::vector<uint8_t> again = entry(XItemHandler_Clock::kHourHandEntry);
    EXPECT_EQ(h->OnScriptEntryStart(item, nullptr, nullptr, again.data()), 0);
    EXPECT_EQ(h->m_pHourHand, hour);  // made once
    const std::vector<uint8_t> other = entry(0x15000058);
    EXPECT_EQ(h->OnScriptEntryStart(item, nullptr, nullptr, other.data()), 2);
    EXPECT_EQ(hour->m_RotationOrder, KW_EULER_QUAT);
    EXPECT_EQ(hour->m_Scale.y, 1.0f);  // not stretched without option 0x100

    g_GameItemEnv.m_TimeOfDay[0] = 3;
    g_GameItemEnv.m_TimeOfDay[1] = 0;
    g_GameItemEnv.m_TimeOfDay[2] = 15;
    h->UpdateScript();
    EXPECT_EQ(h->m_Hours, 3);
    EXPECT_EQ(h->m_Seconds, 15);
    EXPECT_FALSE(h->m_Changed);
    const float quarter = -90.0f * 0.017453292f;
    EXPECT_NEAR(HandAngle(h->m_pHourHand), quarter * 0.03f, 1e-4f);
    EXPECT_NEAR(HandAngle(h->m_pSecondHand), quarter, 1e-4f);
    h->UpdateScript();
    EXPECT_NEAR(HandAngle(h->m_pHourHand), quarter * (1.0f - 0.97f * 0.97f), 1e-4f);

    clock->ReceiveMessage(0x200, nullptr);
    EXPECT_EQ(clock->m_On, 0);
    g_GameItemEnv.m_TimeOfDay[2] = 16;
    h->UpdateScript();
    EXPECT_EQ(h->m_Seconds, 15);  // off: keeps its time
    clock->ReceiveMessage(0x100, nullptr);
    h->UpdateScript();
    EXPECT_EQ(h->m_Seconds, 16);
    for (int8_t& v : g_GameItemEnv.m_TimeOfDay) v = 0;

    XBinaryBuffer buffer;
    ASSERT_EQ(clock->SaveState(buffer), 28);
    clock->m_On = 0;
    buffer.SetReadPosition(0);
    ASSERT_TRUE(clock->LoadState(buffer, 28, 0));
    EXPECT_EQ(clock->m_On, 1);
}

// A digital clock shows 12:34:56 digit by digit, tens before units, with colons between.
TEST_F(ClockTest, DigitalClockShowsEachDigitInItsPlace)
{
    XItemHandler_Clock* h = Clock(XTrigger_Clock::OPT_FROZEN | XTrigger_Clock::OPT_DIGITAL, 1, kDigitalScript);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->m_Digital);
    KWItemAnimator_Script* script = h->GetScriptAnimator();
    ASSERT_NE(script, nullptr);
    script->RunEvents(1.0f);
    const KWGeoFileHeader* header = GetGeoFile(kLevel)->GetImage();
    const auto shown = [&](int i) {
        const KWItemAnimator* a = script->FindItemByHash(0x1500005E + i);
        return a ? a->m_GeoRef.FindEntry() : nullptr;
    };
    for (int i = 0; i < 8; ++i) ASSERT_EQ(shown(i), header->FindEntry(kModel)) << i;
    h->SetTime(12, 34, 56, 2);
    h->UpdateScript();
    const HashCode colon = 0x0200004A;
    const HashCode expected[8] = {0x02000041, 0x02000042, colon, 0x02000043, 0x02000044, colon, 0x02000045, 0x02000046};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(shown(i), header->FindEntry(expected[i])) << i;
}

// A light shows label 0 after a restore while on, its saved time while off; messages
// switch it and its record keeps the byte.
TEST_F(ClockTest, LightPoseFollowsItsTrigger)
{
    auto* light = Build<XTrigger_Light>(TriggerSpec().Row(kRowLight).Entity(int32_t(kDeviceScript)).Param(0, 1));
    ASSERT_EQ(light->GetClass(), &XTrigger_Light::s_Class);
    EXPECT_EQ(light->m_On, 1);
    light->Activate();
    ASSERT_NE(light->m_pItem, nullptr);
    auto* h = light->m_pItem->m_pHandler;
    ASSERT_EQ(h->GetClass(), &XItemHandler_Light::s_Class);
    KWItemAnimator* script = light->m_pItem->GetFirstAnimator();
    const auto value = reinterpret_cast<uintptr_t>(script);
    light->m_ScriptTime = 1.5f;
    Post(h, Event(XItemHandler_Script::kEventRestorePose), value);
    EXPECT_NEAR(script->GetTime(), 10.0f / 30.0f, 1e-4f);
    light->ReceiveMessage(0x200, nullptr);
    EXPECT_EQ(light->m_On, 0);
    Post(h, Event(XItemHandler_Script::kEventRestorePose), value);
    EXPECT_NEAR(script->GetTime(), 1.5f, 1e-4f);
    light->ReceiveMessage(0x100, nullptr);
    XBinaryBuffer buffer;
    ASSERT_EQ(light->SaveState(buffer), 28);
    light->m_On = 0;
    buffer.SetReadPosition(0);
    ASSERT_TRUE(light->LoadState(buffer, 28, 0));
    EXPECT_EQ(light->m_On, 1);
}

// A footprint placed at full fade goes after 200 frames at 60 frames a second.
TEST(FootPrintHandler, FadesOutInTwoHundredFrames)
{
    g_FrameRate.frameFactor = 1.0f;
    XItem item;
    auto* h = static_cast<XItemHandler_FootPrint*>(XItemHandler_FootPrint::Create());
    EXPECT_FALSE(h->Update());  // no item
    item.SetHandler(h);
    EXPECT_EQ(h->m_Lifetime, 10.0f);
    item.SetCurrentFade(1.0f);
    int frames = 0;
    while (!(item.m_Flags & XItemHandler_FootPrint::kRemoveFlag) && frames < 400) {
        EXPECT_TRUE(h->Update());
        ++frames;
    }
    EXPECT_NEAR(frames, 200, 1);
    EXPECT_EQ(item.m_CurrentFade, 0.0f);
    EXPECT_EQ(item.m_TargetFade, 0.0f);
}
