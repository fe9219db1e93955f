/*
 * Stops the program when an address is too wide for a 32-bit field, printing the address to stderr
 * first.
 */
#include "Platform/Address32.h"

#include <cstdio>
#include <cstdlib>

namespace Platform {

void Addr32Overflow(const void* p)
{
    std::fprintf(stderr,
                 "** ENGINE : FATAL : address %p does not fit a 32-bit field; "
                 "only statics of the program and engine-heap blocks may be stored there\n",
                 p);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Platform
