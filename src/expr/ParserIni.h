#pragma once
// Settings files of variables and of user functions and aliases.
//
// [Variables]: a key without "@" starts a variable, its value the count of the
// variable's further keys (eight settings and the expression lines); "@Name.DESCR",
// "@Name.TYPE", "@Name.VALUE", "@Name.DATASOURCE", "@Name.DATAFIELD",
// "@Name.RESULTSOURCE", "@Name.RESULTFIELD", "@Name.SAVERESULT" and "@Name.1",
// "@Name.2", ... (the expression lines).
// [Aliases] and [Functions]: a key without "@" starts an item, its value the count of
// its further keys (the description and the lines); "@Name.DESCR", "@Name.1", ...
//
// A name with a folder is used as it stands; a bare name is in the program's folder.
// Files are written to a temporary file beside the target and renamed into place.
#include <string>
#include <utility>
#include <vector>

#include "expr/UserLib.h"
#include "expr/Variables.h"

namespace kestro {

// The keys of one section in file order.
using TIniSection = std::vector<std::pair<std::string, std::string>>;

// Reads the named section of a settings file; raises EMathParserError for a file that
// cannot be read or a line it cannot take.
TIniSection ReadIniSection(const std::string& path, const std::string& section);
// The path a settings file name stands for.
std::string IniFilePath(const std::string& fileName);

// A settings text as a value: a whole number without decimal point below 2147483647 in
// magnitude an integer, another number a double, TRUE or FALSE a Boolean, "$" and up to
// eight hexadecimal digits an integer, anything else the text.
Variant StrToValue(const std::string& text);
// Nothing happens when the name is empty or the file does not exist; otherwise the
// holder's variables are replaced by those of the section "Variables".
void LoadVariablesFromIniFile(TEPVars& vars, const std::string& fileName);
void LoadVariablesFromIni(TEPVars& vars, const TIniSection& section);

// Nothing happens when the name is empty or the file does not exist; otherwise both
// lists are replaced by the sections "Aliases" and "Functions".
void LoadUserLibFromIniFile(TEPUserLib& lib, const std::string& fileName);
void LoadExprListFromIni(TEPExprList& list, const TIniSection& section);

}  // namespace kestro
