// SPDX-License-Identifier: MIT
// The speed of the medium: read standard input to its end in 64 KiB blocks
// and do nothing with it.
#include <unistd.h>

#include <array>

int main()
{
	static std::array<char, std::size_t{64} * 1024> block;
	while (read(STDIN_FILENO, block.data(), block.size()) > 0) {
	}
	return 0;
}
