#pragma once
// XItemHandler_Switch_Watchbot: the handler of a switch only the watch-bot works (type
// 90). While the player steers the watch-bot and the watch-bot, close by, aims at the
// switch's upright target square, the switch is used once (message 0x100, or 0x200 when
// on) and is used again only after the watch-bot has aimed away. Three arcs play between
// the switch's markers A and B.
#include "Code/Game/items/XItemHandler_Interactive.h"

class XEffect_Arc;
class XItemHandler_WatchBot;

class XItemHandler_Switch_Watchbot : public XItemHandler_Interactive {
public:
    static constexpr HashCode kAnchorMarker = 0x10000020, kArcMarkerA = 0x10000021, kArcMarkerB = 0x10000022;
    static constexpr int kArcCount = 3;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The arcs when none exists, then the script update.
    bool Update() override;
    // The watch-bot's use of the switch; true while it can be worked.
    bool UpdateActive() override;

    // Whether the watch-bot item aims at the switch (see the source).
    bool IsAimedAtBy(const XItem* watchBot, const XItemHandler_WatchBot& handler) const;
    // Makes the arcs whose slots are empty, from marker A to marker B (both needed).
    void CreateArcs();

    bool m_InUse = false;
    XEffect_Arc* m_pArcs[kArcCount] = {};
};
