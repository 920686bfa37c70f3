// The folders of this build, the one file compiled with their paths (CMakeLists.txt).
#include "support/TestSupport.h"

namespace kestro::test {

const std::string& SourceFolder() {
    static const std::string folder = KESTRO_SOURCE_DIR;
    return folder;
}

const std::string& BuildFolder() {
    static const std::string folder = KESTRO_BINARY_DIR;
    return folder;
}

const std::string& TestDataFolder() {
    static const std::string folder = KESTRO_TEST_DATA_DIR;
    return folder;
}

const std::string& BuiltTemplateDatabase() {
    static const std::string path = KESTRO_TEMPLATE_DB;
    return path;
}

}  // namespace kestro::test
