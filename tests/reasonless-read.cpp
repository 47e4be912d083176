// SPDX-License-Identifier: MIT
// Linked into a test build of circle-area with --wrap=read, and with
// --wrap=__read_chk for a fortified build that calls that instead: the first
// read is the system's, and every later one fails without saying why, -1
// with errno 0.  No system's read does so today; a C library could.

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

extern "C" {

ssize_t __real_read(int fd, void *buffer, std::size_t size);

ssize_t __wrap_read(int fd, void *buffer, std::size_t size)
{
	static bool first = true;
	if (!first) {
		errno = 0;
		return -1;
	}
	first = false;
	return __real_read(fd, buffer, size);
}

ssize_t __wrap___read_chk(int fd, void *buffer, std::size_t size, std::size_t /*room*/)
{
	return __wrap_read(fd, buffer, size);
}
}
