#pragma once
// A growable array of KWString. Elements from the count up to the capacity are not
// constructed; the array owns one reference of each element.
#include <cstdint>

#include "Kordwell/core/KWString.h"

class KWStringArray {
public:
    // The grow step is the given one when it is 8 or more, else 8.
    explicit KWStringArray(int count = 0, int growStep = 8);
    ~KWStringArray() { Clear(); }
    KWStringArray(const KWStringArray&) = delete;
    KWStringArray& operator=(const KWStringArray&) = delete;

    int GetCount() const { return m_Count; }
    int GetCapacity() const { return m_Capacity; }
    int GetGrowStep() const { return m_GrowStep; }
    KWString& operator[](int i) { return m_pData[i]; }
    const KWString& operator[](int i) const { return m_pData[i]; }
    const KWString& GetAt(int i) const { return m_pData[i]; }

    // A grow step other than -1 replaces the stored one first.
    void SetCount(int n, int growStep = -1);
    void SetAt(int i, const KWString& s) { m_pData[i].Assign(s); }
    void SetAtGrow(int i, const KWString& s);
    int Add(const KWString& s);
    // Inserts n copies of s at i (past the end: the count becomes i + n).
    void InsertAt(int i, const KWString& s, int n = 1);
    // Releases the n elements at i and moves the rest down; a range past the count is cut.
    void RemoveRange(int i, int n);
    void Clear();

private:
    int32_t m_Capacity = 0;
    int32_t m_GrowStep = 8;
    int32_t m_Count = 0;
    KWString* m_pData = nullptr;
};

// Appends the tokens of text, cut at any of the delimiter characters, to the array;
// returns the number added. Tokens are cut to 255 characters. Without single, runs of
// delimiters count as one; with it, two adjacent delimiters add an empty string.
int SplitString(const char* text, KWStringArray& array, const char* delimiters, bool single);
