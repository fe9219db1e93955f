#pragma once
// XTrigger_Cutscene (map trigger type 23): places an in-engine cut-scene, whose item's
// handler (XItemHandler_Cutscene) plays the script. The trigger starts disabled and
// latched; an entry cut-scene (linked to the player trigger of the running entry, or
// any one in the front end) is the level's start trigger, others are enabled by
// messages. Only one cut-scene plays at a time. Its state record is the script
// trigger's 24 bytes.
//
// Word 0: 0x1 the handler's skip flag stays clear, 0x2 the trigger releases its file when
// the cut-scene ends, 0x100 environment list mask bit 0x2. Word 1: the handler's options.
// Word 2: 0x100 environment list mask bit 0x4, 0x400 the item is custom-lit (and the
// handler's cast and lighting bits). Word 3: 0x1 the item goes back to the map position
// when killed, 0x2 no search for a following cut-scene, 0x4 the application's cut-scene
// block flag while it plays.
#include "Code/Game/items/XTrigger_Script.h"

class XTrigger_Cutscene : public XTrigger_Script {
public:
    // Link flags.
    enum : uint8_t { LINK_ENTRY = 0x1, LINK_CHANGE_LEVEL = 0x2, LINK_CUTSCENE = 0x4 };
    // Word 0 options.
    enum : uint32_t { OPT_NO_SKIP = 0x1, OPT_RELEASE_FILE = 0x2, OPT_ENV_LIST2 = 0x100 };
    // Word 2 options the trigger reads.
    enum : uint32_t { CAST_ENV_LIST4 = 0x100, CAST_CUSTOM_LIT = 0x400 };
    // Word 3 options.
    enum : uint32_t { END_BACK_TO_MAP = 0x1, END_NO_FOLLOWER = 0x2, END_BLOCK_CONTROL = 0x4 };
    static constexpr HashCode kEntryVariable = 0x58000001;
    // The shop script whose window keeps cut-scenes from starting.
    static constexpr uint32_t kBlockingShopScript = 0x0400006C;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Disabled and latched; no override script, no link flags.
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void PostLink() override { DecideEntry(); }
    void ResetAfterRestore() override { DecideEntry(); }
    // Clears the disabled bit only while the item is not active.
    void Enable() override;
    // Starts the cut-scene (nothing while another plays, while the shop is in the way, or
    // when the item exists).
    void Activate() override;
    // The item was killed: with word 3 bit 0x1 it goes back to the map position with its
    // script time 0; then the position is tracked and the trigger disabled.
    void UpdatePosition() override;
    // The cut-scene ended: the trigger's file is released and the override script dropped.
    void OnItemRemovedByScript() override;
    // As the base, but rotated by the trigger's heading only, and list mask bits applied
    // only when non-zero. The script itself is made by the handler: no animator here.
    XItem* CreateItem(KWGeoFile* file, const KWClassRecord* handlerClass, uint32_t envListMask,
                      uint32_t gameListMask, uint8_t priority) override;
    KWItemAnimator* CreateAnimator(KWGeoFile* file, int32_t entity) override
    {
        (void)file, (void)entity;
        return nullptr;
    }
    // Only an entry cut-scene: the files of every load trigger it links to.
    void AddResourceFiles(GrowableArray<HashCode>& files) override;
    // Without word 0 bit 0x2 nothing; with it, the trigger's own file. Always true.
    bool UnloadFile(HashCode code) override;

    // Set by another trigger just before it starts the cut-scene; the handler takes it once.
    void SetOverrideScript(int32_t script) { m_OverrideScript = script; }
    // The override script id (-1 none), reset to -1.
    int32_t TakeOverrideScript();
    bool IsEntryCutscene() const { return (m_LinkFlags & LINK_ENTRY) != 0; }
    // Message 0x100 to the linked level change; enable to the linked cut-scene.
    void SendToChangeLevel();
    void EnableNextCutscene();

    int32_t m_OverrideScript = -1;
    uint8_t m_LinkFlags = 0;

    static void* Create();
    static const KWClassRecord s_Class;

private:
    // The entry decision: the level-start trigger in the front end or for the running
    // entry's player trigger; the change-level and following cut-scene link flags.
    void DecideEntry();
    // Whether the shop (on top of the mode stack, or its window in a busy state) keeps a
    // cut-scene from starting.
    static bool IsShopInTheWay();
};
