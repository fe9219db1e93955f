// Processor identification.
#include "Kordwell/app/KWProcessor.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <cstring>
#include <string>
#include <vector>

// A family value is the low family digit plus the extended family moved up one hex digit, so
// 0x00A00F12 gives 0xA0 + 0xF = 175 and 0x00100F00 gives 0x10 + 0xF = 31. Model and stepping are
// the single hex digits in bits 4 to 7 and 0 to 3: 0x000906EA gives 14 and 10, and its 9 is left
// out.
TEST(KWProcessor, SignatureArithmetic)
{
    struct Case {
        uint32_t signature, family, model, stepping;
    } cases[] = {
        {0x00000F00, 15, 0, 0},   // family 15, extended family 0
        {0x00100F00, 31, 0, 0},   // extended family 1
        {0x00A00F12, 175, 1, 2},  // extended family 10 (a recent AMD part)
        {0x000006A5, 6, 10, 5},
        {0x000906EA, 6, 14, 10},  // extended model bits are not part of the model
        {0x00000543, 5, 4, 3},
    };
    for (const Case& c : cases) {
        uint32_t f, m, s;
        DecodeCpuSignature(c.signature, f, m, s);
        EXPECT_EQ(f, c.family) << std::hex << c.signature;
        EXPECT_EQ(m, c.model) << std::hex << c.signature;
        EXPECT_EQ(s, c.stepping) << std::hex << c.signature;
    }
}

// Vendor, family and model together choose a name, and a combination without an entry gives
// "Unknown". For Cyrix even 99/99 gets a name, so the lookup there does not depend on a listed
// family or model.
TEST(KWProcessor, NameTable)
{
    struct Case {
        const char* vendor;
        uint32_t family, model;
        const char* name;
    } cases[] = {
        {"AuthenticAMD", 4, 9, "AMD Am486"},
        {"AuthenticAMD", 5, 0, "AMD K5"},
        {"AuthenticAMD", 5, 3, "AMD K5"},
        {"AuthenticAMD", 5, 4, "Unknown"},
        {"AuthenticAMD", 5, 7, "AMD K6"},
        {"AuthenticAMD", 5, 8, "AMD K6-2"},
        {"AuthenticAMD", 5, 15, "AMD K6-3"},
        {"AuthenticAMD", 6, 2, "AMD ATHLON"},
        {"AuthenticAMD", 15, 0, "Unknown"},
        {"GenuineIntel", 4, 1, "INTEL 486DX"},
        {"GenuineIntel", 4, 6, "Unknown"},
        {"GenuineIntel", 4, 8, "INTEL 486DX4"},
        {"GenuineIntel", 5, 2, "INTEL Pentium"},
        {"GenuineIntel", 5, 4, "INTEL Pentium-MMX"},
        {"GenuineIntel", 6, 1, "INTEL Pentium-Pro"},
        {"GenuineIntel", 6, 3, "INTEL Pentium-II"},
        {"GenuineIntel", 6, 4, "Unknown"},
        {"GenuineIntel", 6, 5, "INTEL Pentium-II"},
        {"GenuineIntel", 6, 6, "INTEL Celeron"},
        {"GenuineIntel", 6, 8, "INTEL Pentium-III"},
        {"GenuineIntel", 6, 9, "Unknown"},
        {"GenuineIntel", 6, 10, "INTEL Pentium-III"},
        {"GenuineIntel", 15, 0, "INTEL Pentium-4"},
        {"GenuineIntel", 15, 1, "Unknown"},
        {"CyrixInstead", 99, 99, "Cyrix"},
        {"CentaurHauls", 6, 0, "Centaur"},
        {"GenuineIntelX", 6, 6, "INTEL Celeron"},  // only 12 characters are compared
        {"GenuineIntex", 6, 6, "Unknown"},
        {"", 6, 6, "Unknown"},
    };
    for (const Case& c : cases) {
        // The caller owns the buffer, which must hold KW_CPU_NAME_SIZE characters. GetCpuName has
        // to leave a terminated string even for "Unknown", since the comparison reads up to the
        // terminator.
        char name[KW_CPU_NAME_SIZE];
        GetCpuName(c.family, c.model, c.vendor, name);
        EXPECT_STREQ(name, c.name) << c.vendor << " " << c.family << " " << c.model;
    }
}

TEST(KWProcessor, DetectsTheBuildMachine)
{
    // Detection fills the g_Cpu globals that the checks below read, so it has to run first.
    DetectCpu();
    ASSERT_EQ(g_CpuPresent, 1);
    unsigned a, b, c, d;
    ASSERT_TRUE(__get_cpuid(0, &a, &b, &c, &d));
    char vendor[13] = {};
    // CPUID leaf 0 returns the vendor text in the order EBX, EDX, ECX: "Genu", "ineI", "ntel" on
    // an Intel part. The zeroed thirteenth byte ends the string.
    std::memcpy(vendor, &b, 4), std::memcpy(vendor + 4, &d, 4), std::memcpy(vendor + 8, &c, 4);
    EXPECT_STREQ(g_CpuVendor, vendor);
    // Every x86-64 processor has MMX, SSE and SSE2.
    EXPECT_EQ(g_CpuFeatures[KW_CPU_MMX], 1);
    EXPECT_EQ(g_CpuFeatures[KW_CPU_SSE], 1);
    EXPECT_EQ(g_CpuFeatures[KW_CPU_SSE2], 1);
    EXPECT_EQ(TryInstruction(KW_PROBE_SSE2), 1);
    EXPECT_EQ(TryInstruction(3), 0);  // not a feature code
    EXPECT_GT(std::strlen(g_CpuName), 0u);
    // x86-64 processors report family 6 or higher, and an extended family only raises the number.
    EXPECT_GE(g_CpuFamily, 6u);
}
