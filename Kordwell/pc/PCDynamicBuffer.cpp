#include "Kordwell/pc/PCDynamicBuffer.h"

#include "Kordwell/render/KWDrawStandInLog.h"

namespace {
PCDynamicBuffer s_Buffers[2] = {[] { PCDynamicBuffer b; b.m_Kind = 0; return b; }(),
                                [] { PCDynamicBuffer b; b.m_Kind = 1; return b; }()};
}

void PCDynamicBuffer::Flush() { KWDrawStandInLog(m_Kind ? "FlushBatch1" : "FlushBatch0", this); }
void PCDynamicBuffer::End() { KWDrawStandInLog(m_Kind ? "EndBatch1" : "EndBatch0", this); }
void PCDynamicBuffer::Reset() { KWDrawStandInLog(m_Kind ? "ResetBatch1" : "ResetBatch0", this); }

PCDynamicBuffer* GetDynamicBuffer(int32_t kind) { return kind == 0 || kind == 1 ? &s_Buffers[kind] : nullptr; }
