/*
 * Restarts the program through /proc/self/exe with glibc.malloc.hugetlb=1 added to GLIBC_TUNABLES,
 * but only when the kernel's transparent huge page mode gives such pages on request and the
 * variable does not name that tunable yet. The restarted process finds the tunable named, so it
 * goes no further.
 */
#include "platform/MemoryPages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kestro {

namespace {

constexpr const char* HugePagesTunable = "glibc.malloc.hugetlb";

}  // namespace

bool HugePagesOnRequest(const std::string& setting) {
    return setting.find("[always]") != std::string::npos || setting.find("[madvise]") != std::string::npos;
}

std::string TunablesWithHugePages(const char* current) {
    const std::string tunables = current ? current : "";
    if (tunables.find(HugePagesTunable) != std::string::npos) return {};
    // For example "a=1" becomes "a=1:glibc.malloc.hugetlb=1", and an unset or empty variable gives
    // just "glibc.malloc.hugetlb=1".
    return tunables + (tunables.empty() ? "" : ":") + HugePagesTunable + "=1";
}

void UseHugeMemoryPages(char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)argv;
#else
    const std::string tunables = TunablesWithHugePages(std::getenv("GLIBC_TUNABLES"));
    if (tunables.empty()) return;
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    if (!std::getline(file, setting) || !HugePagesOnRequest(setting)) return;
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
#endif
}

}  // namespace kestro
