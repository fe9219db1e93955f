/*
 * Finds labels by linear search around a frame. The lookups for previous and current labels start
 * from FindNextIndex, which stops at the first label with a greater frame, so they rely on the
 * labels being in ascending frame order.
 */
#include "Code/Game/items/XScriptEventList.h"

XScriptEventList::~XScriptEventList() { m_Labels.FreeArrayStorage(); }

int XScriptEventList::IndexOf(const XScriptLabel* label) const
{
    // Subtracting pointers has meaning only inside this list's storage, so a label from elsewhere
    // gives -1, which SetCurrent stores as no current label.
    if (!label || !GetCount() || label < m_Labels.begin() || label >= m_Labels.end()) return -1;
    return int(label - m_Labels.begin());
}

int XScriptEventList::FindNextIndex(int32_t frame) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_Labels[i].m_Frame > frame) return i;
    return -1;
}

int XScriptEventList::FindNextIndexById(int32_t frame, HashCode id) const
{
    if (IsNoLabel(id)) return -1;
    for (int i = 0; i < GetCount(); ++i)
        if (m_Labels[i].m_Frame > frame && m_Labels[i].m_Id == id) return i;
    return -1;
}

int32_t XScriptEventList::FindNextFrame(int32_t frame) const
{
    const XScriptLabel* next = FindNext(frame);
    return next ? next->m_Frame : -1;
}

int32_t XScriptEventList::FindPrevFrame(int32_t frame) const
{
    const int next = FindNextIndex(frame);
    if (next < 0) return -1;
    // With labels at 10, 20 and 30, frame 25 gives 20, frame 5 gives 0 and frame 30 gives -1.
    return next == 0 ? 0 : m_Labels[next - 1].m_Frame;
}

const XScriptLabel* XScriptEventList::FindCurrent(int32_t frame) const
{
    const int next = FindNextIndex(frame);
    if (next < 0) return nullptr;
    return GetLabel(next == 0 ? 0 : next - 1);
}

const XScriptLabel* XScriptEventList::FindPrevById(int32_t frame, HashCode id) const
{
    const int next = FindNextIndex(frame);
    if (next < 0 || IsNoLabel(id)) return nullptr;
    // Starting just below the next label lets a label exactly on the frame match; a next index of
    // 0 skips the loop.
    for (int i = next - 1; i >= 0; --i)
        if (m_Labels[i].m_Id == id) return &m_Labels[i];
    return nullptr;
}

const XScriptLabel* XScriptEventList::FindById(HashCode id) const
{
    if (IsNoLabel(id)) return nullptr;
    for (const XScriptLabel& l : m_Labels)
        if (l.m_Id == id) return &l;
    return nullptr;
}

void XScriptEventList::Clear()
{
    m_Labels.FreeArrayStorage();
    m_ScriptTime = 0.0f;
    m_CurrentIndex = -1;
}
