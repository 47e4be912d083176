// SPDX-License-Identifier: MIT
// An empty program: what the C and C++ runtimes cost to start and end.
int main()
{
	return 0;
}
