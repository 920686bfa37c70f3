/*
 * Turns the settings into an attachment: FileSpec places the database file in Path, BulkFolder
 * picks the folder for external files, and OpenLibraryConnection opens the connection with both
 * and the credentials. An open failure becomes a message naming the file, while an interrupt or a
 * want of memory passes through unchanged.
 */
#include "objects/library/LibrarySettings.h"

#include <new>

#include "objects/base/KestroCmdException.h"
#include "objects/db/dUtils.h"
#include "platform/FirebirdDb.h"
#include "platform/IniFile.h"
#include "platform/Interrupt.h"
#include "platform/System.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// A lone "/" is kept; "/data//" becomes "/data".
std::string WithoutTrailingSeparators(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

// The built-in credentials, which ReadLibraryCredentials or SetDatabaseCredentials may replace.
TLibrarySettings::TLibrarySettings() : User(DefaultDatabaseUser), Password("plumbogin") {}

std::string TLibrarySettings::FileSpec() const {
    std::string path = Path;
    // A path ending in ':' is left alone, so "host:" becomes "host:" followed by the file name; an
    // empty Path gives the bare file name.
    if (!path.empty() && path.back() != '/' && path.back() != ':') path += '/';
    return path + DatabaseFileName;
}

std::string TLibrarySettings::BulkFolder() const {
    return WithoutTrailingSeparators(BulkLoadFolder.empty() ? GetLocalAppDataFolder() : BulkLoadFolder);
}

void ReadLibraryCredentials(const std::string& iniFileName, TLibrarySettings& settings) {
    ReadIniFile(iniFileName, [&settings](const char* section, const char* name, const char* value) {
        // Keys of any other section are skipped; a key other than User or Password changes
        // nothing.
        if (!SameText(section, "Database")) return;
        if (SameText(name, "User")) settings.User = value;
        if (SameText(name, "Password")) settings.Password = value;
    });
}

std::unique_ptr<TFbConnection> OpenLibraryConnection(const TLibrarySettings& settings) {
    // Checked before any connection object is made.
    if (settings.Path.empty()) throw TKestroCmdException("Invalid database path.");
    auto connection = std::make_unique<TFbConnection>();
    TFbConnectParams params;
    params.Database = settings.FileSpec();
    params.User = settings.User;
    params.Password = settings.Password;
    params.ExternalFileFolder = settings.BulkFolder();
    try {
        connection->Open(params);
    } catch (const EInterrupted&) {
        // An attachment that the interrupt cancelled ends the run as the
        // interrupt, not as a library that cannot be opened.
        throw;
    } catch (const std::bad_alloc&) {
        throw;  // said as a want of memory, not as a library that cannot be opened
    } catch (const std::exception& e) {
        // Any other failure is wrapped with the file spec so the message names the database.
        throw TKestroCmdException("Cannot open the database " + settings.FileSpec() + ": " + e.what());
    }
    return connection;
}

}  // namespace kestro
