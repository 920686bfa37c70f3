#include "platform/EngineRoot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
