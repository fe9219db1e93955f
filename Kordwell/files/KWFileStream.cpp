/*
 * Allocates the stream's buffer on construction and frees it on destruction.
 */
#include "Kordwell/files/KWFileStream.h"

KWFileStream::KWFileStream(uint32_t bufferSize)
{
    m_pBuffer = static_cast<uint8_t*>(MemAlloc(bufferSize, KW_ALLOC_ALIGN64));
    m_BufferSize = m_pBuffer ? bufferSize : 0;
}

KWFileStream::~KWFileStream() { MemFree(m_pBuffer); }
