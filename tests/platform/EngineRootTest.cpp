// The engine's search for ICU. Its first attach tries some 160 names of ICU versions, and
// each that fails costs the loader a search of its folders and a mapping of its cache,
// which together took seconds of a run on a busy machine. The program's dlopen answers the
// names of other versions than the ICU the process has loaded at once, through a path that
// cannot exist; without it those names go through the whole search (and this test fails).
#include "platform/EngineRoot.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace kestro {
namespace {

// The version suffix of the ICU common library this process has loaded ("72").
std::string LoadedIcu() {
    std::string version;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name ? std::strstr(info->dlpi_name, "/libicuuc.so.") : nullptr;
            if (name) *static_cast<std::string*>(data) = name + std::strlen("/libicuuc.so.");
            return name ? 1 : 0;
        },
        &version);
    return version.substr(0, version.find('.'));
}

TEST(EngineRoot, IcuNamesOfOtherVersionsFailAtOnceAndEveryOtherNameLoadsAsUsual) {
    UseSharedEngineRoot();
    const std::string loaded = LoadedIcu();
    ASSERT_FALSE(loaded.empty()) << "no ICU in the process (libxml2 brings it)";
    const std::string other = loaded == "52" ? "53" : "52";
    struct Case {
        std::string Name;
        bool Loads;
        bool Searched;  // the loader's own failure text, after its search
    } cases[] = {
        {"libicuuc.so." + other, false, false},  // another version
        {"libicuuc.so.4_8", false, false},       // another spelling
        {"libicui18n.so." + other, false, false},
        {"libicuuc.so." + loaded, true, true},  // the loaded version
        {"libicui18n.so." + loaded, true, true},
        {"libm.so.6", true, true},  // any other library
        {"libkestro-no-such-library.so.1", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        void* handle = dlopen(c.Name.c_str(), RTLD_NOW);
        EXPECT_EQ(handle != nullptr, c.Loads);
        if (handle) {
            dlclose(handle);
            continue;
        }
        const std::string error = dlerror();
        EXPECT_EQ(error.find("/dev/null/") == std::string::npos, c.Searched) << error;
        EXPECT_NE(error.find(c.Name), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace kestro
