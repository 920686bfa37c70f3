#pragma once
// Fresh memory in 2 MiB pages for the program's allocator.
//
// A run over a national grid makes hundreds of thousands of small objects and
// a few large arrays, and touches some 170 MB of fresh memory: in 4 KiB pages
// that is over 40,000 page faults, and a fault costs 15-80 us on a virtual
// machine. The C library's allocator asks the kernel for transparent huge
// pages where its tunable glibc.malloc.hugetlb is 1; it reads the tunable only
// as the program starts, from the environment variable GLIBC_TUNABLES.
#include <string>

namespace kestro {

// Whether the kernel's setting of transparent huge pages (the text of
// /sys/kernel/mm/transparent_hugepage/enabled, the chosen mode in brackets)
// gives them to a program that asks: "always" or "madvise".
bool HugePagesOnRequest(const std::string& setting);

// GLIBC_TUNABLES with glibc.malloc.hugetlb=1 added to the tunables it names
// (current: the variable's value, null when it is not set); empty when it
// names that tunable already, whatever its value: the user's choice stands.
std::string TunablesWithHugePages(const char* current);

// Runs the program again in this process (same arguments, same process ID,
// nothing done yet) with TunablesWithHugePages in its environment, when the
// kernel gives huge pages on request and the tunable is not named yet; the
// second start names it, so this happens once. Returns, changing nothing, in a
// build with a sanitizer (which brings its own allocator), where huge pages
// are off, or where the program cannot be run again: the run then goes on
// with the allocator as it is.
void UseHugeMemoryPages(char** argv);

}  // namespace kestro
