#pragma once
// The engine's array interface and its fixed-capacity implementation.
//
// KWArray<T> declares the array operations as virtual operations, in a fixed order;
// KWFixedArray<T, N, Key> keeps {count, elements[N]} inside the object. Every operation
// that writes checks the capacity: it asserts in debug builds and always clamps, so a
// fixed array never writes past its N elements.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
class KWArray {
public:
    virtual int GetCapacity() const = 0;
    virtual void SetAt(int index, const T* value) = 0;
    virtual T GetAt(int index) const = 0;
    virtual const T* GetElementAddress(int index) const = 0;
    virtual T* GetElementAddress(int index) = 0;
    virtual const T* GetData() const = 0;
    virtual T* GetData() = 0;
    // Writes n copies behind the last element; returns the old count.
    virtual int AppendCopies(const T* value, int n) = 0;
    // Appends all of the other's elements; returns the old count.
    virtual int AppendArray(const KWArray& other) = 0;
    virtual void Assign(const KWArray& other) = 0;
    // Count += n; returns the first new element.
    virtual T* AppendUninitialised(int n) = 0;
    // Index of the first equal element, appending the value when there is none.
    virtual int FindOrAdd(const T* value) = 0;
    virtual int Find(const T* value) const = 0;
    // At or past the count: written at index, count = index + other's count; below it:
    // the elements from index move up to make room.
    virtual void InsertArray(int index, const KWArray& other) = 0;
    virtual void InsertCopies(int index, const T* value, int n) = 0;
    // Removes n elements at index (a range past the count is cut); returns the new count.
    virtual int RemoveRange(int index, int n) = 0;
    virtual void Reserve(int n) = 0;

    int GetCount() const { return m_Count; }

protected:
    KWArray() = default;
    KWArray(const KWArray&) = default;
    KWArray& operator=(const KWArray&) = default;
    ~KWArray() = default;

    int32_t m_Count = 0;
};

// Keys that Find and FindOrAdd compare.
struct KWArrayKeyWhole {  // the whole element
    template <typename T>
    static bool Equal(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
};
struct KWArrayKeyFirstWord {  // the first 32-bit word
    template <typename T>
    static bool Equal(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(uint32_t)) == 0; }
};
struct KWArrayKeyLow16Pair {  // the low 16 bits of each word of a pair
    template <typename T>
    static bool Equal(const T& a, const T& b)
    {
        static_assert(sizeof(T) == 8);
        uint32_t x[2], y[2];
        std::memcpy(x, &a, 8);
        std::memcpy(y, &b, 8);
        return ((x[0] ^ y[0]) & 0xFFFF) == 0 && ((x[1] ^ y[1]) & 0xFFFF) == 0;
    }
};

// A pair of 32-bit words and the 13-word record of the fixed arrays' element kinds.
struct KWWordPair {
    uint32_t m_A;
    uint32_t m_B;
};
struct KWWordRecord13 {
    uint32_t m_Words[13];
};

template <typename T, int N, typename Key = KWArrayKeyWhole>
class KWFixedArray : public KWArray<T> {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    KWFixedArray() = default;
    KWFixedArray(const KWFixedArray&) = default;
    KWFixedArray& operator=(const KWFixedArray&) = default;

    int GetCapacity() const override { return N; }
    void SetAt(int index, const T* value) override
    {
        assert(index >= 0 && index < N);
        if (index >= 0 && index < N) m_Data[index] = *value;
    }
    T GetAt(int index) const override
    {
        assert(index >= 0 && index < N);
        return index >= 0 && index < N ? m_Data[index] : T{};
    }
    const T* GetElementAddress(int index) const override { return m_Data + index; }
    T* GetElementAddress(int index) override { return m_Data + index; }
    const T* GetData() const override { return m_Data; }
    T* GetData() override { return m_Data; }

    int AppendCopies(const T* value, int n) override
    {
        const int old = m_Count;
        n = Room(old, n);
        for (int i = 0; i < n; ++i) m_Data[old + i] = *value;
        m_Count = old + n;
        return old;
    }
    int AppendArray(const KWArray<T>& other) override
    {
        const int old = m_Count;
        const int n = Room(old, other.GetCount());
        std::memmove(m_Data + old, other.GetData(), n * sizeof(T));
        m_Count = old + n;
        return old;
    }
    void Assign(const KWArray<T>& other) override
    {
        if (&other == this) return;
        const int n = Room(0, other.GetCount());
        std::memmove(m_Data, other.GetData(), n * sizeof(T));
        m_Count = n;
    }
    T* AppendUninitialised(int n) override
    {
        T* first = m_Data + m_Count;
        m_Count += Room(m_Count, n);
        return first;
    }
    int FindOrAdd(const T* value) override
    {
        const int found = Find(value);
        if (found >= 0) return found;
        if (m_Count >= N) {
            assert(!"KWFixedArray full");
            return -1;
        }
        return AppendCopies(value, 1);
    }
    int Find(const T* value) const override
    {
        for (int i = 0; i < m_Count; ++i)
            if (Key::Equal(m_Data[i], *value)) return i;
        return -1;
    }
    void InsertArray(int index, const KWArray<T>& other) override
    {
        if (&other == this) {
            KWFixedArray copy(*this);
            InsertArray(index, copy);
            return;
        }
        const int n = OpenGap(index, other.GetCount());
        std::memcpy(m_Data + index, other.GetData(), n * sizeof(T));
    }
    void InsertCopies(int index, const T* value, int n) override
    {
        const T v = *value;
        n = OpenGap(index, n);
        for (int i = 0; i < n; ++i) m_Data[index + i] = v;
    }
    int RemoveRange(int index, int n) override
    {
        if (index < 0 || n <= 0 || index >= m_Count) return m_Count;
        if (n > m_Count - index) n = m_Count - index;
        std::memmove(m_Data + index, m_Data + index + n, (m_Count - index - n) * sizeof(T));
        m_Count -= n;
        return m_Count;
    }
    void Reserve(int) override {}

protected:
    using KWArray<T>::m_Count;

    // How many of n elements fit behind the first `from`.
    static int Room(int from, int n)
    {
        if (n <= 0) return 0;
        assert(from + n <= N && "KWFixedArray capacity exceeded");
        return from + n <= N ? n : (from < N ? N - from : 0);
    }
    // Makes room for n elements at index (clamped to the capacity); returns how many fit.
    int OpenGap(int& index, int n)
    {
        assert(index >= 0 && index <= N);
        if (index < 0) index = 0;
        if (index > N) index = N;
        n = Room(index >= m_Count ? index : m_Count, n);
        if (index >= m_Count) {
            m_Count = index + n;
        } else {
            std::memmove(m_Data + index + n, m_Data + index, (m_Count - index) * sizeof(T));
            m_Count += n;
        }
        return n;
    }

    T m_Data[N] = {};
};
