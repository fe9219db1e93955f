#pragma once
// Self-relative offset tables in loaded data: {int32 count, int32 entry[count]}; entry n
// holds the distance in bytes from the entry itself to a block (0 for none), and the
// block begins with one 32-bit value followed by its data.
//
// The table lies in loaded data, so every read is checked against the extent of that
// data [begin, end): an index outside the table, or a table or block outside the extent,
// reads as absent (0 and null).
#include <cstddef>
#include <cstdint>

#include "Kordwell/core/KWDataExtent.h"


// The table's entry count, or 0 when its count word lies outside the extent or its
// entries do not fit in it.
int32_t OffsetTableCount(const void* table, const KWDataExtent& extent);
// The first 32-bit value of block n (0 when absent or refused).
uint32_t OffsetTableValue(const void* table, int n, const KWDataExtent& extent);
// The address of block n's data, just behind that value (null when absent or refused).
const void* OffsetTableAddress(const void* table, int n, const KWDataExtent& extent);
