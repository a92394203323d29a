// The queue's invariants, checked where the tests run: the sanitizer and fuzz trees
// define CAELIDOR_CHECKS (Q_ASSERT is compiled out by RelWithDebInfo's QT_NO_DEBUG).
// A broken invariant prints where and aborts.
#pragma once

#ifdef CAELIDOR_CHECKS
#include <cstdio>
#include <cstdlib>
#define CAELIDOR_CHECK(condition)                                                            \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__,        \
                         #condition);                                                        \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)
#else
#define CAELIDOR_CHECK(condition)                                                            \
    do {                                                                                     \
    } while (false)
#endif
