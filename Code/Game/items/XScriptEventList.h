#pragma once
// XScriptEventList: the labels of an item's keyframe script (label events, hash type
// 0x56) in script order, the script's time and the label a seek is heading for. Frames
// are the script's own; "after" means strictly greater.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

struct XScriptLabel {
    int32_t m_Frame;
    HashCode m_Id;
};

class XScriptEventList {
public:
    virtual ~XScriptEventList();

    // Appends a label at the end (labels come in script order).
    void Add(int32_t frame, HashCode id) { m_Labels.Add({frame, id}); }
    int GetCount() const { return m_Labels.GetCount(); }
    const XScriptLabel* GetLabel(int index) const
    {
        return index >= 0 && index < m_Labels.GetCount() ? &m_Labels[index] : nullptr;
    }
    int IndexOf(const XScriptLabel* label) const;

    int FindNextIndex(int32_t frame) const;
    int FindNextIndexById(int32_t frame, HashCode id) const;
    int32_t FindNextFrame(int32_t frame) const;
    // The last label's frame at or before the frame; 0 when the first label is after
    // it; -1 when no label is after it.
    int32_t FindPrevFrame(int32_t frame) const;
    const XScriptLabel* FindNext(int32_t frame) const { return GetLabel(FindNextIndex(frame)); }
    const XScriptLabel* FindNextById(int32_t frame, HashCode id) const { return GetLabel(FindNextIndexById(frame, id)); }
    // The last label at or before the frame (the first when all are after it); none
    // when no label is after the frame.
    const XScriptLabel* FindCurrent(int32_t frame) const;
    // The last label of the id at or before the frame; none when no label is after it.
    const XScriptLabel* FindPrevById(int32_t frame, HashCode id) const;
    const XScriptLabel* FindById(HashCode id) const;
    void SetCurrent(const XScriptLabel* label) { m_CurrentIndex = int16_t(IndexOf(label)); }
    const XScriptLabel* GetCurrent() const { return GetLabel(m_CurrentIndex); }
    int32_t GetLastFrame() const { return GetCount() ? m_Labels[GetCount() - 1].m_Frame : -1; }
    // Frees the labels; script time 0, no current label.
    void Clear();

    // Label ids that never match.
    static bool IsNoLabel(HashCode id) { return id == 0xFFFFFFFFu || id == 0x56000000u; }

    GrowableArray<XScriptLabel> m_Labels{0, 16};
    float m_ScriptTime = 0.0f;
    int16_t m_CurrentIndex = -1;
};
