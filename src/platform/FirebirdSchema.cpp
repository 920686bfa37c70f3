#include "platform/FirebirdSchema.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Exception.h"

namespace kestro {

namespace {

// A text as an SQL string literal.
std::string SqlQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

void CreateDatabaseFromSchema(const std::string& database, const std::string& schemaPath,
                              const std::string& workFolder) {
    std::string script = workFolder + "create.sql";
    std::string errors = workFolder + "create.err";
    {
        std::ofstream s(script);
        s << "CREATE DATABASE " << SqlQuoted(database)
          << " USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n"
          << "INPUT " << SqlQuoted(schemaPath) << ";\n";
        if (!s) throw Exception("ERROR: Cannot write " + script + ".");
    }
    pid_t pid = ::fork();
    if (pid < 0) throw Exception("ERROR: Cannot start isql-fb.");
    if (pid == 0) {
        int out = ::open("/dev/null", O_WRONLY);
        int err = ::open(errors.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execlp("isql-fb", "isql-fb", "-q", "-b", "-i", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {}
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string message = ReadWhole(errors);
    std::remove(script.c_str());
    std::remove(errors.c_str());
    if (rc == 127) throw Exception("ERROR: Cannot run isql-fb.");
    if (rc != 0 || !message.empty()) throw Exception("ERROR: " + schemaPath + " failed: " + message);
}

}  // namespace kestro
