#include "platform/EngineRoot.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace kestro {

namespace {

#ifdef KESTRO_FIREBIRD_ROOT
const char* const InstalledRoot = KESTRO_FIREBIRD_ROOT;
#else
const char* const InstalledRoot = "";
#endif

const char* const SharedModeLine = "ServerMode = SuperClassic";

std::string TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp == '/' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The installed configuration with the shared server mode as its last word.
std::string SharedConfiguration() {
    std::string conf = ReadWhole(std::string(InstalledRoot) + "/firebird.conf");
    if (conf.empty()) return {};
    if (conf.back() != '\n') conf += '\n';
    return conf + "\n# Added by Kestro: several processes may share a database embedded.\n" + SharedModeLine + "\n";
}

// A root this user made for us: a real folder of its own that nobody else may
// change, whose configuration is the one we would write.
bool IsUsableRoot(const std::string& root, const std::string& configuration) {
    struct stat st {};
    if (lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 022))
        return false;
    if (lstat((root + "/intl").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ReadWhole(root + "/firebird.conf") == configuration;
}

// Fills a new folder: links to the installed root's entries and our configuration.
bool FillRoot(const std::string& folder, const std::string& configuration) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(InstalledRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "firebird.conf") continue;
        if (name == "intl") {
            // The engine loads its character sets only from a real file under its root.
            fs::copy(it->path(), folder + "/" + name, fs::copy_options::recursive, ec);
            if (ec) return false;
            continue;
        }
        if (symlink(it->path().c_str(), (folder + "/" + name).c_str()) != 0) return false;
    }
    if (ec) return false;
    std::ofstream out(folder + "/firebird.conf", std::ios::binary);
    out << configuration;
    out.close();
    return static_cast<bool>(out);
}

std::string PrepareRoot() {
    if (std::getenv("FIREBIRD") || !*InstalledRoot) return {};
    const std::string configuration = SharedConfiguration();
    if (configuration.empty()) return {};
    const std::string root = TemporaryFolder() + "/kestro-firebird-" + std::to_string(getuid());
    if (!IsUsableRoot(root, configuration)) {
        // Made beside and renamed into place, so another process never sees it half made.
        std::string pattern = root + ".XXXXXX";
        if (!mkdtemp(pattern.data())) return {};
        std::error_code ec;
        if (!FillRoot(pattern, configuration)) {
            std::filesystem::remove_all(pattern, ec);
            return {};
        }
        // A root of an older configuration gives way; a root another process
        // just made is kept.
        if (std::rename(pattern.c_str(), root.c_str()) != 0) {
            struct stat st {};
            if (lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
                !IsUsableRoot(root, configuration)) {
                std::filesystem::remove_all(root, ec);
                std::rename(pattern.c_str(), root.c_str());
            }
            std::filesystem::remove_all(pattern, ec);
        }
        if (!IsUsableRoot(root, configuration)) return {};
    }
    setenv("FIREBIRD", root.c_str(), 1);
    return root;
}

}  // namespace

std::string UseSharedEngineRoot() {
    static std::once_flag once;
    static std::string root;
    std::call_once(once, [] { root = PrepareRoot(); });
    return root;
}

}  // namespace kestro

// ---------------------------------------------------------------------------
// The engine's search for ICU
//
// When the engine attaches its first database it looks for the ICU libraries by
// trying one file name after another: "libicuuc.so.<version>" and
// "libicui18n.so.<version>" for some 240 versions and spellings from 4.0 upward,
// until one loads. Every name that fails costs a search of the loader's folders and
// a mapping of its cache that is unmapped again, which makes every core the process
// ran on flush its address translations: on a busy machine the search took 1 to 2 s
// of every run. The process has its ICU loaded already (through libxml2), the one
// the search ends at when it is the only one installed, so a name of another version
// fails here at once, through a path that cannot exist (the loader then reports the
// failure the usual way, with its dlerror text); every other name, and every name
// when no ICU is loaded, goes to the loader as it stands.
namespace {

// The version suffix of the ICU common library loaded in this process ("72" for
// ".../libicuuc.so.72"), or "" when none is loaded.
std::string LoadedIcuVersion() {
    std::string version;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name ? std::strstr(info->dlpi_name, "/libicuuc.so.") : nullptr;
            if (!name) return 0;
            const char* digits = name + std::strlen("/libicuuc.so.");
            *static_cast<std::string*>(data) = std::string(digits, std::strcspn(digits, "."));
            return 1;
        },
        &version);
    return version;
}

// The version part of an ICU library name the engine tries, or nullptr for any other name.
const char* IcuProbeVersion(const char* file) {
    for (const char* prefix : {"libicuuc.so.", "libicui18n.so."})
        if (std::strncmp(file, prefix, std::strlen(prefix)) == 0) return file + std::strlen(prefix);
    return nullptr;
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) noexcept {
    using TDlopen = void* (*)(const char*, int);
    static const TDlopen loader = reinterpret_cast<TDlopen>(dlsym(RTLD_NEXT, "dlopen"));
    if (file) {
        static const std::string loaded = LoadedIcuVersion();
        const char* version = IcuProbeVersion(file);
        if (version && !loaded.empty() && loaded != version)
            return loader((std::string("/dev/null/") + file).c_str(), mode);
    }
    return loader(file, mode);
}

// ---------------------------------------------------------------------------
// The engine's memory blocks
//
// The engine takes its memory pools from the system in blocks of 64 KiB and more (mmap64)
// and gives each back when it is freed (munmap): opening a database, preparing a few
// statements and closing it again maps and unmaps some forty of them. Every unmapping
// flushes the address translations of the process, which on a virtual machine costs far
// more than the block: it made up most of the processor time of a short run. The process
// keeps the anonymous blocks of those sizes that are unmapped whole (up to 64 MiB) and
// hands them out again, zeroed as a new mapping is, to the next request of the same size;
// a block unmapped in part or mapped over, and every other mapping, goes to the system as
// before. The engine calls both through the dynamic linker, which finds these definitions
// of the program first, as it finds dlopen above; the C library's own allocator maps its
// memory directly, without them. A build with AddressSanitizer leaves the mappings to the
// system, where the sanitizer sees them.
#ifndef __SANITIZE_ADDRESS__
namespace {

constexpr size_t SmallestKeptBlock = 64 * 1024;
constexpr size_t LargestKeptBlock = 4 * 1024 * 1024;
constexpr size_t MostBytesKept = 64 * 1024 * 1024;
constexpr int MappedBlockSlots = 512;

// A block mapped through mmap64 below; Free when it was unmapped whole and is kept.
struct TMappedBlock {
    char* Address = nullptr;
    size_t Length = 0;
    bool Free = false;
};

TMappedBlock MappedBlocks[MappedBlockSlots];
size_t BytesKept = 0;
pthread_mutex_t MappedBlocksLock = PTHREAD_MUTEX_INITIALIZER;

struct TMappedBlocksLocked {
    TMappedBlocksLocked() { pthread_mutex_lock(&MappedBlocksLock); }
    ~TMappedBlocksLocked() { pthread_mutex_unlock(&MappedBlocksLock); }
    TMappedBlocksLocked(const TMappedBlocksLocked&) = delete;
    TMappedBlocksLocked& operator=(const TMappedBlocksLocked&) = delete;
};

using TMmap = void* (*)(void*, size_t, int, int, int, off_t);
using TMunmap = int (*)(void*, size_t);

TMmap SystemMmap() {
    static const TMmap mapper = reinterpret_cast<TMmap>(dlsym(RTLD_NEXT, "mmap64"));
    return mapper;
}

TMunmap SystemMunmap() {
    static const TMunmap unmapper = reinterpret_cast<TMunmap>(dlsym(RTLD_NEXT, "munmap"));
    return unmapper;
}

bool KeepableMapping(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return address == nullptr && length >= SmallestKeptBlock && length <= LargestKeptBlock &&
           protection == (PROT_READ | PROT_WRITE) && flags == (MAP_PRIVATE | MAP_ANONYMOUS) && fd == -1 && offset == 0;
}

// Forgets the blocks that overlap the range: it is unmapped or mapped anew.
void ForgetMappedBlocks(const char* from, size_t length) {
    for (TMappedBlock& block : MappedBlocks)
        if (block.Address && from < block.Address + block.Length && block.Address < from + length) {
            if (block.Free) BytesKept -= block.Length;
            block = {};
        }
}

}  // namespace

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
    if (!KeepableMapping(address, length, protection, flags, fd, offset)) {
        if (flags & MAP_FIXED) {
            TMappedBlocksLocked locked;
            ForgetMappedBlocks(static_cast<const char*>(address), length);
        }
        return SystemMmap()(address, length, protection, flags, fd, offset);
    }
    {
        TMappedBlocksLocked locked;
        for (TMappedBlock& block : MappedBlocks)
            if (block.Address && block.Free && block.Length == length) {
                block.Free = false;
                BytesKept -= length;
                std::memset(block.Address, 0, length);
                return block.Address;
            }
    }
    void* mapped = SystemMmap()(address, length, protection, flags, fd, offset);
    if (mapped == MAP_FAILED) return mapped;
    TMappedBlocksLocked locked;
    for (TMappedBlock& block : MappedBlocks)
        if (!block.Address) {
            block = {static_cast<char*>(mapped), length, false};
            break;
        }
    return mapped;
}

extern "C" int munmap(void* address, size_t length) noexcept {
    {
        TMappedBlocksLocked locked;
        char* const from = static_cast<char*>(address);
        for (TMappedBlock& block : MappedBlocks)
            if (block.Address == from && !block.Free && block.Length == length && BytesKept + length <= MostBytesKept) {
                block.Free = true;
                BytesKept += length;
                return 0;
            }
        // A block unmapped in part, or whole when enough is kept, is no longer one of ours.
        ForgetMappedBlocks(from, length);
    }
    return SystemMunmap()(address, length);
}
#endif  // __SANITIZE_ADDRESS__
