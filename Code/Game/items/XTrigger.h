#pragma once
// Stand-in for the trigger base (the trigger issue builds it): the saved-state interface
// that continue points drive, the trigger's map index in the level's trigger table, and
// the item it owns with the notice of that item's death.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class XBinaryBuffer;
class KWItem;

class XTrigger : public KWObject {
public:
    virtual ~XTrigger() = default;
    // Whether the trigger has state to save now.
    virtual bool HasStateToSave() { return false; }
    // Appends the trigger's state record to the buffer; returns the bytes written.
    virtual int32_t WriteState(XBinaryBuffer& buffer)
    {
        (void)buffer;
        return 0;
    }
    // Reads a record of `size` bytes at the buffer's read position; false refuses it
    // (the caller skips it).
    virtual bool ReadState(XBinaryBuffer& buffer, int32_t size, int32_t flag)
    {
        (void)buffer, (void)size, (void)flag;
        return false;
    }

    // Slot 32: the item the trigger owns, or null; ClearItem forgets it.
    virtual KWItem* GetItem() { return m_pItem; }
    void ClearItem() { m_pItem = nullptr; }
    // Slot 33: the owned item was killed.
    virtual void OnItemKilled(KWItem* item) { (void)item; }

    int16_t m_MapIndex = -1;
    KWItem* m_pItem = nullptr;
    // The trigger's id, as the stand-in manager notes it with its messages.
    uint32_t m_Id = 0;
};
