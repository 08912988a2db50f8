// One policy for invariants: the parser is the one place that guarantees
// the ranges of what it stores (a channel stream reaches the tools only when
// it parsed completely), and the tools rely on them. VEXA_INVARIANT states
// such a guarantee where it is relied on; builds with VEXA_CHECK_INVARIANTS
// (the sanitizer, fuzz and debug builds) stop at a broken one, release
// builds compile it to nothing.
#pragma once

#if defined(VEXA_CHECK_INVARIANTS)
#include <cstdio>
#include <cstdlib>
#define VEXA_INVARIANT(condition)                                                                \
  ((condition)                                                                                   \
       ? (void)0                                                                                 \
       : (std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition), \
          std::abort()))
#else
#define VEXA_INVARIANT(condition) ((void)0)
#endif
