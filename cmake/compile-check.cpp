// SPDX-License-Identifier: MIT
// What compile-check.cmake compiles.  A level set before the source begins,
// by the flags, a definition or the compiler itself, leaves a mark; else,
// where the optimiser runs, level 2 is set here, as -D_FORTIFY_SOURCE=2
// would set it.  Then snprintf into a buffer of known size, as the
// program's own calls are, so that the level fortifies both alike.
#ifdef _FORTIFY_SOURCE
extern "C" const int circle_area_level_set = _FORTIFY_SOURCE;
#elif defined(__OPTIMIZE__)
#define _FORTIFY_SOURCE 2
#endif
#include <stdio.h>

char circle_area_line[64];

void circle_area_check(const char *text, int number)
{
	snprintf(circle_area_line, sizeof circle_area_line, "%s %d", text, number);
}
