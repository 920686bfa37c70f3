/*
 * Keeps a process-wide shortage flag, set by NoteMemoryShortage or the new-handler and read at
 * exit so that a short process leaves through std::_Exit. It also measures room: the address space
 * left under RLIMIT_AS, each cgroup v2 level's memory.max less memory.current, and MemAvailable,
 * of which MemoryRoomOf keeps the least together with its name. RequireMemory and the thread
 * helpers build on these figures.
 */
#include "platform/MemoryShortage.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace kestro {

namespace {

std::atomic<bool> ShortOfMemory{false};

// The process's size in pages (the first figure of /proc/self/statm, the size that its limit
// of address space holds), read without asking for memory; false when it cannot be read.
bool ReadProcessPages(uint64_t& pages) {
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char text[128];
    const ssize_t size = ::read(file, text, sizeof text);
    ::close(file);
    // from_chars stops at the blank after the first figure; a failed or empty read gives false.
    return size > 0 && std::from_chars(text, text + size, pages).ec == std::errc();
}

}  // namespace

void NoteMemoryShortage() { ShortOfMemory = true; }

void RaiseMemoryShortage() {
    NoteMemoryShortage();
    throw std::bad_alloc();
}

bool MemoryShortageNoted() { return ShortOfMemory.load(); }

// Each failing operator new then calls RaiseMemoryShortage, which throws, so new stops retrying.
void CountAllocationFailuresAsShortage() { std::set_new_handler(RaiseMemoryShortage); }

void LeaveIfShortOfMemory(int status) {
    if (!ShortOfMemory) return;
    std::cout.flush();
    // std::_Exit skips exit handlers and stream flushing, so both C++ and C output are flushed by
    // hand first.
    std::fflush(nullptr);
    std::_Exit(status);
}

uint64_t AddressSpaceLeft() {
    constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
    uint64_t pages = 0;
    if (!ReadProcessPages(pages)) return unlimited;
    // Example: 50,000 pages of 4096 bytes is 204,800,000 bytes; under a 256 MiB limit
    // (268,435,456) that leaves 63,635,456.
    const uint64_t size = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return size >= limit.rlim_cur ? 0 : limit.rlim_cur - size;
}

namespace {

// A file's whole text; empty when it cannot be read.
std::string TextOf(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// The leading number of Text (blanks before it skipped); false for none ("max", empty).
bool LeadingNumber(const std::string& text, uint64_t& value) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    // from_chars fails on "max" or any other non-digit text, which is how an unlimited cgroup
    // level is passed over.
    return std::from_chars(text.data() + start, text.data() + text.size(), value).ec == std::errc();
}

// The levels of the process's cgroup (version 2), innermost first, each with its memory.max
// and memory.current; none where the process is in no such cgroup.
std::vector<TCgroupLevel> CgroupLevels() {
    std::vector<TCgroupLevel> levels;
    std::istringstream lines(TextOf("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("0::", 0) != 0) continue;
        std::string path = line.substr(3);
        while (!path.empty() && path != "/") {
            const std::string folder = "/sys/fs/cgroup" + path;
            levels.push_back({TextOf(folder + "/memory.max"), TextOf(folder + "/memory.current")});
            // Moves to the parent by cutting the last part: "/a/b" gives "/a", then "", which ends
            // the loop, so the root's files are not read.
            path.erase(path.find_last_of('/'));
        }
    }
    return levels;
}

}  // namespace

TMemoryRoom MemoryRoomOf(uint64_t addressSpace, const std::string& meminfo, const std::vector<TCgroupLevel>& cgroup) {
    TMemoryRoom room;
    auto bound = [&room](uint64_t bytes, const char* what) {
        // Keeps the tightest bound; on a tie the earlier one stays, so the address-space limit
        // wins over an equal cgroup room.
        if (bytes < room.Bytes) room = {bytes, what};
    };
    if (addressSpace != std::numeric_limits<uint64_t>::max()) bound(addressSpace, AddressSpaceBound);
    for (const TCgroupLevel& level : cgroup) {
        uint64_t max = 0, current = 0;
        // A level over its max counts as no room rather than a wrapped number; for example max
        // 1000 with current 1200 gives 0.
        if (LeadingNumber(level.Max, max) && LeadingNumber(level.Current, current))
            bound(max > current ? max - current : 0, "its cgroup's memory limit");
    }
    const std::string key = "MemAvailable:";
    if (const size_t at = meminfo.find(key); at != std::string::npos) {
        uint64_t kilobytes = 0;
        // Only the 32 characters after the key are looked at; "   8123456 kB" there gives
        // 8,318,418,944 bytes.
        if (LeadingNumber(meminfo.substr(at + key.size(), 32), kilobytes))
            bound(kilobytes * 1024, "the machine's available memory");
    }
    return room;
}

TMemoryRoom MemoryRoom() { return MemoryRoomOf(AddressSpaceLeft(), TextOf("/proc/meminfo"), CgroupLevels()); }

std::string MemoryText(uint64_t bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    // Below 1,000 the exact count is printed. From 99.95 up, "%.1f" would print "100.0", so the
    // decimal is dropped: 123,456,789 bytes gives "123 MB".
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

void RequireMemory(uint64_t bytes, const TMemoryRoom& room, const std::string& what) {
    if (bytes <= room.Bytes) return;
    throw EMemoryNeed(what + ": it would need about " + MemoryText(bytes) +
                      " of memory, more than the process can get (" + room.Bound + ").");
}

namespace {

// The default stack of a thread and its guard page; 0 when they cannot be read.
uint64_t ThreadStackBytes() {
    pthread_attr_t defaults;
    if (::pthread_getattr_default_np(&defaults) != 0) return 0;
    size_t stack = 0, guard = 0;
    ::pthread_attr_getstacksize(&defaults, &stack);
    ::pthread_attr_getguardsize(&defaults, &guard);
    ::pthread_attr_destroy(&defaults);
    return uint64_t{stack} + guard;
}

}  // namespace

uint64_t ThreadAddressSpace() {
    constexpr uint64_t threadHeap = uint64_t{64} << 20;
    return ThreadStackBytes() + threadHeap;
}

bool NoRoomForAThread() {
    const uint64_t left = AddressSpaceLeft();
    if (left == std::numeric_limits<uint64_t>::max()) return false;
    const uint64_t stack = ThreadStackBytes();
    return stack > 0 && left < stack;
}

}  // namespace kestro
