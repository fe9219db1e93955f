#pragma once
// A bounded text writer for generated GPU program texts: appends formatted pieces into a
// caller's buffer and fails (answering length 0) once a piece does not fit.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

class PCProgramWriter {
public:
    PCProgramWriter(char* out, size_t capacity) : m_Out(out), m_Cap(capacity) {}
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (m_Failed) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(m_Out + m_Len, m_Cap - m_Len, format, args);
        va_end(args);
        if (n < 0 || size_t(n) >= m_Cap - m_Len) {
            m_Failed = true;
            return;
        }
        m_Len += size_t(n);
    }
    void Fail() { m_Failed = true; }
    // The text's length, or 0 when it did not fit.
    size_t Finish() const { return m_Failed ? 0 : m_Len; }

private:
    char* m_Out;
    size_t m_Cap;
    size_t m_Len = 0;
    bool m_Failed = false;
};
