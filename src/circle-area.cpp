// SPDX-License-Identifier: MIT
// circle-area: asks for a radius and prints the area of that circle.
//
// The area is (pi * r) * r in IEEE single precision, each product rounded to
// float before the next.  The last printed digit depends on that.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "float must be IEEE 754 binary32");
#if defined(__FAST_MATH__)
#error "circle-area must not be built with -ffast-math"
#endif

const float pi = 3.14F;

namespace
{

// Standard input is read straight from its descriptor, in large blocks: stdio
// would take it a few KiB and a lock at a time, and could neither wait on a
// non-blocking descriptor nor say where the number ended.  These are the
// calls in which the platforms differ.
#if defined(_WIN32)
bool stdin_is_terminal()
{
	return _isatty(0) != 0;
}

// In binary mode a file's offsets are exact; CR is white space and a Ctrl+Z
// byte ends a number, so the text mode's translations change no result.
void stdin_open()
{
	(void)_setmode(0, _O_BINARY);
}

long stdin_read(unsigned char *buffer, std::size_t size)
{
	for (;;) {
		const int got = _read(0, buffer, static_cast<unsigned>(size));
		if (got >= 0 || errno != EINTR)
			return got;
	}
}

void stdin_give_back(long count)
{
	struct _stati64 about = {};
	if (_fstati64(0, &about) == 0 && (about.st_mode & _S_IFREG) != 0)
		(void)_lseeki64(0, -count, SEEK_CUR);
}
#else
bool stdin_is_terminal()
{
	return isatty(STDIN_FILENO) != 0;
}

void stdin_open()
{
}

// A descriptor left non-blocking by whoever started us is waited on, so
// that a number arriving in pieces is read whole.
long stdin_read(unsigned char *buffer, std::size_t size)
{
	for (;;) {
		const ssize_t got = read(STDIN_FILENO, buffer, size);
		if (got >= 0)
			return got;
		if (errno == EAGAIN || errno == EWOULDBLOCK) {
			pollfd ready{STDIN_FILENO, POLLIN, 0};
			(void)poll(&ready, 1, -1);
		} else if (errno != EINTR) {
			return -1;
		}
	}
}

// Fails harmlessly, with ESPIPE, where there is no offset to move.
void stdin_give_back(long count)
{
	(void)lseek(STDIN_FILENO, -count, SEEK_CUR);
}
#endif

// Kept in static storage (see main), where it starts zeroed at no cost:
// clearing 64 KiB at every start would cost more than the whole dialogue.
struct input { // NOLINT(cppcoreguidelines-pro-type-member-init)
	std::array<unsigned char, std::size_t{64} * 1024> block;
	std::size_t next = 0; // the first byte of block not yet taken
	std::size_t end = 0;
	bool ended = false;
	int error = 0; // errno of the read that failed, if one did
};

// The next byte of standard input without taking it; EOF at the end or
// after a read error.
int peek(input &in)
{
	if (in.next == in.end && !in.ended) {
		const long got = stdin_read(in.block.data(), in.block.size());
		in.next = 0;
		in.end = got > 0 ? static_cast<std::size_t>(got) : 0;
		in.ended = got <= 0;
		in.error = got < 0 ? errno : 0;
	}
	return in.next < in.end ? in.block[in.next] : EOF;
}

// Objects, not functions, so that skip() below is made anew for each.
// They work on bytes, so that a vector holds as many as it can.
constexpr auto is_space = [](unsigned char c) { // isspace() in the C locale
	return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
};
constexpr auto is_digit = [](unsigned char c) { return static_cast<unsigned char>(c - '0') <= 9; };
constexpr auto is_zero = [](unsigned char c) { return c == '0'; };

// Takes the bytes that pass is(), however many, and peeks at the one after.
// Input may be megabytes of one kind of byte, so they are tested a chunk at
// a time, in a loop the compiler can turn into vector instructions.
template <typename Test> int skip(input &in, Test is)
{
	constexpr std::size_t chunk = 128;
	for (int c = peek(in); c != EOF && is(static_cast<unsigned char>(c)); c = peek(in)) {
		std::size_t at = in.next;
		while (in.end - at >= chunk) {
			unsigned char passed = 0;
			for (std::size_t i = 0; i < chunk; ++i)
				passed = static_cast<unsigned char>(passed +
				                                    (is(in.block[at + i]) ? 1 : 0));
			if (passed != chunk)
				break;
			at += chunk;
		}
		while (at < in.end && is(in.block[at]))
			++at;
		in.next = at;
	}
	return peek(in);
}

// Reads a radius the way "%d" does (white space, an optional sign, decimal
// digits), but with a result for every input: a value beyond int is clamped to
// the nearest limit, and digits are folded in as they arrive, so memory stays
// the same however long the input is.  No number at all gives 0.  Returns
// whether the radius is exactly the number that was typed.
bool read_radius(input &in, int &radius)
{
	int c = skip(in, is_space);
	const bool negative = c == '-';
	if (c == '+' || c == '-') {
		++in.next;
		c = peek(in);
	}

	bool digits = c == '0';
	c = skip(in, is_zero); // they add nothing to the value
	const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
	                                 : std::numeric_limits<int>::max();
	long long magnitude = 0;
	for (; c != EOF && is_digit(static_cast<unsigned char>(c)) && magnitude <= limit;
	     c = peek(in)) {
		++in.next;
		digits = true;
		magnitude = magnitude * 10 + (c - '0');
	}
	skip(in, is_digit); // the rest of a number that is too big

	radius = static_cast<int>(negative ? -std::min(magnitude, limit)
	                                   : std::min(magnitude, limit));
	return digits && magnitude <= limit;
}

// Rounds to float by storing there.  Where float expressions are evaluated
// wider (x87: FLT_EVAL_METHOD 2), this is what makes them binary32, and it
// is exact: a product of two floats has at most 48 significant bits, which the
// x87's 64-bit (or Windows' 53-bit) significand holds without rounding, so the
// store rounds once, as a binary32 multiply does.
float rounded(float value)
{
	const volatile float stored = value;
	return stored;
}

} // namespace

int main()
{
	std::printf("Input radius: ");
	// Someone typing must see the prompt, wherever the output goes.
	int write_error = 0;
	if (stdin_is_terminal() && std::fflush(stdout) != 0)
		write_error = errno;

	static input in;
	stdin_open();
	int radius = 0;
	const bool exact = read_radius(in, radius);
	if (in.next < in.end) // leave what follows the number to the next reader
		stdin_give_back(static_cast<long>(in.end - in.next));

	const float r = rounded(static_cast<float>(radius));
	const float area = rounded(rounded(pi * r) * r);
	std::printf("Area of circle is %.3f", static_cast<double>(area));

	// A full disk or a closed descriptor often shows only when the buffer
	// is written out, so success waits until stdout is flushed and clean.
	if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && write_error == 0)
		write_error = errno;

	// If standard error fails as well, there is no one left to tell.
	if (in.error != 0)
		(void)std::fprintf(stderr, "circle-area: read error: %s\n",
		                   std::strerror(in.error));
	if (write_error != 0)
		(void)std::fprintf(stderr, "circle-area: write error: %s\n",
		                   std::strerror(write_error));
	return exact && in.error == 0 && write_error == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
