#pragma once
// Processor identification: vendor, family, model, stepping, a readable name and the
// four feature flags. DetectCpu hands the features down to the block copy
// (SetBlockCopyFeatures in KWBlockCopy.h), which chooses its routine from them.
#include <cstdint>

// Indices into g_CpuFeatures.
enum { KW_CPU_MMX = 0, KW_CPU_SSE = 1, KW_CPU_SSE2 = 2, KW_CPU_3DNOW = 3 };
// Feature codes of TryInstruction.
enum { KW_PROBE_MMX = 1, KW_PROBE_SSE = 2, KW_PROBE_SSE2 = 4, KW_PROBE_3DNOW = 8 };

constexpr int KW_CPU_NAME_SIZE = 32;

extern uint8_t g_CpuPresent;          // 1 when the identification instruction ran
extern char g_CpuVendor[13];          // the 12-character vendor text and a terminator
extern char g_CpuName[KW_CPU_NAME_SIZE];
extern uint32_t g_CpuFamily;
extern uint32_t g_CpuModel;
extern uint32_t g_CpuStepping;
extern uint8_t g_CpuFeatures[4];      // MMX, SSE, SSE2, 3DNow: 1 = present and working

// Fills the processor record. The caller stops the program when g_CpuPresent stays 0.
void DetectCpu();

// Writes the processor's name for a vendor text (first 12 characters compared),
// family and model into out (KW_CPU_NAME_SIZE bytes); "Unknown" when no row matches.
void GetCpuName(uint32_t family, uint32_t model, const char* vendor, char* out);

// 1 when an instruction of the feature (KW_PROBE_*) can execute, else 0. On this
// platform the answer comes from the processor's own feature bits: an instruction
// the processor reports cannot fault.
int TryInstruction(int feature);

// Family, model and stepping of a leaf-1 signature: family bits 8-11, widened by the
// extended family (bits 20-27) when it reads 15; model bits 4-7; stepping bits 0-3.
void DecodeCpuSignature(uint32_t signature, uint32_t& family, uint32_t& model, uint32_t& stepping);
