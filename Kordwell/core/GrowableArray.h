#pragma once
// The heap-backed array of plain elements: {capacity, grow step, count, elements}.
// It grows by whole grow steps through MemRealloc; elements are moved by copying bytes.
// One implementation serves every element size (GrowableArrayCore); GrowableArray<T>
// gives it a type.
#include <cstdint>
#include <cstring>
#include <type_traits>

struct GrowableArrayCore {
    int32_t m_Capacity = 0;  // elements allocated
    int32_t m_GrowStep = 4;  // elements added per growth step, always positive
    int32_t m_Count = 0;     // elements in use
    void* m_pData = nullptr;

    // Capacity 0, count 0, no storage, grow step = step (4 when 0 or below); then
    // SetCount(n) when n is not 0.
    void Init(int n, int step, int elemSize);
    // Capacity + grow step, plus further steps while below n; false (unchanged) when
    // memory runs out.
    bool Grow(int n, int elemSize);
    // A step other than -1 replaces the grow step. 0 frees the storage; a smaller count
    // never shrinks it.
    void SetCount(int n, int step, int elemSize);
    // Appends n copies of the element; returns the old count (-1 when memory runs out).
    int AppendCopies(const void* value, int n, int elemSize);
    // Copies n elements in at index (an index past the count is taken as the count).
    void InsertAt(int index, const void* values, int n, int elemSize);
    // Removes n elements at index; a range past the count is cut.
    int RemoveRange(int index, int n, int elemSize);
    int Find(const void* value, int elemSize) const;
    int FindOrAdd(const void* value, int elemSize);
    // Count 0; with freeStorage the storage goes too and the capacity becomes 0.
    void Clear(bool freeStorage);
    // Frees the storage; the storage becomes null and the capacity and count 0, so a
    // later free or destruction finds nothing to free again. The grow step stays.
    void FreeStorage();
};

template <typename T>
class GrowableArray : private GrowableArrayCore {
    static_assert(std::is_trivially_copyable_v<T>, "GrowableArray holds plain data moved by copying bytes");

public:
    explicit GrowableArray(int n = 0, int step = 4) { InitGrowableArray(n, step); }
    ~GrowableArray() { FreeArrayStorage(); }
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;

    void InitGrowableArray(int n, int step) { Init(n, step, sizeof(T)); }
    bool Grow(int n) { return GrowableArrayCore::Grow(n, sizeof(T)); }
    void SetCount(int n, int step = -1) { GrowableArrayCore::SetCount(n, step, sizeof(T)); }
    int AppendCopies(const T& value, int n = 1) { return GrowableArrayCore::AppendCopies(&value, n, sizeof(T)); }
    int Add(const T& value) { return AppendCopies(value, 1); }
    void InsertAt(int index, const T* values, int n) { GrowableArrayCore::InsertAt(index, values, n, sizeof(T)); }
    int RemoveRange(int index, int n) { return GrowableArrayCore::RemoveRange(index, n, sizeof(T)); }
    int Find(const T& value) const { return GrowableArrayCore::Find(&value, sizeof(T)); }
    int FindOrAdd(const T& value) { return GrowableArrayCore::FindOrAdd(&value, sizeof(T)); }
    void ClearGrowableArray(bool freeStorage) { Clear(freeStorage); }
    void FreeArrayStorage() { FreeStorage(); }

    // The family's members named by element size: thin forms of the operations above.
    // Append n copies (n = 0 answers the count and changes nothing).
    int AppendArrayValue4(const T& value, int n) requires(sizeof(T) == 4) { return AppendCopies(value, n); }
    int FillAppendArray4(float value, int n) requires(std::is_same_v<T, float>) { return AppendCopies(value, n); }
    int AppendArrayValue16(const T& value, int n) requires(sizeof(T) == 16) { return AppendCopies(value, n); }
    // Resize: 0 frees; below the capacity only the count changes; otherwise grow by whole
    // steps (a resize to exactly the capacity still adds one step).
    void ResizeArray4(int n, int step) requires(sizeof(T) == 4) { SetCount(n, step); }
    void ResizeArray48(int n, int step) requires(sizeof(T) == 48) { SetCount(n, step); }
    // Grow by whole steps, at least one.
    bool GrowArray4(int n) requires(sizeof(T) == 4) { return Grow(n); }
    bool GrowArray8(int n) requires(sizeof(T) == 8) { return Grow(n); }
    bool GrowArray8Copy(int n) requires(sizeof(T) == 8) { return Grow(n); }
    bool GrowArray32(int n) requires(sizeof(T) == 32) { return Grow(n); }
    bool GrowArray48(int n) requires(sizeof(T) == 48) { return Grow(n); }
    // Remove a range: answers the new count; a range past the count is cut.
    int RemoveArrayRange4(int index, int n) requires(sizeof(T) == 4) { return RemoveRange(index, n); }
    int RemoveArrayRange48(int index, int n) requires(sizeof(T) == 48) { return RemoveRange(index, n); }
    // Removes the first element equal to the value; false when none is.
    bool RemoveArrayValue4(const T& value) requires(sizeof(T) == 4)
    {
        const int i = Find(value);
        if (i < 0) return false;
        RemoveRange(i, 1);
        return true;
    }
    // Storage freed and null, capacity and count 0; the grow step stays.
    void DestroyGrowableArray() { FreeStorage(); }

    int GetCount() const { return m_Count; }
    int GetCapacity() const { return m_Capacity; }
    int GetGrowStep() const { return m_GrowStep; }
    T* GetData() { return static_cast<T*>(m_pData); }
    const T* GetData() const { return static_cast<const T*>(m_pData); }
    T& operator[](int i) { return GetData()[i]; }
    const T& operator[](int i) const { return GetData()[i]; }
    T* begin() { return GetData(); }
    T* end() { return GetData() + m_Count; }
    const T* begin() const { return GetData(); }
    const T* end() const { return GetData() + m_Count; }
};
