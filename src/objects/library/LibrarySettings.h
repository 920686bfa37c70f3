#pragma once
// Where the reference library is and how to attach to it, as the settings
// file gives it, and the attachment made from that; with them the number of
// threads the file allows a command.
#include <memory>
#include <string>

namespace kestro {

class TFbConnection;

struct TLibrarySettings {
    // The database folder ("Database", "Path"); the file name Kestro40.fdb is
    // appended to it. Empty when none is named. A folder on a Firebird server
    // is written "host:/folder/".
    std::string Path;
    // "Database", "User" and "Password"; the built-in values hold without them.
    std::string User;
    std::string Password;
    // Folder where the bulk loads write their files; the database may read
    // external files there and nowhere else. Empty: the user's local
    // application-data folder.
    std::string BulkLoadFolder;
    // "Run", "Threads": the most threads a command's parallel steps use, from
    // 0 (one per core, the default) to MaxSettingsThreads. It reaches them in
    // the run context (TRunContext::Threads).
    unsigned Threads = 0;

    TLibrarySettings();

    // Path joined with the file name; a missing separator is added.
    std::string FileSpec() const;
    // BulkLoadFolder, or the user's local application-data folder when it is
    // empty; without a trailing separator.
    std::string BulkFolder() const;
};

// The most threads the setting "Threads" may ask for: more than the cores of
// the largest machines, few enough that every thread a step asks for can be
// started with its stack and its engines. A larger number is a slip, and the
// settings reader refuses it.
inline constexpr unsigned MaxSettingsThreads = 1024;

// The library's file name inside TLibrarySettings::Path.
inline constexpr const char* DatabaseFileName = "Kestro40.fdb";

// Takes "User" and "Password" of section "Database" from the settings file
// into settings when present (a missing file or key keeps the value in force).
void ReadLibraryCredentials(const std::string& iniFileName, TLibrarySettings& settings);

// Attaches to the library the settings name. Raises TKestroCmdException
// "Invalid database path." when they name none and "Cannot open the database
// <file>: <reason>" when it cannot be opened; an interrupt during the
// attachment raises EInterrupted.
std::unique_ptr<TFbConnection> OpenLibraryConnection(const TLibrarySettings& settings);

}  // namespace kestro
