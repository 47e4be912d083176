// SPDX-License-Identifier: MIT
// The platform's own scanf("%d"), which circle-area's reading rules come
// from, for the differential test: prints how many items it converted, the
// value, and how many bytes of standard input it took.

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main()
{
#if defined(_WIN32)
	// As circle-area reads it; in text mode msvcrt's ftell is also wrong
	// for files with LF line ends.
	(void)_setmode(_fileno(stdin), _O_BINARY);
#endif
	int value = 0;
	const int converted = std::scanf("%d", &value);
	std::printf("%d %d %ld\n", converted, value, std::ftell(stdin));
	return 0;
}
