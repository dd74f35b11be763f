#pragma once
// The one way a fuzz target reports a broken rule: abort, so that libFuzzer keeps the
// input as a crash.
#include <cstdlib>

namespace fuzzcheck {

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace fuzzcheck
