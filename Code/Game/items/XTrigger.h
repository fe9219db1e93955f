#pragma once
// XTrigger: the game's base of every map trigger kind. On top of KWTrigger it creates and
// removes the trigger's item from the trigger's geometry file, declares the files the
// trigger needs, sends messages along its own links, and writes and reads the trigger's
// state block of the continue point (24 bytes: a reserved word, the state word, the
// script time, the current position x, y, z) or its 8-byte flags block (reserved word,
// state word).
#include "Code/Game/app/XFilePair.h"
#include "Code/Game/items/KWTrigger.h"
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class KWGeoFile;
class KWItemAnimator;
class KWItemPhysics;
class XPathController;
class XTriggerStateBlock;

class XTrigger : public KWTrigger {
public:
    static constexpr int32_t kStateSize = 24;
    static constexpr int32_t kFlagsSize = 8;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Shows the item (fade level 1 while the trigger's fade is below 0.75) and marks
    // it active; counts one activation of the frame.
    void Activate() override;
    // Kills the item unless, without force, the trigger keeps items that still fade;
    // then marks it removed. The item reference stays.
    void RemoveItem(bool force) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;

    // The trigger's item from its file and entity: null without the item bit, without a
    // resident own file, when the item cannot be made, or (for a trigger that does not
    // spawn its item itself) when no animator can be made.
    virtual XItem* CreateItem(KWGeoFile* file, const KWClassRecord* handlerClass, uint32_t envListMask,
                              uint32_t gameListMask, uint8_t priority);
    virtual KWItemAnimator* CreateAnimator(KWGeoFile* file, int32_t entity);
    virtual KWItemPhysics* CreatePhysics(XItem* item, const KWClassRecord* physicsClass);
    // The class record's object, or a plain XPathController without a record; null
    // without memory.
    virtual XPathController* CreatePathController(const KWClassRecord* controllerClass);
    // Appends the trigger's own file code (unless 0 or -1).
    virtual void AddResourceFiles(GrowableArray<HashCode>& files);
    virtual void AddSubFiles(GrowableArray<XFilePair>& subFiles) { (void)subFiles; }
    virtual bool IsActivatorInRange() { return false; }
    virtual void SetNextPath(HashCode path) { (void)path; }
    virtual void OnItemCreated(XItem* item) { (void)item; }
    virtual void SetPathOverride(HashCode path) { (void)path; }
    virtual void SetPendingPath(HashCode path) { (void)path; }
    // The point on its path the trigger's object stands at (-1: none; path-object kinds
    // keep it as their previous point).
    virtual void SetPathPoint(int32_t point) { (void)point; }
    // Files by code; 0 and -1 name the trigger's own file.
    virtual bool EnsureFileLoaded(HashCode code);
    virtual KWGeoFile* GetOrLoadFile(HashCode code);
    virtual bool UnloadFile(HashCode code);
    virtual int32_t SaveFlags(XBinaryBuffer& buffer);
    virtual bool LoadFlags(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg);
    virtual HashCode GetSoundId(int32_t index)
    {
        (void)index;
        return 0xFFFFFFFFu;
    }

    void MarkSpawnsItem()
    {
        m_Config |= KWTriggerRecord::kHasItem;
        m_State |= STATE_SPAWNS_ITEM;
    }
    // Sends along link i through the manager with this trigger as the sender.
    void SendMessageToLink(int32_t i, uint32_t message);
    void SendMessageToAllLinks(uint32_t message);
    // The interaction move the player chooses for the trigger's device, by type id: 33
    // lever 1, 34 pressure pad 2, 35 spring pad 3, 79 fix-switch 5, 78 ammo point 6, 21
    // boss cannon 7, any other 0.
    int32_t GetInteractionKind() const;
    // Follows output link 7 from trigger to trigger n + 1 times; null when a link is
    // missing (the sewer boss reaches the trigger a hit stage signals this way).
    KWTrigger* FollowLinkChain(int32_t n) const;

    static void* Create();
    static const KWClassRecord s_Class;

protected:
    // The base 24 bytes of a state block: the current position follows the item first.
    void PutStateBlock(XTriggerStateBlock& block);
    // Restores the state word (without the item-active and item-removed bits), the
    // script time and the current position (w 0) from a read block.
    void TakeStateBlock(const XTriggerStateBlock& block);
    // Reads the 24-byte block (refused unless `size` is 24; the label names it in the
    // reader's diagnostic) and restores it.
    bool ReadStateBlock(XBinaryBuffer& buffer, int32_t size, const char* label);
    // A 28-byte record: the base 24 bytes and one byte in a 32-bit slot at 24 (an on/off
    // state); the load refuses any other size.
    int32_t SaveStateWithByte(XBinaryBuffer& buffer, uint8_t value);
    bool LoadStateWithByte(XBinaryBuffer& buffer, int32_t size, const char* label, uint8_t& value);
    // The on/off messages of the switched kinds: 0x100 turns an off byte (0) on, 0x200
    // an on byte (1) off.
    static void ApplyOnOffMessage(uint8_t& on, uint32_t message)
    {
        if ((message & MSG_ON) && on == 0)
            on = 1;
        else if ((message & MSG_OFF) && on == 1)
            on = 0;
    }
    // Lights the item's handler: the trigger's colour / 255 (alpha 1) when the record
    // has one, else from the floor below it. Nothing without a handler.
    void LightItem(XItem* item);

private:
    HashCode OwnFile(HashCode code) const { return code == 0 || code == 0xFFFFFFFFu ? m_FileCode : code; }
};
