#pragma once
// The registry of options: one node per option key with its default value, text id and
// label, in registration order. The game's option table fills the two value operations
// the options screens call.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWString;
class KWWideString;

struct XOptionNode {
    HashCode m_Key;
    int32_t m_Default;
    uint32_t m_TextId;
    const char* m_pLabel;
};

class XOptionRegistry {
public:
    XOptionRegistry() = default;
    virtual ~XOptionRegistry() = default;
    XOptionRegistry(const XOptionRegistry&) = delete;
    XOptionRegistry& operator=(const XOptionRegistry&) = delete;

    // The next value for an options screen.
    virtual int32_t StepValue(HashCode key, int32_t value, int32_t step) = 0;
    // The value as text: a text id (-1 none), a plain text, and for a device its name.
    virtual void DescribeValue(HashCode key, int32_t value, int32_t& textId, KWString& text,
                               KWWideString& deviceName) = 0;

    // Appends a node; a key that is registered already is left as it is.
    void Register(HashCode key, int32_t defaultValue, uint32_t textId, const char* label);
    XOptionNode* Find(HashCode key);
    const XOptionNode* Find(HashCode key) const;

    GrowableArray<XOptionNode> m_Nodes{0, 16};
};
