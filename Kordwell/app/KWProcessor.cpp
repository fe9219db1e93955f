/*
 * Asks the processor what it is through the CPUID instruction and publishes the answer in globals.
 * ReadCpuBits gathers the raw words into a local record, and DetectCpu turns that record into
 * feature flags, family, model, stepping, vendor and name. The decoded numbers must be in place
 * before the name lookup, which works from them. Last, the flags go to the block copy code, so
 * DetectCpu has to run before that code can pick a routine by feature.
 */
#include "Kordwell/app/KWProcessor.h"

#include "Kordwell/core/KWBlockCopy.h"

#include <cpuid.h>
#include <cstring>

uint8_t g_CpuPresent = 0;
char g_CpuVendor[13] = {};
char g_CpuName[KW_CPU_NAME_SIZE] = {};
uint32_t g_CpuFamily = 0;
uint32_t g_CpuModel = 0;
uint32_t g_CpuStepping = 0;
uint8_t g_CpuFeatures[4] = {};

namespace {

// Standard feature bits of leaf 1 (EDX) and the extended bit of leaf 0x80000001 (EDX).
constexpr uint32_t kBitMmx = 1u << 23;
constexpr uint32_t kBitSse = 1u << 25;
constexpr uint32_t kBitSse2 = 1u << 26;
constexpr uint32_t kBit3dNow = 1u << 31;

// The defaults stand for "not reported", so a leaf that is skipped reads as having no features.
struct CpuBits {
    bool present = false;
    uint32_t maxLeaf = 0;
    char vendor[13] = {};
    uint32_t signature = 0;
    uint32_t features = 0;
    uint32_t extFeatures = 0;
};

CpuBits ReadCpuBits()
{
    CpuBits b;
    unsigned a, bx, c, d;
    // This call returns 0 when the leaf is unavailable; the record then goes back with present
    // still false.
    if (!__get_cpuid(0, &a, &bx, &c, &d)) return b;
    b.present = true;
    b.maxLeaf = a;
    // The vendor text is documented as EBX, EDX, ECX.
    std::memcpy(b.vendor + 0, &bx, 4);
    std::memcpy(b.vendor + 4, &d, 4);
    std::memcpy(b.vendor + 8, &c, 4);
    // Leaf 0 reports the highest standard leaf in EAX, and leaf 1 may be read only if it is within
    // that.
    if (b.maxLeaf >= 1) {
        __cpuid(1, a, bx, c, d);
        b.signature = a;
        b.features = d;
    }
    __cpuid(0x80000000u, a, bx, c, d);
    // EAX holds the highest extended leaf here. Leaf 0x80000001, which carries the 3DNow bit, is
    // read only when that value reaches it.
    if (a > 0x80000000u) {
        __cpuid(0x80000001u, a, bx, c, d);
        b.extFeatures = d;
    }
    return b;
}

// Model ranges include both ends; modelHi is not looked at when modelLo is -1.
struct NameRow {
    const char* vendor;
    int32_t family;    // -1: any
    int32_t modelLo;   // -1: any
    int32_t modelHi;
    const char* name;
};

// Rows are tried in order; models not listed for a family give "Unknown".
const NameRow kNames[] = {
    {"AuthenticAMD", 4, -1, -1, "AMD Am486"},
    {"AuthenticAMD", 5, 0, 3, "AMD K5"},
    {"AuthenticAMD", 5, 6, 7, "AMD K6"},
    {"AuthenticAMD", 5, 8, 8, "AMD K6-2"},
    {"AuthenticAMD", 5, 9, 15, "AMD K6-3"},
    {"AuthenticAMD", 6, -1, -1, "AMD ATHLON"},
    {"GenuineIntel", 4, 0, 1, "INTEL 486DX"},
    {"GenuineIntel", 4, 2, 2, "INTEL 486SX"},
    {"GenuineIntel", 4, 3, 3, "INTEL 486DX2"},
    {"GenuineIntel", 4, 4, 4, "INTEL 486SL"},
    {"GenuineIntel", 4, 5, 5, "INTEL 486SX2"},
    {"GenuineIntel", 4, 7, 7, "INTEL 486DX2E"},
    {"GenuineIntel", 4, 8, 8, "INTEL 486DX4"},
    {"GenuineIntel", 5, 1, 3, "INTEL Pentium"},
    {"GenuineIntel", 5, 4, 4, "INTEL Pentium-MMX"},
    {"GenuineIntel", 6, 1, 1, "INTEL Pentium-Pro"},
    {"GenuineIntel", 6, 3, 3, "INTEL Pentium-II"},
    {"GenuineIntel", 6, 5, 5, "INTEL Pentium-II"},
    {"GenuineIntel", 6, 6, 6, "INTEL Celeron"},
    {"GenuineIntel", 6, 7, 8, "INTEL Pentium-III"},
    {"GenuineIntel", 6, 10, 10, "INTEL Pentium-III"},
    {"GenuineIntel", 15, 0, 0, "INTEL Pentium-4"},
    {"CyrixInstead", -1, -1, -1, "Cyrix"},
    {"CentaurHauls", -1, -1, -1, "Centaur"},
};

}  // namespace

// Signature 0x686 gives family 6, model 8 and stepping 6, which for "GenuineIntel" is named "INTEL
// Pentium-III".
void DecodeCpuSignature(uint32_t signature, uint32_t& family, uint32_t& model, uint32_t& stepping)
{
    family = (signature >> 8) & 0xF;
    if (family == 15) family = ((signature >> 20) & 0xFF) * 16 + 15;
    model = (signature >> 4) & 0xF;
    stepping = signature & 0xF;
}

void GetCpuName(uint32_t family, uint32_t model, const char* vendor, char* out)
{
    // Stays in place when no row fits: "GenuineIntel" family 6 model 9 falls between the listed
    // ranges and is "Unknown".
    const char* name = "Unknown";
    for (const NameRow& r : kNames) {
        if (std::strncmp(vendor, r.vendor, 12) != 0) continue;
        if (r.family >= 0 && uint32_t(r.family) != family) continue;
        if (r.modelLo >= 0 && (model < uint32_t(r.modelLo) || model > uint32_t(r.modelHi))) continue;
        name = r.name;
        // The first fitting row wins, so a narrower row must stand above a wider one that covers
        // it.
        break;
    }
    std::strncpy(out, name, KW_CPU_NAME_SIZE - 1);
    // strncpy adds no terminator when the source fills the space, so the last byte is set by hand.
    out[KW_CPU_NAME_SIZE - 1] = 0;
}

// Runs no instruction of the feature itself; it reads the CPUID bits afresh on each call. The
// argument must be a single code: a sum such as 3 matches no case and gives 0.
int TryInstruction(int feature)
{
    const CpuBits b = ReadCpuBits();
    if (!b.present) return 0;
    switch (feature) {
    case KW_PROBE_MMX:
        return (b.features & kBitMmx) ? 1 : 0;
    case KW_PROBE_SSE:
        return (b.features & kBitSse) ? 1 : 0;
    case KW_PROBE_SSE2:
        return (b.features & kBitSse2) ? 1 : 0;
    case KW_PROBE_3DNOW:
        return (b.extFeatures & kBit3dNow) ? 1 : 0;
    default:
        return 0;
    }
}

void DetectCpu()
{
    const CpuBits b = ReadCpuBits();
    if (!b.present) {
        g_CpuPresent = 0;
        // The other globals keep whatever they held, so g_CpuPresent has to be checked before they
        // are used.
        return;
    }
    g_CpuPresent = 1;
    // The tests below only ever set flags to 1, so a repeated call needs them cleared first.
    std::memset(g_CpuFeatures, 0, sizeof g_CpuFeatures);
    if ((b.features & kBitMmx) && TryInstruction(KW_PROBE_MMX)) g_CpuFeatures[KW_CPU_MMX] = 1;
    if ((b.extFeatures & kBit3dNow) && TryInstruction(KW_PROBE_3DNOW)) g_CpuFeatures[KW_CPU_3DNOW] = 1;
    if ((b.features & kBitSse) && TryInstruction(KW_PROBE_SSE)) g_CpuFeatures[KW_CPU_SSE] = 1;
    if ((b.features & kBitSse2) && TryInstruction(KW_PROBE_SSE2)) g_CpuFeatures[KW_CPU_SSE2] = 1;
    DecodeCpuSignature(b.signature, g_CpuFamily, g_CpuModel, g_CpuStepping);
    // Copies all 13 bytes, terminator included, because the name lookup reads this global next.
    std::memcpy(g_CpuVendor, b.vendor, sizeof g_CpuVendor);
    GetCpuName(g_CpuFamily, g_CpuModel, g_CpuVendor, g_CpuName);
    // The large copies choose their routine from these.
    SetBlockCopyFeatures(g_CpuFeatures[KW_CPU_MMX], g_CpuFeatures[KW_CPU_SSE], g_CpuFeatures[KW_CPU_SSE2]);
}
