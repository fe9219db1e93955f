/*
 * Stores option nodes in registration order and finds them by linear scan. The first registration
 * of a key wins, so repeating it cannot change the default.
 */
#include "Code/Game/app/XOptionRegistry.h"

void XOptionRegistry::Register(HashCode key, int32_t defaultValue, uint32_t textId, const char* label)
{
    if (Find(key)) return;
    m_Nodes.Add({key, defaultValue, textId, label});
}

XOptionNode* XOptionRegistry::Find(HashCode key)
{
    for (int i = 0; i < m_Nodes.GetCount(); ++i)
        if (m_Nodes[i].m_Key == key) return &m_Nodes[i];
    return nullptr;
}

const XOptionNode* XOptionRegistry::Find(HashCode key) const
{
    return const_cast<XOptionRegistry*>(this)->Find(key);
}
