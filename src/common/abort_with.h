// For what cannot happen in a sound build or system (a thread that cannot start, a pattern of
// our own that does not compile): one line on standard error, then abort, so the core dump shows
// where.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tovik {

[[noreturn]] inline void abort_with(const char* what) {
    std::fprintf(stderr, "tovik: fatal: %s\n", what);
    std::abort();
}

}  // namespace tovik
