/*
 * Linux process helpers that other code calls directly: the executable's folder comes from the
 * /proc/self/exe link, a message is flattened to one line on standard error, and exceptions are
 * named by class. WriteErrorLines is a thin writer over AsErrorLines, so both give the same text.
 */
#include "platform/System.h"
#include "platform/Exception.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <cxxabi.h>

namespace kestro {

std::string ExecutableFolder() {
    // readlink neither ends the path with a null nor reports a cut, so a result that fills the
    // whole buffer is treated as possibly cut, and the loop retries with double the size (a
    // 5000-byte path: 4096, then 8192).
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "./";
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            auto slash = path.find_last_of('/');
            return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

void ShowMessage(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            // For "\r\n" the '\r' is skipped so the '\n' alone gives the separator: "a\r\nb"
            // becomes "a | b", while a lone '\r' gives one of its own.
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            line += " | ";
        } else if (c == '\n') {
            line += " | ";
        } else {
            line += c;
        }
    }
    // Flushing standard output first keeps earlier buffered output ahead of the message when both
    // reach the same terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string AsErrorLines(const std::string& message) {
    std::string result;
    size_t start = 0;
    // A do-while gives an empty message one line, "ERROR: ", and a message ending in '\n' a last
    // line of "ERROR: " alone; "x\nERROR: y" becomes "ERROR: x\nERROR: y".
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

std::string ExceptionClassName(const std::exception& e) {
    // The program's own exception classes report their ClassName; anything else falls back to the
    // demangled type name, or the mangled one when demangling fails.
    if (auto k = dynamic_cast<const Exception*>(&e)) return k->ClassName();
    if (auto a = dynamic_cast<const EAssertionFailed*>(&e)) return a->ClassName();
    int status = 0;
    const char* mangled = typeid(e).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    return name;
}

}  // namespace kestro
