// SPDX-License-Identifier: MIT
// circle-area: asks for a radius and prints the area of that circle.
//
// The radius is read as scanf("%d") reads it: white space, an optional sign,
// decimal digits, up to the first other byte.  A number beyond int is clamped
// to the nearest limit; no number at all gives 0.  Where standard input can be
// seeked, everything after the number is left for the next reader.
//
// The area is (pi * r) * r in IEEE single precision, each product rounded to
// float before the next.  The last printed digit depends on that.
//
// Exit status: 0 when the typed number was read and its area written; 1 when
// no number was read or it was out of range, or when reading or writing
// failed, which one line on standard error then says.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>
#endif

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "float must be IEEE 754 binary32");
#if defined(__FAST_MATH__)
#error "circle-area must not be built with -ffast-math"
#endif

namespace
{

// The standard streams are used straight through their descriptors:
// stdio could neither wait on a non-blocking descriptor nor say where the
// number ended, and it would hold the prompt back from a program that
// answers it through a pipe.  These are the calls in which the platforms
// differ.
#if defined(_WIN32)
// In binary mode a file's offsets are exact; CR is white space and a Ctrl+Z
// byte ends a number, so the text mode's translations change no result.
void stdin_set_binary()
{
	(void)_setmode(0, _O_BINARY);
}

long stdin_read(unsigned char *buffer, std::size_t size)
{
	// A console hands over at most a line per read, and Windows 7 takes a
	// console's buffers from a 64 KB heap, so a larger read would fail there.
	constexpr std::size_t console_read = 4096;
	if (_isatty(0) != 0)
		size = std::min(size, console_read);
	errno = 0;
	return _read(0, buffer, static_cast<unsigned>(size));
}

// Output stays in text mode: the dialogue writes no line break, and the
// line on standard error ends in CR LF, as Windows' own lines do.
long stream_write(int fd, const char *text, std::size_t size)
{
	errno = 0;
	return _write(fd, text, static_cast<unsigned>(size));
}

int stdout_close()
{
	return _close(1);
}

// Only a file: Windows leaves moving the file pointer of a pipe or a
// console undefined, so it is not tried there.
void stdin_give_back(long count)
{
	struct _stati64 about = {};
	if (_fstati64(0, &about) == 0 && (about.st_mode & _S_IFMT) == _S_IFREG)
		(void)_lseeki64(0, -count, SEEK_CUR);
}
#else
void stdin_set_binary()
{
}

// A descriptor left non-blocking by whoever started us is waited on, both
// ways: input that arrives in pieces is read whole, and output is not lost
// to a reader that is slow, or to Ctrl-S at a terminal.  A wait that fails
// fails the read or write, rather than spinning.
template <typename Transfer> long waited(int fd, short ready, Transfer transfer)
{
	for (;;) {
		errno = 0;
		const ssize_t done = transfer();
		if (done >= 0)
			return done;
		if (errno == EAGAIN || errno == EWOULDBLOCK) {
			pollfd pending{fd, ready, 0};
			if (poll(&pending, 1, -1) < 0 && errno != EINTR)
				return -1;
		} else if (errno != EINTR) {
			return -1;
		}
	}
}

long stdin_read(unsigned char *buffer, std::size_t size)
{
	return waited(STDIN_FILENO, POLLIN, [&] { return read(STDIN_FILENO, buffer, size); });
}

long stream_write(int fd, const char *text, std::size_t size)
{
	return waited(fd, POLLOUT, [&] { return write(fd, text, size); });
}

// Not tried again after EINTR: Linux has closed the descriptor by then.
int stdout_close()
{
	return close(STDOUT_FILENO);
}

// Fails harmlessly, with ESPIPE, where there is no offset to move.
void stdin_give_back(long count)
{
	(void)lseek(STDIN_FILENO, -count, SEEK_CUR);
}
#endif

// Why the call just made failed.  errno is cleared before each read, write
// and close, above and below, so none is left over from an earlier call; a
// call that fails without saying why has still failed, with EIO.
int failure()
{
	return errno != 0 ? errno : EIO;
}

// Writes all of text to fd, in as many writes as it takes.  The first
// failure is kept for the message, and nothing is written after it.  A write
// that takes nothing has failed, though it says no more than that.
void put(int &error, int fd, std::string_view text)
{
	while (!text.empty() && error == 0) {
		const long done = stream_write(fd, text.data(), text.size());
		if (done <= 0) {
			error = done < 0 ? failure() : EIO;
			break;
		}
		text.remove_prefix(static_cast<std::size_t>(done));
	}
}

// The last check of the output.  Some file systems (NFS among them) report
// a failed write only at close.  A close that succeeds says that the system
// took all of the output, not that it is on a disk: only fsync(2) asks
// that, and a pipe or a terminal has no disk.  An earlier failure keeps its
// reason.
void finish_output(int &error)
{
	errno = 0;
	if (stdout_close() != 0 && error == 0)
		error = failure();
}

// One line on standard error, written as the dialogue is; if that fails as
// well, there is no one left to tell.
void complain(const char *what, int error)
{
	std::array<char, 256> line{};
	(void)std::snprintf(line.data(), line.size(), "circle-area: %s error: %s\n", what,
	                    std::strerror(error));
	int ignored = 0;
	put(ignored, 2, line.data());
}

// Kept in static storage (see main): its counts start at zero with no code
// to clear them, and of its 64 KiB only the pages that a read fills are
// ever touched, where on the stack a hardened build would probe every page
// of it at each start.
struct input {
	std::array<unsigned char, std::size_t{64} * 1024> block;
	std::size_t next; // the first byte of block not yet taken
	std::size_t end;
	bool ended;
	int error; // why a read failed, if one did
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
		in.error = got < 0 ? failure() : 0;
	}
	return in.next < in.end ? in.block[in.next] : EOF;
}

// Lambdas, not functions: each has a type of its own, so each instance of
// skip() below is made for one test and has it inlined.  They work on bytes,
// so that a vector holds as many as it can.
constexpr auto is_space = [](unsigned char c) { // isspace() in the C locale
	return c == ' ' || (c >= '\t' && c <= '\r');
};
constexpr auto is_digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
constexpr auto is_zero = [](unsigned char c) { return c == '0'; };

// Takes the bytes that pass is(), however many, and peeks at the one after.
// Input may be megabytes of one kind of byte, so they are tested a chunk at
// a time, in a loop the compiler can turn into vector instructions.
template <typename Test> int skip(input &in, Test is)
{
	constexpr std::size_t chunk = 128;
	static_assert(chunk <= std::numeric_limits<unsigned char>::max(),
	              "a chunk's count must fit its counter");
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

// Reads a radius the way "%d" does, but with a result for every input (see
// the top of the file).  Digits are folded in as they arrive, so memory
// stays the same however long the input is.  Returns whether the radius is
// exactly the number that was typed.
bool read_radius(input &in, int &radius)
{
	int c = skip(in, is_space);
	const bool negative = c == '-';
	if (c == '+' || c == '-') {
		++in.next;
		c = peek(in);
	}

	bool digits = c == '0';
	// Only for speed: megabytes of zeros are skipped a chunk at a time; the
	// digit loop below would take them just as well, one by one.
	c = skip(in, is_zero);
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

constexpr float pi = 3.14F;

int main()
{
	int write_error = 0;
	// Out before the program waits: whoever answers, a person or a program
	// at the other end of a pipe, waits for the prompt first.
	put(write_error, 1, "Input radius: ");

	static input in;
	stdin_set_binary();
	int radius = 0;
	const bool exact = read_radius(in, radius);
	if (in.next < in.end) // leave what follows the number to the next reader
		stdin_give_back(static_cast<long>(in.end - in.next));

	const float r = rounded(static_cast<float>(radius));
	const float area = rounded(rounded(pi * r) * r);
	std::array<char, 64> result{}; // the largest area has 20 digits before the point
	(void)std::snprintf(result.data(), result.size(), "Area of circle is %.3f",
	                    static_cast<double>(area));
	put(write_error, 1, result.data());
	finish_output(write_error);

	if (in.error != 0)
		complain("read", in.error);
	if (write_error != 0)
		complain("write", write_error);
	return exact && in.error == 0 && write_error == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
