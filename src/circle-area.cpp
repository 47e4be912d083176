// circle-area: asks for a radius and prints the area of that circle.
//
// The area is (pi * r) * r in IEEE single precision, each product rounded to
// float before the next.  The last printed digit depends on that, so the build
// refuses any setting that would evaluate it differently.

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "float must be IEEE 754 binary32");
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");
#if defined(__FAST_MATH__)
#error "circle-area must not be built with -ffast-math"
#endif

const float pi = 3.14F;

// Reads a radius the way "%d" does (white space, an optional sign, decimal
// digits), but with a result for every input: a value beyond int is clamped to
// the nearest limit, and digits are folded in as they arrive, so memory stays
// the same however long the input is.  No number at all gives 0.  Returns
// whether the radius is exactly the number that was typed.
static bool read_radius(int &radius)
{
	int c = std::getchar();
	while (c == ' ' || (c >= '\t' && c <= '\r')) // isspace() in the C locale
		c = std::getchar();

	const bool negative = c == '-';
	if (c == '+' || c == '-')
		c = std::getchar();

	const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
	                                 : std::numeric_limits<int>::max();
	long long magnitude = 0;
	bool digits = false;
	bool fits = true;
	for (; c >= '0' && c <= '9'; c = std::getchar()) {
		digits = true;
		magnitude = magnitude * 10 + (c - '0');
		if (magnitude > limit) {
			magnitude = limit;
			fits = false;
		}
	}

	radius = static_cast<int>(negative ? -magnitude : magnitude);
	return digits && fits;
}

int main()
{
	std::printf("Input radius: ");

	int radius = 0;
	const bool exact = read_radius(radius);

	const auto r = static_cast<float>(radius);
	const float area = (pi * r) * r;
	std::printf("Area of circle is %.3f", static_cast<double>(area));

	// A full disk or a closed descriptor often shows only when the buffer
	// is written out, so success waits until stdout is flushed and clean.
	if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
		// If standard error fails as well, there is no one left to tell.
		(void)std::fprintf(stderr, "circle-area: write error: %s\n", std::strerror(errno));
		return EXIT_FAILURE;
	}
	return exact ? EXIT_SUCCESS : EXIT_FAILURE;
}
