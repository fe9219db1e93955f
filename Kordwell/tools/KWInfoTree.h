#pragma once
// A throw-away tree of labelled values and texts that report windows build and rebuild
// every frame. Each leaf's user word is its kind: bit 31 shows the name column, the low
// bits give the value kind (0 unsigned, 1 float, 2 text). A value leaf keeps its 32-bit
// value in the address field; a text leaf points there to a string holder of its own.
#include "Kordwell/tools/KWWatchTree.h"

#include <cstdint>

class KWInfoTree : public KWWatchTree {
public:
    enum : uint32_t {
        kUnsigned = 0,
        kFloat = 1,
        kText = 2,
        kShowName = 0x80000000u,
        kKindMask = 0x7FFFFFFFu,
    };

    // Room for 500 sections and 1000 items (grow steps 500 and 1000) by default.
    explicit KWInfoTree(int32_t sections = 500, int32_t items = 1000);
    ~KWInfoTree() override;

    // Releases a text leaf's string and its holder first.
    void ReleaseItem(KWWatchItem* item) override;

    uint32_t AddValue(const char* name, uint32_t section, uint32_t value, bool showName, int mode);
    uint32_t AddFloat(const char* name, uint32_t section, float value, bool showName, int mode);
    // A leaf without a text holder gets one; the text is copied into it.
    uint32_t AddText(const char* name, uint32_t section, const char* text, bool showName, int mode);
    // Removes every section in use below the root.
    void Clear();

    // The leaf's value, float or text ("" for an absent text).
    uint32_t GetValue(uint32_t item);
    float GetFloat(uint32_t item);
    const char* GetText(uint32_t item);

private:
    uint32_t AddLeaf(const char* name, uint32_t section, uint32_t kind, int mode);
    void DropText(KWWatchItem& item);
};
