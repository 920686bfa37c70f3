#pragma once
// Several processes share one library through the embedded engine.
//
// The embedded engine reads firebird.conf from its root folder once, when the
// client library starts. The installed configuration's server mode lets one
// process at a time open a database embedded; SuperClassic lets several
// processes share one, each with its own engine, coordinated through the lock
// files in the system's temporary folder. The program therefore gives the
// engine a root of its own before the client library starts: a folder
// "kestro-firebird-<uid>" in the temporary folder, with links to the entries
// of the installed root, a copy of its character sets (intl, which the engine
// loads only from a real file under its root) and a copy of its firebird.conf
// that adds "ServerMode = SuperClassic". A FIREBIRD variable the user set is left as it is.
#include <string>

namespace kestro {

// Prepares the engine root and points FIREBIRD at it; does nothing when
// FIREBIRD is already set or the installed root is unknown. Call before the
// client library is first used. Returns the root in use ("" for the
// installed one); never raises: without it the library is simply not shared.
std::string UseSharedEngineRoot();

}  // namespace kestro
