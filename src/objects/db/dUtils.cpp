/*
 * Turns enumeration codes into display texts through fixed tables, two of which are also parsed
 * back from text. It also sorts and searches value arrays, renames legacy grids, searches folders,
 * and gives the program version and the per-user data folder. Code-to-text functions built on
 * TextOrRaise throw for a code past their table's end; those built on TextOf return a given
 * fallback instead. The sorts and the search share one quicksort and one range check. The checked
 * entry points validate lo..hi before touching memory, while the copying sorts and
 * SortSinglesInPlace always span the whole array and skip the check.
 */
#include "objects/db/dUtils.h"

#include "objects/db/BusinessObjectRecord.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <dirent.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "objects/base/VersionInfo.h"
#include "platform/Exception.h"

namespace kestro {

namespace {

// Text of code within table, or fallback when the code lies outside it.
template <size_t N>
std::string TextOf(const char* const (&table)[N], uint8_t code, const char* fallback) {
    // N comes from the array reference, so adding a text to a table widens the accepted codes with
    // no other change; in a four-text table code 2 gives the third text and code 4 the fallback.
    return code < N ? table[code] : fallback;
}

// Raises the "Invalid <what> value: <code>" error of the enumerations that
// have no fallback text.
template <size_t N>
std::string TextOrRaise(const char* const (&table)[N], uint8_t code, const char* what) {
    // The uint8_t is promoted to int for std::to_string, so the message shows the number rather
    // than a character.
    if (code >= N) throw Exception(std::string("Invalid ") + what + " value: " + std::to_string(code));
    return table[code];
}

const char* const StatisticTexts[] = {"None", "Mean", "Median", "Max", "Min", "Sum"};
const char* const GridTypeTexts[] = {"Regular", "Shapefile"};
const char* const DistributionTexts[] = {"None",    "Normal",      "Triangular", "Poisson", "Binomial", "LogNormal",
                                         "Uniform", "Exponential", "Geometric",  "Weibull", "Gamma",    "Logistic",
                                         "Beta",    "Pareto",      "Cauchy",     "Custom"};
const char* const InterpolationMethodTexts[] = {"Closest Monitor",
                                                "Voronoi Neighborhood Averaging (Original algorithm)",
                                                "Voronoi Neighborhood Averaging", "Fixed Radius"};
const char* const RollbackMethodTexts[] = {"Percentage", "Incremental", "Quadratic", "Peak Shaving"};
const char* const ObservationTypeTexts[] = {"Hourly", "Daily"};
const char* const PoolingMethodTexts[] = {"None",
                                          "Sum (Dependent)",
                                          "Sum (Independent)",
                                          "Subtraction (Dependent)",
                                          "Subtraction (Independent)",
                                          "Subjective Weights",
                                          "Fixed Effects",
                                          "Random / Fixed Effects"};
const char* const AdvancedPoolingMethodTexts[] = {"Round Weights to Two Digits", "Round Weights to Three Digits",
                                                  "Use Exact Weights for Monte Carlo"};
const char* const VNAInterpolationTypeTexts[] = {"Inverse Distance", "Inverse Distance Squared", "Area Reduction",
                                                 "Voronoi Edge Length", "Mean Value Coordinate"};

// Only a..z are raised, without consulting the C locale, so comparisons give the same result
// whatever locale the process runs in.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Lengths are compared first, so a prefix never matches: "Norm" is not "Normal".
bool SameTextAscii(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// Checks that lo..hi lies within an array of the given size.
void CheckRange(size_t size, int32_t lo, int32_t hi) {
    // At every call lo <= hi, so only hi needs the upper bound. Negative values are rejected
    // before the cast to size_t, which would otherwise turn them into huge indices.
    if (lo < 0 || hi < 0 || static_cast<size_t>(hi) >= size)
        throw ERangeError("Range " + std::to_string(lo) + ".." + std::to_string(hi) + " outside an array of " +
                          std::to_string(size) + " elements");
}

// Quicksort that partitions around the value of the middle element. The
// smaller part is sorted by recursion and the larger one by the loop, so the
// depth stays logarithmic whatever the input.
template <typename T>
void QuickSortRange(T* a, int32_t lo, int32_t hi) {
    while (lo < hi) {
        int32_t i = lo, j = hi;
        // The pivot is copied rather than referenced, because the swaps below may move the element
        // it came from.
        const T pivot = a[lo + (hi - lo) / 2];
        do {
            while (a[i] < pivot) ++i;
            while (pivot < a[j]) --j;
            // The scans stop on values equal to the pivot, which keeps them inside lo..hi and
            // splits runs of equal values between both parts.
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // After partitioning, j < i; lo..j holds values not above the pivot and i..hi values not
        // below it. With lo=0, hi=9, j=2, i=3, it recurses on 0..2 and loops on 3..9.
        if (j - lo < hi - i) {
            QuickSortRange(a, lo, j);
            lo = i;
        } else {
            QuickSortRange(a, i, hi);
            hi = j;
        }
    }
}

template <typename T, typename TAllocator>
void QuickSortChecked(std::vector<T, TAllocator>& a, int32_t lo, int32_t hi) {
    // Zero or one element needs no work, and returning before the range check lets an empty array
    // with lo=0, hi=-1 through.
    if (lo >= hi) return;
    CheckRange(a.size(), lo, hi);
    QuickSortRange(a.data(), lo, hi);
}

template <typename T, typename TAllocator>
void SortCopy(const std::vector<T, TAllocator>& values, bool ascending, std::vector<T, TAllocator>& sorted) {
    // Sorting a copy and moving it into sorted at the end keeps values unchanged, and still works
    // when the caller passes one vector as both.
    std::vector<T, TAllocator> copy = values;
    if (copy.size() >= 2) {
        QuickSortRange(copy.data(), 0, static_cast<int32_t>(copy.size()) - 1);
        // Descending order is the ascending result reversed: {3,1,2} sorts to {1,2,3} and becomes
        // {3,2,1}.
        if (!ascending)
            for (size_t i = 0, j = copy.size() - 1; i < j; ++i, --j) std::swap(copy[i], copy[j]);
    }
    sorted = std::move(copy);
}

// fnmatch pattern in which only '*' and '?' are wildcards.
std::string WildcardPattern(const std::string& mask) {
    std::string pattern;
    for (char c : mask) {
        // fnmatch reads brackets as character classes and a backslash as an escape; escaping them
        // makes them literal, so "a[1].txt" matches only that name.
        if (c == '[' || c == ']' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string HomeFolder() {
    // A non-empty HOME wins, and the password database is the fallback. An empty result tells the
    // caller that neither gave a folder.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

std::string StatisticToText(uint8_t code) { return TextOrRaise(StatisticTexts, code, "Statistic"); }
std::string GridTypeToText(uint8_t code) { return TextOrRaise(GridTypeTexts, code, "GridType"); }
std::string DistributionToText(uint8_t code) { return TextOf(DistributionTexts, code, "None"); }
std::string InterpolationMethodToText(uint8_t code) { return TextOf(InterpolationMethodTexts, code, ""); }
std::string RollbackMethodToText(uint8_t code) { return TextOf(RollbackMethodTexts, code, ""); }
std::string ObservationTypeToText(uint8_t code) { return TextOf(ObservationTypeTexts, code, ""); }
std::string PoolingMethodToText(uint8_t code) { return TextOf(PoolingMethodTexts, code, ""); }
std::string AdvancedPoolingMethodToText(uint8_t code) { return TextOf(AdvancedPoolingMethodTexts, code, ""); }
std::string VNAInterpolationTypeToText(uint8_t code) {
    return TextOrRaise(VNAInterpolationTypeTexts, code, "VNAInterpolationType");
}

uint8_t TextToStatistic(const std::string& text) {
    std::string upper = text;
    // Upper-casing a copy lets one fixed word list serve: "mean" and "Mean" both give 1, while "
    // mean" gives the same 0 as "None".
    for (char& c : upper) c = AsciiUpper(c);
    static const char* const words[] = {"NONE", "MEAN", "MEDIAN", "MAX", "MIN", "SUM"};
    for (size_t code = 0; code < std::size(words); ++code)
        if (upper == words[code]) return static_cast<uint8_t>(code);
    return 0;
}

uint8_t TextToDistribution(const std::string& text) {
    // This is the same table DistributionToText reads, so each text it produces maps back to its
    // own code.
    for (size_t code = 0; code < std::size(DistributionTexts); ++code)
        if (SameTextAscii(text, DistributionTexts[code])) return static_cast<uint8_t>(code);
    return 0;
}

void SortSingles(const TSingleArray& values, bool ascending, TSingleArray& sorted) {
    SortCopy(values, ascending, sorted);
}

void SortSinglesInPlace(std::span<float> values) {
    if (values.size() >= 2) QuickSortRange(values.data(), 0, static_cast<int32_t>(values.size()) - 1);
}

void SortIntegers(const TIntegerArray& values, bool ascending, TIntegerArray& sorted) {
    SortCopy(values, ascending, sorted);
}

void QuickSortSingleArray(TSingleArray& values, int32_t lo, int32_t hi) { QuickSortChecked(values, lo, hi); }

void QuickSortIntegerArray(TIntegerArray& values, int32_t lo, int32_t hi) { QuickSortChecked(values, lo, hi); }

int32_t BinarySearchInteger(const TIntegerArray& values, int32_t value) {
    return BinarySearchIntegerRange(values, value, 0, static_cast<int32_t>(values.size()) - 1);
}

int32_t BinarySearchIntegerRange(const TIntegerArray& values, int32_t value, int32_t lo, int32_t hi) {
    // An empty range, including an empty array's 0..-1, is answered before the range check.
    if (hi < lo) return -1;
    CheckRange(values.size(), lo, hi);
    // The loop narrows lo..hi until one index is left or the value is found. Searching 6 in
    // {2,4,6,8}: mid=1 holds 4 < 6, so lo=2; then mid=2 holds 6 and 2 is returned.
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (values[mid] < value)
            lo = mid + 1;
        else if (value < values[mid])
            hi = mid - 1;
        else
            return mid;
    }
    // hi = mid - 1 can fall below lo, so lo == hi is tested before values[lo] is read.
    return (lo == hi && values[lo] == value) ? lo : -1;
}

std::string TranslateLegacyGridName(const std::string& name) {
    static const std::pair<const char*, const char*> names[] = {
        {"CMAQ LC", "CMAQ 36km"},
        {"CMAQ LC Nation Overlap", "CMAQ 36km Nation Overlap"},
        {"CMAQ Union", "CMAQ W 36km E 12km Partial Overlap"},
        {"United States Census - CMAQ LC", "United States Census - CMAQ 36km"},
    };
    // Exact, case-sensitive comparison against each legacy name.
    for (const auto& [legacy, current] : names)
        if (name == legacy) return current;
    return name;
}

TStringArray FindFiles(const std::string& mask) {
    TStringArray found;
    auto slash = mask.find_last_of('/');
    // The folder part keeps its trailing slash so each result is the folder plus the entry name. A
    // mask without a slash searches the current folder and returns bare names.
    std::string folder = slash == std::string::npos ? std::string() : mask.substr(0, slash + 1);
    std::string pattern = WildcardPattern(slash == std::string::npos ? mask : mask.substr(slash + 1));
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0) found.push_back(folder + entry->d_name);
    }
    closedir(dir);
    return found;
}

std::string GetApplicationVersion() {
    // /proc/self/exe is the running program file whatever its name or folder;
    // the file does not change during a run, so it is read once.
    static const std::string version = TVersionInfo::FormatVersion(TVersionInfo("/proc/self/exe").GetFileVersion());
    return version;
}

std::string GetLocalAppDataFolder() {
    std::string base;
    // Only an absolute XDG_DATA_HOME is used; a relative or empty one falls through to the home
    // folder. Without a home folder, the temporary folder plus the user id keeps users apart.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (std::string home = HomeFolder(); !home.empty()) {
        base = home + "/.local/share";
    } else {
        base = std::filesystem::temp_directory_path().string() + "/kestro-" + std::to_string(getuid());
    }
    // Every branch above yields a non-empty base, so back() is defined.
    if (base.back() != '/') base += '/';
    std::string folder = base + "Kestro/";
    std::error_code ec;
    // The error_code form keeps create_directories from throwing, and an existing folder is no
    // error. The is_directory check also rejects a path that exists but is not a folder.
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        throw Exception("Cannot create the data folder " + folder + ": " + ec.message());
    return folder;
}

// Pairs each to-text function with its parser for record fields stored as text; both objects are
// built during static initialization.
const TCodeText StatisticText{StatisticToText, TextToStatistic};
const TCodeText DistributionText{DistributionToText, TextToDistribution};

}  // namespace kestro
