#pragma once
// The elements of an engine array as a std::vector, so a test can compare a whole list at once.
#include "Kordwell/core/GrowableArray.h"

#include <vector>

namespace TestSupport {

template <typename T>
std::vector<T> Items(const GrowableArray<T>& a)
{
    return {a.begin(), a.end()};
}

}  // namespace TestSupport
