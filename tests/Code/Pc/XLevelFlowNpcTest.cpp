// The non-player character and the transporter in the whole program on the generated
// data set: the test level's spawners make their characters with their real classes;
// the player standing by the character takes it as its interaction target, shows the
// talk icon above its head, and the interaction control shows one of its remarks; the
// transporter flies along its route and its drop point drops a monster that falls
// (AI_Fall); 600 frames pass without a fatal report.
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"
#include "Code/Game/ai/XItemHandler_Npc.h"
#include "Code/Game/ai/XItemHandler_Transporter.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Monster_Transporter.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/ItemEffectData.h"
#include "tests/support/engine/FlowHarness.h"
#include "tests/support/engine/FramePixels.h"
#include "tests/support/engine/ViewCommandReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

constexpr int kNpcFlowKeyE = 0x08;  // the interaction control's key (SDL scancode)

int NpcFlowFatalReports(const FlowHarness& h)
{
    return int(std::count_if(h.app.log.begin(), h.app.log.end(),
                             [](const std::string& l) { return l.rfind("Message[Tovrel]", 0) == 0; }));
}

// The text the message box shows or has queued; -1 without one.
int32_t NpcFlowShownText()
{
    if (g_HudMessageQueue.GetCount()) return g_HudMessageQueue[0].textId;
    const XHudMessageBox* box = g_Hud ? g_Hud->GetMessageBox() : nullptr;
    return box && box->m_HasMessage ? box->m_Current.textId : -1;
}

// The player half way from its start to the character (away from the alert icon that
// stands at the start), facing it; two frames pass.
void NpcFlowStandByTheCharacter(FlowHarness& h, const KWTrigger& npcSpawner)
{
    XItem* item = g_PlayerHandler->GetItem();
    KWVector toNpc = npcSpawner.m_Position - item->m_Position;
    toNpc.y = 0.0f;
    item->m_Position = item->m_Position + toNpc * 0.5f;
    item->m_Rotation.y = std::atan2(toNpc.x, toNpc.z);
    h.Frame(2);
}

}  // namespace

TEST(LevelFlowNpc, TheCharacterTalksAndTheTransporterDropsAFallingMonster)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(T::kTestLevel));
    h.Frame(30);
    int frames = 30;

    // The spawners' characters, each of its real class.
    KWTrigger* npcSpawner = g_TriggerManager.GetTrigger(T::kNpc);
    ASSERT_TRUE(IsKindOf(npcSpawner, &XTrigger_NPC::s_Class));
    XItem* npcItem = npcSpawner->m_pItem;
    ASSERT_NE(npcItem, nullptr);
    ASSERT_TRUE(IsKindOf(npcItem->m_pHandler, &XItemHandler_Npc::s_Class));
    auto* npc = static_cast<XItemHandler_Npc*>(npcItem->m_pHandler);
    EXPECT_STREQ(npc->GetClass()->m_Name, "XItemHandler_Npc");
    auto* spawner = static_cast<XTrigger_Monster_Transporter*>(g_TriggerManager.GetTrigger(T::kTransporter));
    ASSERT_TRUE(IsKindOf(spawner, &XTrigger_Monster_Transporter::s_Class));
    ASSERT_NE(spawner->m_pItem, nullptr);
    ASSERT_TRUE(IsKindOf(spawner->m_pItem->m_pHandler, &XItemHandler_Transporter::s_Class));
    auto* transporter = static_cast<XItemHandler_Transporter*>(spawner->m_pItem->m_pHandler);
    EXPECT_TRUE(transporter->HasSpline());
    EXPECT_EQ(transporter->m_SpinningParts.GetCount(), 5);

    // The player by the character: it is the interaction target, and the interaction
    // control shows a remark.
    XItemHandler_Player* player = g_PlayerHandler;
    ASSERT_NE(player, nullptr);
    NpcFlowStandByTheCharacter(h, *npcSpawner);
    frames += 2;
    EXPECT_EQ(player->m_pInteractTarget, npcItem);
    EXPECT_EQ(npc->m_InteractionActive, 1);
    // Above the player's head the talk icon of the gadget file shows the offer, once the
    // alert icon's (the start's) has faded out.
    EXPECT_EQ(player->m_InteractKind, 2);
    const int32_t talkIcon = int32_t(TestSupport::ItemEffectData::kInteractionIcons[2]);
    for (int i = 0; i < 30 && !(player->m_pInteractIcon && player->m_IconEntity == talkIcon); ++i, ++frames) h.Frame();
    ASSERT_NE(player->m_pInteractIcon, nullptr);
    EXPECT_EQ(player->m_IconEntity, talkIcon);
    // It hangs on the player's item half a unit over the head bone, at the top of the body.
    const KWVector iconAt = player->m_pInteractIcon->m_Position;
    EXPECT_NEAR(iconAt.x, 0.0f, 1e-4f);
    EXPECT_NEAR(iconAt.y, T::kPlayerHeadHeight + 0.5f, 1e-4f);
    EXPECT_NEAR(iconAt.z, 0.0f, 1e-4f);
    h.HoldKey(kNpcFlowKeyE);
    h.Frame();
    h.HoldKey(kNpcFlowKeyE, false);
    h.Frame();
    frames += 2;
    EXPECT_EQ(npc->m_Talking, 1);
    const int32_t shown = NpcFlowShownText();
    EXPECT_TRUE(shown == T::kNpcRemarkTexts[0] || shown == T::kNpcRemarkTexts[1]) << std::hex << shown;

    // The transporter flies on and drops a monster, which falls.
    const float start = spawner->GetSplinePosition();
    h.Frame();
    ++frames;
    EXPECT_GT(spawner->GetSplinePosition(), start);
    while (transporter->m_Carried.GetCount() == 0 && frames < 600) {
        h.Frame();
        ++frames;
    }
    ASSERT_EQ(transporter->m_Carried.GetCount(), 1) << frames;
    XItem* dropped = transporter->m_Carried[0];
    ASSERT_TRUE(IsKindOf(dropped->m_pHandler, &XItemHandler_Monster_Dogbot::s_Class));
    auto* monster = static_cast<XItemHandler_AI_Character*>(dropped->m_pHandler);
    h.Frame();
    ++frames;
    ASSERT_NE(monster->m_MainList.GetCurrent(), nullptr);
    EXPECT_STREQ(monster->m_MainList.GetCurrent()->GetName(), "AI_Fall");
    EXPECT_EQ(spawner->m_StateWord, 1u);

    h.Frame(std::max(0, 600 - frames));
    EXPECT_EQ(NpcFlowFatalReports(h), 0);
    EXPECT_EQ(h.app.m_QuitRequest, 0);
    EXPECT_EQ(h.Finish(), 0);
}

// On the program's own display the character's remark is drawn: once the interaction
// control has made it talk, the message box lays the remark out on one line in the lower
// half of the screen and types it out glyph by glyph, in white, before it closes.
TEST(LevelFlowNpc, TheRemarkIsDrawnInTheMessageBox)
{
    using T = GameDataSet;
    FlowHarness h;
    h.app.realDisplay = true;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(T::kTestLevel));
    h.render = true;
    h.Frame(30);
    KWTrigger* npcSpawner = g_TriggerManager.GetTrigger(T::kNpc);
    ASSERT_NE(npcSpawner, nullptr);
    ASSERT_NE(npcSpawner->m_pItem, nullptr);
    auto* npc = static_cast<XItemHandler_Npc*>(npcSpawner->m_pItem->m_pHandler);
    ASSERT_NE(g_PlayerHandler, nullptr);
    NpcFlowStandByTheCharacter(h, *npcSpawner);
    ASSERT_EQ(npc->m_InteractionActive, 1);
    h.PressKey(kNpcFlowKeyE);
    ASSERT_EQ(npc->m_Talking, 1);

    // Frame by frame until the box closes: the remark, the most lines laid out, the most
    // glyphs drawn (each of the remark's size) and the most white pixels on its line.
    int lines = 0, glyphs = 0, lit = 0, frames = 0;
    bool glyphSize = true, lowerHalf = true;
    std::u16string shown;
    for (; frames < 600 && g_Hud->m_pMessageBox; ++frames) {
        h.Frame();
        XHudMessageBox* box = g_Hud->GetMessageBox();
        if (!box || !box->m_HasMessage || !box->m_pView) continue;
        const XHudTextChannel* text = box->FindText(XHudMessageBox::kMessageText);
        ASSERT_NE(text, nullptr);
        shown = std::u16string(text->m_Text.Data(), size_t(text->m_Text.Length()));
        const XHudTextLayout& layout = text->m_Layout;
        lines = std::max(lines, int(layout.LineCount()));
        const std::vector<KWSpriteRect> sprites = TestSupport::ReadViewSprites(*box->m_pView);
        glyphs = std::max(glyphs, int(sprites.size()));
        for (const KWSpriteRect& s : sprites) {
            glyphSize = glyphSize && s.w == 2 * T::kGlyphWidth && s.h == 2 * T::kGlyphHeight;
            lowerHalf = lowerHalf && s.y > box->m_pView->Height() / 2;
        }
        if (layout.LineCount() == 0) continue;
        const int32_t line[4] = {layout.m_Rect[0], layout.m_Rect[1], layout.m_Rect[2], layout.m_Rect[3]};
        lit = std::max(lit, TestSupport::LitPixelsIn(line));
    }
    EXPECT_TRUE(shown == u"NICE DAY" || shown == u"MIND THE BOTS") << std::string(shown.begin(), shown.end());
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(glyphs, int(shown.size()));
    EXPECT_TRUE(glyphSize);
    EXPECT_TRUE(lowerHalf);
    EXPECT_GT(lit, 0) << frames << " frames";
    EXPECT_EQ(h.Finish(), 0);
}
