// SPDX-License-Identifier: MIT
// Linked into a test build of circle-area with --wrap=read, and with
// --wrap=__read_chk for a fortified build that calls that instead: the first
// read is the system's, and every later one fails without saying why: -1,
// with errno as the calls before it left it.  No system's read fails so
// today; a C library could.  The first read, though it succeeds, leaves
// errno at ENOTTY, as a C library's successful calls may (stdio asks
// whether a stream is a terminal, and leaves ENOTTY behind where it is
// not): a program that does not clear errno before each call takes that
// stale reason for the failure's.

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

extern "C" {

ssize_t __real_read(int fd, void *buffer, std::size_t size);

ssize_t __wrap_read(int fd, void *buffer, std::size_t size)
{
	static bool first = true;
	if (!first)
		return -1;
	first = false;
	const ssize_t got = __real_read(fd, buffer, size);
	errno = ENOTTY;
	return got;
}

ssize_t __wrap___read_chk(int fd, void *buffer, std::size_t size, std::size_t /*room*/)
{
	return __wrap_read(fd, buffer, size);
}
}
