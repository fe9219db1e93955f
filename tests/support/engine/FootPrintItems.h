#pragma once
// Footprint trails for tests: a geometry file holding one footprint model, a list's trail
// set up from it (never running out), and the footprint items placed in the world.
#include <cstdint>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_FootPrint.h"
#include "Code/Game/player/XEffectList.h"
#include "Code/Game/player/XEffect_FootPrints.h"
#include "Kordwell/core/KWClassRecord.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoFileSet.h"

namespace TestSupport {

struct FootPrintItems {
    static constexpr HashCode kFile = 0x01000071;
    static constexpr int32_t kEntity = 0x02000471;

    // The file's bytes: one model entity.
    static std::vector<uint8_t> FileBytes(HashCode code = kFile, int32_t entity = kEntity)
    {
        GeoFileBuilder b(code);
        b.AddEntityEntry(HashCode(entity), b.AddEntity(0));
        return GeoFileSet::Bytes(b);
    }
    // The list leaves a never-ending trail of the file's model (size 1, 60 seconds, no sound).
    static void EnableTrail(XEffectList& list, HashCode code = kFile, int32_t entity = kEntity)
    {
        if (XEffect_FootPrints* prints = list.SetFootPrints(entity, code, HashCode(-1), nullptr, 60.0f, 1.0f))
            prints->m_Left = -1;
    }
    // The footprint items in the world, in list order.
    static std::vector<XItem*> Items()
    {
        std::vector<XItem*> out;
        for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
            auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
            if (IsKindOf(item->m_pHandler, &XItemHandler_FootPrint::s_Class)) out.push_back(item);
        }
        return out;
    }
    // Takes the footprint items out of the world and deletes them.
    static void RemoveAll()
    {
        for (XItem* item : Items()) {
            g_GameItemEnv.RemoveItem(item);
            delete item;
        }
    }
};

}  // namespace TestSupport
