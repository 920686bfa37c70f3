/*
 * Creates a Firebird database from a DDL script. An embedded-engine attachment first creates the
 * empty file with forced writes off. isql-fb then runs a short command script that connects and
 * INPUTs the schema file. RunScript writes that command script into workFolder, and RunTool forks
 * and execs the tool with its standard error sent to a file there; any text read back from that
 * file counts as failure. Both helpers use fixed file names in workFolder.
 */
#include "platform/FirebirdSchema.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Exception.h"
#include "platform/FirebirdDb.h"

namespace kestro {

namespace {

// A text as an SQL string literal.
std::string SqlQuoted(const std::string& text) {
    std::string out = "'";
    // Each quote is doubled, so O'Brien becomes 'O''Brien'.
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a tool of the engine with its standard error in workFolder: the
// tool's exit status (127: it cannot run) and its messages.
int RunTool(const std::vector<const char*>& arguments, const std::string& workFolder, std::string& message) {
    const std::string errors = workFolder + "tool.err";
    pid_t pid = ::fork();
    if (pid < 0) throw Exception(std::string("Cannot start ") + arguments[0] + ".");
    if (pid == 0) {
        int out = ::open("/dev/null", O_WRONLY);
        int err = ::open(errors.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        // Status 126 marks a failed redirection, kept apart from 127, which marks a failed exec.
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        argv.reserve(std::size(arguments) + 1);
        for (const char* a : arguments) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // Calls waitpid again until it reports the child.
    while (::waitpid(pid, &status, 0) < 0) {}
    message = ReadWholeFile(errors);
    std::remove(errors.c_str());
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs an isql-fb script; raises Exception naming what failed.
void RunScript(const std::string& text, const std::string& workFolder, const std::string& what) {
    const std::string script = workFolder + "create.sql";
    {
        std::ofstream s(script);
        s << text;
        s.close();  // the close writes what the stream holds: a full disk may show only here
        if (!s) throw Exception("Cannot write " + script + ".");
    }
    std::string message;
    const int rc = RunTool({"isql-fb", "-q", "-b", "-i", script.c_str()}, workFolder, message);
    std::remove(script.c_str());
    if (rc == 127) throw Exception("Cannot run isql-fb.");
    // Any message on standard error fails the run, even with exit status 0.
    if (rc != 0 || !message.empty()) throw Exception(what + " failed: " + message);
}

}  // namespace

void SetForcedWrites(const std::string& database, bool on) {
    TFbConnectParams params;
    params.Database = database;
    params.ForcedWrites = on;
    TFbConnection connection;
    // The attachment opened with the flag changes the setting; the connection is destroyed on
    // return.
    connection.Open(params);
}

void CreateDatabaseFromSchema(const std::string& database, const std::string& schemaPath,
                              const std::string& workFolder, bool forcedWrites) {
    {
        TFbConnectParams params;
        params.Database = database;
        params.ForcedWrites = false;
        TFbConnection connection;
        connection.Create(params, TFbDatabaseForm{});
    }
    RunScript("CONNECT " + SqlQuoted(database) + " USER 'SYSDBA';\nINPUT " + SqlQuoted(schemaPath) + ";\n", workFolder,
              schemaPath);
    // Runs after the script, so none of the script's page writes wait for the disk.
    if (forcedWrites) SetForcedWrites(database, true);
}

}  // namespace kestro
