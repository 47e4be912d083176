// SPDX-License-Identifier: MIT
// What configure builds, links, runs and reads to decide the project's
// defaults (build-defaults.cmake): snprintf into a buffer of known size, as
// the program's own calls are, so that a fortify level fortifies it alike.
// Where a level is set before the source begins (by the flags, a definition
// or the compiler itself), it defines circle_area_fortify_level, which the
// link's trace shows whether or not the program keeps its symbols.
#include <cstdio>

#ifdef _FORTIFY_SOURCE
extern "C" {
volatile int circle_area_fortify_level = _FORTIFY_SOURCE;
}
#endif

int main(int argc, char **argv)
{
	char line[64];
	std::snprintf(line, sizeof line, "%s %d", argv[0], argc);
	return line[0] == '\0';
}
