#pragma once
// Stand-in for the trigger base (the trigger issue builds it): the saved-state interface
// that continue points drive, and the trigger's map index in the level's trigger table.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class XBinaryBuffer;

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

    int16_t m_MapIndex = -1;
};
