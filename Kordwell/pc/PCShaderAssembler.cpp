#include "Kordwell/pc/PCShaderAssembler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace PCShader;

namespace {

// Limit on a line after macro replacement. Comment text is cut before it is counted, so a long
// remark cannot exceed it.
constexpr size_t kLineMax = 1024;

// One row per mnemonic. Line reads as many comma-separated sources as the row says, so a new
// instruction with ordinary operands needs only a row here and its opcode.
struct OpInfo {
    const char* name;
    uint8_t op;
    uint8_t sources;
    uint8_t scalar;   // the source is one component
    // Doubles as the register count: 4 for m4x4 and 3 for m4x3 and m3x3, which the range check in
    // Line adds to the first register.
    uint8_t matrix;   // the second source is the first of consecutive registers
};

const OpInfo kOps[] = {
    {"mov", kMov, 1, 0, 0},  {"add", kAdd, 2, 0, 0},   {"sub", kSub, 2, 0, 0},   {"mul", kMul, 2, 0, 0},
    {"mad", kMad, 3, 0, 0},  {"dp3", kDp3, 2, 0, 0},   {"dp4", kDp4, 2, 0, 0},   {"min", kMin, 2, 0, 0},
    {"max", kMax, 2, 0, 0},  {"slt", kSlt, 2, 0, 0},   {"sge", kSge, 2, 0, 0},   {"rcp", kRcp, 1, 1, 0},
    {"rsq", kRsq, 1, 1, 0},  {"frc", kFrc, 1, 0, 0},   {"m4x4", kM4x4, 2, 0, 4}, {"m4x3", kM4x3, 2, 0, 3},
    {"m3x3", kM3x3, 2, 0, 3},
};

struct UsageName {
    const char* name;
    uint8_t usage;
};
// Longest names first where one begins another (positiont before position).
const UsageName kUsages[] = {
    {"positiont", kPositionT}, {"position", kPosition}, {"blendweight", kBlendWeight},
    {"blendindices", kBlendIndices}, {"normal", kNormal}, {"psize", kPSize}, {"texcoord", kTexCoord},
    {"tangent", kTangent}, {"binormal", kBinormal}, {"tessfactor", kTessFactor}, {"color", kColor},
    {"fog", kFog}, {"depth", kDepth}, {"sample", kSample},
};

// The underscore counts as a letter but the dot does not, so "vs_1_1" is one word, while Line has
// to accept dots separately to take "vs.1.1" whole.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdent(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares n characters of a, which need not be terminated, with the whole of b. Both must end
// together: "position" does not match "positiont", nor the other way round.
bool EqualNoCase(const char* a, size_t n, const char* b)
{
    size_t i = 0;
    for (; i < n && b[i]; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return i == n && b[i] == 0;
}

// Serves one text only: Run does not reset m_Version, so a second Run on the same object would
// accept a text without a version line. The pointers are borrowed and must outlive the run.
class Assembler {
public:
    Assembler(const PCShaderMacro* macros, uint32_t macroCount, Program* out, Error* error)
        : m_Macros(macros), m_MacroCount(macroCount), m_Out(out), m_Error(error)
    {
    }

    // Feeds the text to Line piece by piece. It ends at length or at an embedded zero, whichever
    // comes first. After a failure the Program still holds what the earlier lines added, so only a
    // true result makes it usable.
    bool Run(const char* text, size_t length)
    {
        *m_Out = Program();
        size_t start = 0;
        int line = 0;
        // The "<=" lets an empty text, or the empty rest after a final newline, pass once as a
        // blank line. An empty text therefore reaches the version check below and fails there.
        while (start <= length) {
            size_t end = start;
            while (end < length && text[end] != '\n' && text[end] != 0) ++end;
            ++line;
            if (!Line(text + start, end - start, line)) return false;
            if (end >= length || text[end] == 0) break;
            start = end + 1;
        }
        if (!m_Version) return Fail(line, 1, "no \"vs.1.1\" version line");
        return true;
    }

private:
    // Returns false in every case, so callers can write "return Fail(...)". Without an Error the
    // message is dropped but the result is the same.
    bool Fail(int line, int column, const char* format, ...)
    {
        if (m_Error) {
            m_Error->line = line;
            m_Error->column = column;
            va_list args;
            va_start(args, format);
            std::vsnprintf(m_Error->message, sizeof m_Error->message, format, args);
            va_end(args);
        }
        return false;
    }
    // Translates a position in the expanded buffer back to the column in the source. A position
    // past the end gets the column just after the code, which is where a trailing comment starts
    // if there is one.
    bool FailAt(size_t p, const char* what)
    {
        return Fail(m_Line, p < m_Len ? m_Cols[p] : m_EndCol, "%s", what);
    }

    const char* FindMacro(const char* s, size_t n) const
    {
        for (uint32_t i = 0; i < m_MacroCount; ++i) {
            const char* name = m_Macros[i].name;
            // The strncmp has to come first: equality over n characters shows that name is at
            // least n long, so reading name[n] stays inside the string.
            if (std::strncmp(name, s, n) == 0 && name[n] == 0) return m_Macros[i].value;
        }
        return nullptr;
    }

    // Comments cut off, macros replaced; m_Cols keeps each character's source column.
    bool Expand(const char* s, size_t n)
    {
        m_Len = 0;
        size_t i = 0;
        while (i < n) {
            const char c = s[i];
            if (c == ';' || (c == '/' && i + 1 < n && s[i + 1] == '/')) break;
            // A name is replaced only as a whole word and not after a dot, so a macro called x
            // leaves the component in "r0.x" alone.
            if (IsIdentStart(c) && (i == 0 || (!IsIdent(s[i - 1]) && s[i - 1] != '.'))) {
                size_t j = i;
                while (j < n && IsIdent(s[j])) ++j;
                const char* value = FindMacro(s + i, j - i);
                const char* from = value ? value : s + i;
                const size_t count = value ? std::strlen(value) : j - i;
                // The value is copied as it stands and not searched for further macros. Its
                // characters all take the column where the macro name starts: in "mov r0, TINT"
                // with TINT as "c12", the characters c, 1 and 2 all report column 9.
                for (size_t k = 0; k < count; ++k) {
                    if (m_Len >= kLineMax) return Fail(m_Line, int(i) + 1, "line too long");
                    m_Buf[m_Len] = from[k];
                    m_Cols[m_Len++] = value ? int(i) + 1 : int(i + k) + 1;
                }
                i = j;
                continue;
            }
            if (m_Len >= kLineMax) return Fail(m_Line, int(i) + 1, "line too long");
            // Tabs and the carriage return of a CR LF line end become spaces here, because
            // SkipSpace knows only the space character.
            m_Buf[m_Len] = c == '\t' || c == '\r' ? ' ' : c;
            m_Cols[m_Len++] = int(i) + 1;
            ++i;
        }
        m_EndCol = int(i) + 1;
        return true;
    }

    void SkipSpace(size_t& p) const
    {
        while (p < m_Len && m_Buf[p] == ' ') ++p;
    }

    bool Line(const char* s, size_t n, int line)
    {
        m_Line = line;
        if (!Expand(s, n)) return false;
        size_t p = 0;
        SkipSpace(p);
        if (p == m_Len) return true;
        if (m_Buf[p] == '#') {
            size_t q = p + 1;
            size_t w = q;
            while (w < m_Len && IsIdent(m_Buf[w])) ++w;
            if (w - q != 6 || std::strncmp(m_Buf + q, "pragma", 6) != 0) return FailAt(p, "unknown directive");
            SkipSpace(w);
            size_t e = w;
            while (e < m_Len && IsIdent(m_Buf[e])) ++e;
            if (e - w != 11 || std::strncmp(m_Buf + w, "screenspace", 11) != 0) return FailAt(w, "unknown pragma");
            SkipSpace(e);
            if (e != m_Len) return FailAt(e, "unexpected text after the pragma");
            m_Out->screenSpace = 1;
            return true;
        }
        size_t w = p;
        while (w < m_Len && (IsIdent(m_Buf[w]) || m_Buf[w] == '.')) ++w;
        if (!m_Version) {
            if ((w - p == 6) && (std::strncmp(m_Buf + p, "vs.1.1", 6) == 0 || std::strncmp(m_Buf + p, "vs_1_1", 6) == 0)) {
                SkipSpace(w);
                if (w != m_Len) return FailAt(w, "unexpected text after the version");
                m_Version = true;
                return true;
            }
            return FailAt(p, "expected the version \"vs.1.1\"");
        }
        // Declarations are taken before the table lookup because the usage and its index are part
        // of the same word. A bare "dcl_" is too short and ends as an unknown instruction.
        if (w - p > 4 && std::strncmp(m_Buf + p, "dcl_", 4) == 0) return Declaration(p, w);
        const OpInfo* info = nullptr;
        for (const OpInfo& o : kOps)
            if (EqualNoCase(m_Buf + p, w - p, o.name)) info = &o;
        if (!info) return FailAt(p, "unknown instruction");
        if (m_Out->count >= kMaxInstructions) return FailAt(p, "too many instructions");
        // The line is decoded straight into the next free slot. The slot is cleared first and
        // counted only at the end, so a line that fails halfway leaves an entry that count does
        // not cover.
        Instruction& ins = m_Out->code[m_Out->count];
        ins = Instruction();
        ins.op = info->op;
        ins.sourceCount = info->sources;
        ins.line = uint16_t(line);
        size_t q = w;
        SkipSpace(q);
        if (!Operand_(q, ins.dst, true)) return false;
        for (uint32_t i = 0; i < info->sources; ++i) {
            SkipSpace(q);
            if (q >= m_Len || m_Buf[q] != ',') return FailAt(q, "expected ','");
            ++q;
            SkipSpace(q);
            // Remembers where the source begins, since Operand_ moves q past it and the checks
            // below must point at the operand itself.
            const size_t at = q;
            int components = 0;
            if (!Operand_(q, ins.src[i], false, &components)) return false;
            // A missing suffix counts as no components, so "rcp r0.x, r1" is refused and "rcp
            // r0.x, r1.w" accepted.
            if (info->scalar && components != 1) return FailAt(at, "scalar source needs one component");
            if (info->matrix && i == 1) {
                const Operand& m = ins.src[1];
                // The operand names the first of several rows, so neither a sign nor a swizzle is
                // accepted on it.
                const bool plain = !m.negate && components == 0;
                if (!plain || (m.file != kConst && m.file != kTemp)) return FailAt(at, "matrix source must be a plain register");
                const int last = m.file == kConst ? int(kConstCount) : int(kTempCount);
                // The sum may equal the register count: m4x4 can start at the fourth register from
                // the end but no later. With a0.x the first row is known only when the shader
                // runs, so no check is made here.
                if (!m.relative && int(m.file == kConst ? m.offset : m.index) + info->matrix > last)
                    return FailAt(at, "matrix runs past the last register");
            }
        }
        SkipSpace(q);
        if (q != m_Len) return FailAt(q, "unexpected text after the operands");
        // Address register: only "mov a0.x, src".
        if (ins.dst.file == kAddress && (ins.op != kMov || ins.dst.mask != 1))
            return FailAt(p, "a0.x is written only by mov");
        // Whatever write mask the text gave, fog is stored as a write to the first component.
        if (ins.dst.file == kOutput && ins.dst.index == kOFog) ins.dst.mask = 1;
        // The summary bits are set only after all checks have passed, so a rejected line adds
        // nothing to them. Bit n stands for register n.
        if (ins.dst.file == kOutput) m_Out->outputsWritten |= uint16_t(1u << ins.dst.index);
        if (ins.dst.file == kTemp) m_Out->tempsUsed |= uint16_t(1u << ins.dst.index);
        for (uint32_t i = 0; i < info->sources; ++i) {
            const Operand& s = ins.src[i];
            if (s.file == kTemp) m_Out->tempsUsed |= uint16_t(1u << s.index);
            if (s.relative) m_Out->usesAddress = 1;
        }
        if (ins.dst.file == kAddress) m_Out->usesAddress = 1;
        // Must stay last, as this is what makes the instruction part of the program.
        ++m_Out->count;
        return true;
    }

    // Reads "dcl_", a usage name, an optional index and an input register; p is the start of the
    // word and w its end. For "dcl_texcoord3 v5" the name stops at the first digit, giving usage
    // texcoord and index 3 for input 5. Without digits the index is 0.
    bool Declaration(size_t p, size_t w)
    {
        size_t u = p + 4;
        size_t letters = u;
        while (letters < w && !IsDigit(m_Buf[letters])) ++letters;
        const UsageName* found = nullptr;
        for (const UsageName& n : kUsages)
            if (EqualNoCase(m_Buf + u, letters - u, n.name)) found = &n;
        if (!found) return FailAt(u, "unknown declaration usage");
        uint32_t index = 0;
        for (size_t d = letters; d < w; ++d) {
            if (!IsDigit(m_Buf[d])) return FailAt(d, "bad usage index");
            index = index * 10 + uint32_t(m_Buf[d] - '0');
            // Testing after each digit also keeps the value from overflowing: "16" fails at the 6,
            // and no longer run of digits gets further.
            if (index > 15) return FailAt(d, "usage index out of range");
        }
        size_t q = w;
        SkipSpace(q);
        Operand reg;
        const size_t at = q;
        // Operand_ refuses an input register as a destination. This flag turns that rule round for
        // the one call, and it is cleared before the result is looked at so that a failure cannot
        // leave it set.
        m_Declaring = true;
        const bool parsed = Operand_(q, reg, true);
        m_Declaring = false;
        if (!parsed) return false;
        if (reg.file != kInput) return FailAt(at, "only input registers are declared");
        SkipSpace(q);
        if (q != m_Len) return FailAt(q, "unexpected text after the declaration");
        // Each input carries one usage, so a second declaration would overwrite the first in the
        // arrays below.
        if (m_Out->declared & (1u << reg.index)) return FailAt(at, "input declared twice");
        m_Out->declared |= uint16_t(1u << reg.index);
        m_Out->usage[reg.index] = found->usage;
        m_Out->usageIndex[reg.index] = uint8_t(index);
        return true;
    }

    // Reads decimal digits and leaves p behind the last one. The 9999 limit, tested per digit,
    // keeps v well inside int; with the line length bounded, the sum of the terms in RelativeIndex
    // cannot overflow either.
    bool Number(size_t& p, int* value)
    {
        if (p >= m_Len || !IsDigit(m_Buf[p])) return FailAt(p, "expected a number");
        int v = 0;
        while (p < m_Len && IsDigit(m_Buf[p])) {
            v = v * 10 + (m_Buf[p] - '0');
            if (v > 9999) return FailAt(p, "number too large");
            ++p;
        }
        *value = v;
        return true;
    }

    // c[...]: a0.x plus or minus whole numbers.
    bool RelativeIndex(size_t& p, Operand& op)
    {
        ++p;  // '['
        int sum = 0, sign = 1, addressTerms = 0;
        bool expectTerm = true;
        for (;;) {
            SkipSpace(p);
            if (p >= m_Len) return FailAt(p, "missing ']'");
            const char c = m_Buf[p];
            if (c == ']' && !expectTerm) {
                ++p;
                break;
            }
            if (!expectTerm) {
                if (c != '+' && c != '-') return FailAt(p, "expected '+', '-' or ']'");
                sign = c == '-' ? -1 : 1;
                ++p;
                expectTerm = true;
                continue;
            }
            if (IsDigit(c)) {
                int v = 0;
                if (!Number(p, &v)) return false;
                sum += sign * v;
            } else if (p + 4 <= m_Len && Lower(c) == 'a' && m_Buf[p + 1] == '0' && m_Buf[p + 2] == '.' &&
                       Lower(m_Buf[p + 3]) == 'x' && (p + 4 == m_Len || !IsIdent(m_Buf[p + 4]))) {
                // A constant index can only add the address register, and only once, because the
                // operand stores a single relative flag beside the offset.
                if (sign < 0 || addressTerms) return FailAt(p, "a0.x may be added once");
                ++addressTerms;
                p += 4;
            } else {
                return FailAt(p, "expected a0.x or a number");
            }
            expectTerm = false;
            sign = 1;
        }
        op.relative = addressTerms ? 1 : 0;
        // Without a0.x the sum is the register itself and must exist. With it a negative offset is
        // allowed, since the address value can bring the index back into range. p - 1 is the
        // closing bracket.
        if (!op.relative && (sum < 0 || sum >= int(kConstCount))) return FailAt(p - 1, "constant register out of range");
        if (op.relative && (sum < -int(kConstCount) || sum >= int(kConstCount))) return FailAt(p - 1, "offset out of range");
        op.offset = int16_t(sum);
        return true;
    }

    // Parses one register with its optional sign and suffix, moving p past it on success.
    // destination decides whether the suffix is a write mask or a swizzle, and which register
    // files are allowed. componentsOut receives the number of suffix letters, 0 when there is no
    // suffix.
    bool Operand_(size_t& p, Operand& op, bool destination, int* componentsOut = nullptr)
    {
        op = Operand();
        const size_t start = p;
        if (p < m_Len && m_Buf[p] == '-') {
            if (destination) return FailAt(p, "a destination cannot be negated");
            op.negate = 1;
            ++p;
            SkipSpace(p);
        }
        if (p >= m_Len || !IsIdentStart(m_Buf[p])) return FailAt(p, "expected a register");
        size_t e = p;
        while (e < m_Len && IsIdent(m_Buf[e])) ++e;
        const char* name = m_Buf + p;
        const size_t n = e - p;
        // Succeeds only if everything after the prefix letter is digits, up to 999. Otherwise the
        // name falls through to the later cases: "r99x" and "r1000" both end as an unknown
        // register rather than one out of range.
        auto numberAfter = [&](size_t from, int* v) {
            if (from >= n) return false;
            int value = 0;
            for (size_t i = from; i < n; ++i) {
                if (!IsDigit(name[i])) return false;
                value = value * 10 + (name[i] - '0');
                if (value > 999) return false;
            }
            *v = value;
            return true;
        };
        int v = 0;
        const char first = Lower(name[0]);
        // A lone c followed directly by a bracket is the indexed form. RelativeIndex works on a
        // copy of the position, and e then stands behind the bracket, so a swizzle as in
        // "c[a0.x].xyz" is still read below.
        if (n == 1 && first == 'c' && e < m_Len && m_Buf[e] == '[') {
            op.file = kConst;
            size_t q = e;
            if (!RelativeIndex(q, op)) return false;
            e = q;
        } else if (first == 'r' && numberAfter(1, &v)) {
            if (v >= int(kTempCount)) return FailAt(p, "temporary register out of range");
            op.file = kTemp;
            op.index = uint8_t(v);
        } else if (first == 'v' && numberAfter(1, &v)) {
            if (v >= int(kInputCount)) return FailAt(p, "input register out of range");
            op.file = kInput;
            op.index = uint8_t(v);
        } else if (first == 'c' && numberAfter(1, &v)) {
            if (v >= int(kConstCount)) return FailAt(p, "constant register out of range");
            op.file = kConst;
            op.offset = int16_t(v);
        } else if (n == 2 && first == 'a' && name[1] == '0') {
            op.file = kAddress;
        } else if (EqualNoCase(name, n, "oPos")) {
            op.file = kOutput, op.index = kOPos;
        } else if (EqualNoCase(name, n, "oFog")) {
            op.file = kOutput, op.index = kOFog;
        } else if (EqualNoCase(name, n, "oPts")) {
            op.file = kOutput, op.index = kOPts;
        } else if (n == 3 && first == 'o' && Lower(name[1]) == 'd' && (name[2] == '0' || name[2] == '1')) {
            op.file = kOutput, op.index = uint8_t(kOD0 + (name[2] - '0'));
        } else if (n == 3 && first == 'o' && Lower(name[1]) == 't' && name[2] >= '0' && name[2] <= '7') {
            op.file = kOutput, op.index = uint8_t(kOT0 + (name[2] - '0'));
        } else {
            return FailAt(p, "unknown register");
        }
        if (m_Declaring) {
            if (op.file != kInput) return FailAt(start, "only input registers are declared");
        } else if (destination && (op.file == kInput || op.file == kConst)) {
            return FailAt(start, "not a writable register");
        }
        // Outputs can only be written. The address register is read only inside the brackets of a
        // constant, which RelativeIndex handles itself.
        if (!destination && (op.file == kOutput || op.file == kAddress)) return FailAt(start, "not a readable register");
        if (op.relative && destination) return FailAt(start, "not a writable register");
        // Uses the bits set by earlier lines, so a declaration further down does not help an
        // instruction above it.
        if (!destination && op.file == kInput && !(m_Out->declared & (1u << op.index)))
            return FailAt(p, "input register is not declared");
        p = e;
        int components = 0;
        if (p < m_Len && m_Buf[p] == '.') {
            ++p;
            uint8_t sel[4];
            while (p < m_Len && IsIdent(m_Buf[p])) {
                const char c = Lower(m_Buf[p]);
                // Both letter sets name the same four components, and a suffix may mix them: ".xg"
                // means x and y.
                int comp = c == 'x' || c == 'r' ? 0 : c == 'y' || c == 'g' ? 1 : c == 'z' || c == 'b' ? 2
                         : c == 'w' || c == 'a' ? 3 : -1;
                // Checking the count before the store keeps a fifth letter from being written past
                // sel.
                if (comp < 0 || components == 4) return FailAt(p, "bad component");
                sel[components++] = uint8_t(comp);
                ++p;
            }
            if (!components) return FailAt(p, "expected components after '.'");
            if (destination) {
                uint8_t mask = 0;
                int last = -1;
                for (int i = 0; i < components; ++i) {
                    // Mask letters must strictly rise, which also rules out repeats: ".xz" gives
                    // mask 5 (1 + 4), while ".zx" and ".xx" are refused.
                    if (sel[i] <= last) return FailAt(p - 1, "write mask out of order");
                    last = sel[i];
                    mask |= uint8_t(1u << sel[i]);
                }
                op.mask = mask;
            } else {
                // A short swizzle repeats its last letter: ".xy" becomes x, y, y, y and ".w"
                // becomes w four times.
                for (int i = 0; i < 4; ++i) op.swizzle[i] = sel[i < components ? i : components - 1];
            }
        }
        if (op.file == kAddress && (op.mask != 1)) return FailAt(start, "the address register is a0.x");
        if (componentsOut) *componentsOut = components;
        return true;
    }

    const PCShaderMacro* m_Macros;
    uint32_t m_MacroCount;
    Program* m_Out;
    Error* m_Error;
    bool m_Version = false;
    bool m_Declaring = false;
    int m_Line = 0;
    char m_Buf[kLineMax];
    // Parallel to m_Buf: the 1-based source column each expanded character came from.
    int m_Cols[kLineMax];
    size_t m_Len = 0;
    int m_EndCol = 1;
};

}  // namespace

// Entry point. The Error is cleared first, so a null text or out returns false with no message and
// leaves the Program untouched. macros may be null when macroCount is 0, as the table is then not
// read.
bool AssembleShaderText(const char* text, size_t length, const PCShaderMacro* macros, uint32_t macroCount,
                        Program* out, Error* error)
{
    if (error) *error = Error();
    if (!text || !out) return false;
    Assembler a(macros, macroCount, out, error);
    return a.Run(text, length);
}
