#include "objects/base/KestroCmdException.h"

#include <cstdio>
#include <string_view>

namespace kestro {

std::string AsErrorLines(const std::string& message) {
    std::string result;
    size_t start = 0;
    do {
        size_t end = message.find('\n', start);
        std::string_view line(message.data() + start, (end == std::string::npos ? message.size() : end) - start);
        if (!result.empty()) result += '\n';
        if (!line.starts_with("ERROR:")) result += "ERROR: ";
        result += line;
        start = end == std::string::npos ? std::string::npos : end + 1;
    } while (start != std::string::npos);
    return result;
}

void WriteErrorLines(const std::string& message) {
    std::string text = AsErrorLines(message);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

TKestroCmdException::TKestroCmdException(const std::string& msg) : Exception(AsErrorLines(msg)) {}

}  // namespace kestro
