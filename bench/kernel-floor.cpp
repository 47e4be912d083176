// SPDX-License-Identifier: MIT
// What any process costs the kernel: no C library, no start-up code, one
// write(2) of one byte and exit(2).  x86-64 Linux only.
extern "C" [[noreturn]] void _start()
{
	static const char byte = '\n';
	long written = 0;
	asm volatile("syscall"
	             : "=a"(written)
	             : "a"(1L), "D"(1L), "S"(&byte), "d"(1L)
	             : "rcx", "r11", "memory");
	asm volatile("syscall" : : "a"(60L), "D"(0L) : "rcx", "r11", "memory");
	__builtin_unreachable();
}
