#include "platform/EngineRoot.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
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
    std::string root = TemporaryFolder() + "/kestro-firebird-" + std::to_string(getuid());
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
// "libicui18n.so.<version>" for the versions from 4.0 upward, each in three
// spellings, until one loads (some 160 names before it reaches ICU 72). Every name
// that fails costs a search of the loader's folders and a mapping of its cache that
// is unmapped again, which makes every core the process ran on flush its address
// translations: on a busy machine the search took 1 to 2 s of every run (an
// embedded isql attach on a loaded machine, 5.8-7.5 s with the search against
// 0.9-2.2 s without it). The engine offers no setting for it: its firebird.conf
// has none, the ICU versions of intl/fbintl.conf choose the collations' library
// but not this search, and the loader's own search path is fixed when the process
// starts. So this one function of the C library is the program's own: the process
// has its ICU loaded already (through libxml2), the one the search ends at when it
// is the only one installed, so a name of another version fails here at once,
// through a path that cannot exist (the loader then reports the failure the usual
// way, with its dlerror text); every other name, and every name when no ICU is
// loaded, goes to the loader as it stands.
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
