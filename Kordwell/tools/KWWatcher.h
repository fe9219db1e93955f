#pragma once
// The watch registry of the developer tools. The least form engine start-up needs;
// the developer tools fill it in.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWWatcher : public KWObject {
public:
    enum ItemType : int32_t { kFloat = 7, kBool = 8 };

    virtual ~KWWatcher() = default;
    // Creates the sections "-Engine-" and "-Game-".
    bool CreateDefaultSections() { return true; }
    // The section or item of that name; with create 1 a missing section is made.
    void* FindNode(const char* name, int create) { (void)name, (void)create; return this; }
    void* AddItem(const char* name, void* parent, int32_t type, void* value)
    {
        (void)name, (void)parent, (void)type, (void)value;
        return this;
    }
    void SetItemPersistent(void* node, bool on) { (void)node, (void)on; }

    static void DeleteInstance();
};

extern KWWatcher* g_Watcher;
