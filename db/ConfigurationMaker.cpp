/*
 * Turns a description file into a configuration in two stages, reading and then building.
 * ReadDescription opens only a regular file and reads its text under limits on line length, NUL
 * bytes and total size. CheckLines then refuses keys outside a section and any section or key
 * given twice, the INI reader collects the keys through OnKey, and sections come back in file
 * order, empty ones included. MakeConfiguration hands those sections to a fresh TMaker. It chooses
 * the setup, fills the configuration from [Configuration] and then builds, checks and adds one
 * function for each [Function NAME] section, refusing at load time what Run CFG would refuse
 * later.
 */
#include "ConfigurationMaker.h"

#include "DescriptionReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "impact/cfg/Configuration.h"
#include "impact/datagrids/RunPopulation.h"
#include "impact/functions/CRFunctions.h"
#include "impact/functions/LibraryLookup.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bEndpointGroup.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bPopulationDataSet.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "objects/library/Library.h"
#include "platform/EmptyValue.h"
#include "platform/IniFile.h"
#include "platform/InputFile.h"
#include "platform/Interrupt.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// The reader takes lines of up to this many characters.
constexpr size_t LongestLine = 198;
// The most a description may hold: far more than any set of functions needs,
// and checked as it is read, so that a huge file costs no more than this.
constexpr size_t MaxDescriptionBytes = size_t(16) << 20;

// Marks a function section: a section name counts as one when NameAfter leaves a non-empty name
// after this prefix.
const char* const FunctionPrefix = "Function ";

// Every line-bound error has the form "FILE, line N: DETAIL".
[[noreturn]] void FailAt(const std::string& fileName, int line, const std::string& detail) {
    throw EDescriptionError(fileName + ", line " + std::to_string(line) + ": " + detail);
}

// The text of a description, checked as it is read: the first line longer
// than LongestLine (a CR before its LF not counted), a NUL byte (the INI
// reader would end the text there) or more than MaxDescriptionBytes ends the
// reading at once.
std::string ReadDescriptionText(std::FILE* file, const std::string& fileName) {
    // The text grows one 64 KB chunk at a time; line and length carry over chunk borders, so a
    // line split between two reads is still counted whole.
    std::string text;
    char buffer[65536];
    int line = 1;
    size_t length = 0;  // of the line read so far
    // Reads until fread returns 0, which is either the end of the file or an error; the ferror
    // check after the loop tells the two apart.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        for (size_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                ++line;
                length = 0;
                continue;
            }
            // A NUL anywhere, even in a comment, is refused before any size check.
            if (c == '\0') FailAt(fileName, line, "the line holds a NUL byte; a description is text.");
            // One character more may still be the CR of a CR LF.
            if (++length > LongestLine && (length > LongestLine + 1 || c != '\r'))
                FailAt(fileName, line,
                       "the line is longer than " + std::to_string(LongestLine) +
                           " characters; continue a long value on the next lines, each beginning with a blank.");
        }
        // Checked before the append, so the text never grows past MaxDescriptionBytes. A file of
        // exactly that size passes; one byte more fails, in the chunk that crosses the limit and
        // after that chunk's lines have been checked.
        if (text.size() + n > MaxDescriptionBytes)
            throw EDescriptionError(fileName + ": the description is longer than " +
                                    std::to_string(MaxDescriptionBytes) +
                                    " bytes (16 MB), the most a description may hold.");
        text.append(buffer, n);
    }
    // Without this check, a read error partway through would pass as a short, complete
    // description.
    if (std::ferror(file))
        throw EDescriptionError("Cannot read the description " + fileName + ": " + std::strerror(errno));
    return text;
}

// The checks the INI reader leaves to its caller, by line: keys outside a
// section, keys and sections given twice. The names of the sections in file
// order, as the reader gives them.
std::vector<std::string> CheckLines(const std::string& text, const std::string& fileName) {
    // The names of the sections, in the form they have between the brackets, in file order;
    // ReadDescription matches them against the sections the reader gives back.
    std::vector<std::string> names;
    std::istringstream lines(text);
    std::string line, section;
    std::set<std::string> sections;
    // Sections and keys are compared in upper case after trimming, so "[Function X]" and "[
    // function x ]", or "Beta" and "BETA" in one section, count as given twice.
    std::set<std::pair<std::string, std::string>> keys;
    // True after a key line, so that indented lines below it are read as the rest of its value.
    // Blank and comment lines do not reset it, because they are skipped first.
    bool afterKey = false;
    for (int n = 1; std::getline(lines, line); ++n) {
        // Drops the CR of a CR LF line so that it does not end up in a name or a key.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trimmed(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        // Tests the raw line, not the trimmed one: only a line that begins with a blank or tab
        // continues the value.
        if (afterKey && (line[0] == ' ' || line[0] == '\t')) continue;  // a continued value
        afterKey = false;
        if (t[0] == '[') {
            const size_t close = t.find(']');
            if (close == std::string::npos) continue;  // the reader reports it
            // Keeps the text between the brackets as it stands; only the set of names used for
            // duplicates is trimmed and upper-cased.
            names.push_back(t.substr(1, close - 1));
            section = UpperAscii(Trimmed(names.back()));
            if (!sections.insert(section).second) FailAt(fileName, n, "the section " + t + " is given twice.");
            continue;
        }
        // A key ends at the first '=' or ':', whichever comes first.
        const size_t equals = t.find_first_of("=:");
        if (equals == std::string::npos) continue;  // the reader reports it
        // Caught here because the INI reader does not refuse it.
        if (section.empty()) FailAt(fileName, n, "a key before the first section.");
        const std::string key = UpperAscii(Trimmed(t.substr(0, equals)));
        if (!keys.insert({section, key}).second)
            FailAt(fileName, n, "the key " + Trimmed(t.substr(0, equals)) + " is given twice in its section.");
        afterKey = true;
    }
    return names;
}

// The callback from the INI reader. It opens a new section whenever the name differs from the last
// one, so keys stay grouped in the order the reader reports them.
void OnKey(std::vector<TDescriptionSection>& sections, const char* section, const char* name, const char* value) {
    // Sections cannot repeat (CheckLines), so a name that differs from the last one always starts
    // a new section.
    if (sections.empty() || sections.back().Name != section) sections.push_back({section, {}});
    std::vector<TDescriptionKey>& keys = sections.back().Keys;
    // Keys are never given twice (CheckLines): the same key again is a continued value.
    if (!keys.empty() && keys.back().Name == name)
        keys.back().Value += std::string(" ") + value;
    else
        keys.push_back({name, value});
}

// What a function key sets: the field of TCRFunction::SetField of that name.
struct TFunctionKey {
    // The key as written in a [Function NAME] section, matched without regard to case.
    const char* Key;
    // The name passed to TCRFunction::SetField, which may differ from the key, as with "Endpoint
    // Group".
    const char* Field;
    bool Real = false;  // a number, which must be finite
};

// The keys a function section may give besides FromLibrary and CustomValues, each mapped to its
// field. Only Beta, P1Beta, P2Beta, A, B and C are marked Real.
const TFunctionKey FunctionKeys[] = {
    {"DataSet", "DataSet"},
    {"EndpointGroup", "Endpoint Group"},
    {"Endpoint", "Endpoint"},
    {"Pollutant", "Pollutant"},
    {"Metric", "Metric"},
    {"SeasonalMetric", "Seasonal Metric"},
    {"MetricStatistic", "Metric Statistic"},
    {"Author", "Author"},
    {"Year", "Year"},
    {"Location", "Location"},
    {"OtherPollutants", "Other Pollutants"},
    {"Qualifier", "Qualifier"},
    {"Reference", "Reference"},
    {"Race", "Race"},
    {"Ethnicity", "Ethnicity"},
    {"Gender", "Gender"},
    {"StartAge", "Start Age"},
    {"EndAge", "End Age"},
    {"Function", "Function"},
    {"BaselineFunction", "Baseline Function"},
    {"Beta", "Beta", true},
    {"DistBeta", "Beta Distribution"},
    {"P1Beta", "P1Beta", true},
    {"P2Beta", "P2Beta", true},
    {"A", "A", true},
    {"NameA", "NameA"},
    {"B", "B", true},
    {"NameB", "NameB"},
    {"C", "C", true},
    {"NameC", "NameC"},
    {"IncidenceDataSet", "Incidence DataSet"},
    {"PrevalenceDataSet", "Prevalence DataSet"},
    {"VariableDataSet", "Variable DataSet"},
};

// The keys allowed in [Configuration], passed to CheckKeys before anything is read from the
// section.
const char* const ConfigurationKeys[] = {
    "Setup",    "Pollutant", "BaselineAQG", "ControlAQG", "PopulationDataSet", "PopulationYear", "LatinHypercubePoints",
    "Threshold"};

// Builds the configuration. It inherits from TDescriptionReader the file name, the chosen setup
// (FSetup) and the lookup helpers (Find, Fail, Origin, Listed, NoDataSet, Number).
class TMaker : public TDescriptionReader {
public:
    using TDescriptionReader::TDescriptionReader;

    // The order matters. The setup must be chosen before Context(), which reads FSetup, and the
    // settings must be read before the functions, which need the pollutant, the Latin hypercube
    // points, the year and the population configuration that Settings stores.
    std::unique_ptr<TConfiguration> Make(const std::vector<TDescriptionSection>& sections) {
        const TDescriptionSection* settings = nullptr;
        std::vector<const TDescriptionSection*> functions;
        for (const TDescriptionSection& s : sections) {
            // Names are trimmed and compared without regard to case, so "[ configuration ]" is the
            // settings section too.
            const std::string name = Trimmed(s.Name);
            if (SameText(name, "Configuration"))
                settings = &s;
            else if (!NameAfter(name, FunctionPrefix).empty())
                functions.push_back(&s);
            else
                throw EDescriptionError(FFileName + ", [" + s.Name +
                                        "]: not a section of a description ([Configuration] or [Function NAME]).");
        }
        // Only one [Configuration] can reach this point, because CheckLines refuses a section
        // given twice.
        if (!settings) throw EDescriptionError(FFileName + ": the section [Configuration] is missing.");
        CheckKeys(*settings, ConfigurationKeys);
        ChooseSetup(*settings);
        auto configuration = std::make_unique<TConfiguration>(Context());
        Settings(*settings, *configuration);
        for (const TDescriptionSection* f : functions) {
            // Functions can take a while to check, so an interrupt is honoured between them.
            CheckInterrupt();
            configuration->CRFunctions().Add(Function(*f, *configuration));
        }
        return configuration;
    }

private:
    // Reads [Configuration] into the configuration and its log info. Pollutant and
    // LatinHypercubePoints are required; BaselineAQG, ControlAQG, PopulationDataSet,
    // PopulationYear and Threshold are optional.
    void Settings(const TDescriptionSection& section, TConfiguration& configuration) {
        TbSetup* setup = FSetup;

        const TDescriptionKey* pollutantKey = Find(section, "Pollutant");
        if (!pollutantKey) Fail(section, "Pollutant", "the key is missing.");
        TbPollutant* pollutant = setup->GetPollutants().FindByName(pollutantKey->Value);
        if (!pollutant)
            Fail(section, "Pollutant",
                 Listed("the setup \"" + setup->GetName() + "\" has no pollutant \"" + pollutantKey->Value + "\".",
                        "pollutant", setup->GetPollutants()));
        // The configuration keeps its own copy of the setup's pollutant. The log records the
        // setup's spelling of the name rather than the text of the key.
        configuration.SetPollutant(TConfiguration::CopyPollutant(*pollutant));

        TConfigurationLogInfo& info = configuration.LogInfo();
        info.PollutantName = pollutant->GetName();
        if (const TDescriptionKey* k = Find(section, "BaselineAQG")) info.BaselineAQG = k->Value;
        if (const TDescriptionKey* k = Find(section, "ControlAQG")) info.ControlAQG = k->Value;
        TbPopulationDataSet* dataSet = nullptr;
        if (const TDescriptionKey* k = Find(section, "PopulationDataSet")) {
            dataSet = setup->GetPopulationDataSets().FindByName(k->Value);
            if (!dataSet) Fail(section, k->Name, NoDataSet("population", k->Value, setup->GetPopulationDataSets()));
            configuration.SetPopulationDataSet(dataSet);
            // Kept in FPopulationConfiguration so that Function can give it to each function. It
            // stays null when no population dataset is named.
            FPopulationConfiguration = FindPopulationConfiguration(Context(), dataSet->PopulationConfiguration());
        }
        // Left out, the year is 0: Run CFG must then give -PopulationYear.
        info.PopulationYear = Number(section, "PopulationYear", 0, TextToInt32);
        // The year is checked against the dataset only when both are given. A missing key, which
        // makes the year 0, is left to Run CFG.
        if (dataSet && Find(section, "PopulationYear") &&
            !CanGivePopulationYear(*dataSet, dataSet->PopulationConfiguration(), info.PopulationYear))
            Fail(section, "PopulationYear", "the " + NoPopulationForYearText(*dataSet, info.PopulationYear));
        if (!Find(section, "LatinHypercubePoints"))
            Fail(section, "LatinHypercubePoints",
                 "the key is missing: give the number of Latin hypercube points, the percentiles of every result "
                 "(from 1 to " +
                     std::to_string(MaxLatinHypercubePoints) + ", for example 10).");
        // The default of 0 is never used, since the key was just required, but 0 would fail the
        // range check below anyway.
        info.LatinHypercubePoints = Number(section, "LatinHypercubePoints", 0, TextToInt32);
        if (!IsLatinHypercubePointCount(info.LatinHypercubePoints))
            Fail(section, "LatinHypercubePoints",
                 "the count must lie between 1 and " + std::to_string(MaxLatinHypercubePoints) + ".");
        // Left out, the threshold is 0: air quality below the threshold counts as the threshold, so 0 changes nothing.
        info.Threshold = static_cast<float>(Number(section, "Threshold", 0.0, FiniteNumber));
    }

    // The function of the library that FromLibrary = DATASET:N names (N from 1);
    // its library row, as a message names it.
    std::string FromLibrary(const TDescriptionSection& section, const TDescriptionKey& key, TCRFunction& f) {
        // Splits at the last colon, so a dataset name may itself hold colons: "A:B:3" names
        // function 3 of dataset "A:B".
        const size_t colon = key.Value.rfind(':');
        if (colon == std::string::npos) Fail(section, key.Name, "write the dataset's name, a colon and a number.");
        const std::string name = Trimmed(key.Value.substr(0, colon));
        TbCRFunctionDataSet* dataSet = FSetup->GetCRFunctionDataSets().FindByName(name);
        if (!dataSet)
            Fail(section, key.Name, NoDataSet("health impact function", name, FSetup->GetCRFunctionDataSets()));
        int32_t n = 0;
        try {
            n = TextToInt32(key.Value.substr(colon + 1));
        } catch (const EConvertError& e) {
            Fail(section, key.Name, e.what() + std::string("."));
        }
        TbCRFunctionCollection& library = dataSet->GetFunctions();
        // N counts from 1. For example, with 5 functions, 0 and 6 are refused and the message
        // lists all five with their numbers.
        if (n < 1 || n > library.Count()) {
            // Each by its number, endpoint, author and pollutant.
            std::vector<std::string> held;
            for (int32_t i = 0; i < library.Count(); ++i) {
                const TCRFunctionRecord& r = library.Get(i)->Rec;
                held.push_back(std::to_string(i + 1) + " \"" + r.Endpoint + "\" (" + r.Author + ", " + r.Pollutant +
                               ")");
            }
            Fail(section, key.Name,
                 "the dataset \"" + dataSet->GetName() + "\" holds " + std::to_string(library.Count()) +
                     " functions, none numbered " + std::to_string(n) + ".\n" +
                     NamesThatExistLine("function", Joined(held)));
        }
        // The library keeps its functions from index 0, so function N is at N - 1.
        TbCRFunction& source = *library.Get(n - 1);
        std::string row = TCRFunctionRecord::RowText(source.Rec) + " of " + TCRFunctionRecord::OwnerKind + " \"" +
                          dataSet->GetName() + "\"";
        TCRFunctionRecord& rec = f.FunctionRecord().Rec;
        // The whole library record is copied first; keys in the section then override single
        // fields, because Function sets them after this call.
        rec = source.Rec;
        // The configuration's copy is no row of the library.
        rec.CRFunctionID = -1;
        rec.CRFunctionDataSetID = -1;
        const TSingleArray custom = source.GetCustomValues();
        // The custom values go both to the record and to the function, just as a CustomValues key
        // would set them.
        f.FunctionRecord().SetCustomValues(custom);
        f.SetCustomValues(custom);
        f.DataSetName = dataSet->GetName();
        // These function fields are copied as well, so that CheckNames and later steps see the
        // library's values when the section does not give them.
        f.Race = rec.Race, f.Ethnicity = rec.Ethnicity, f.Gender = rec.Gender;
        f.StartAge = rec.StartAge, f.EndAge = rec.EndAge;
        f.IncidenceDataSetName = rec.IncidenceDataSet;
        f.PrevalenceDataSetName = rec.PrevalenceDataSet;
        f.VariableDataSetName = rec.VariableDataSet;
        return row;
    }

    // Builds one function from its section. FromLibrary is applied first, then each key in section
    // order, then names and formulas are checked. The library's values are taken where keys are
    // missing, the pollutant and population configuration are bound, and finally Beta and the
    // run's preparation are checked, each failure naming a key of the section.
    std::unique_ptr<TCRFunction> Function(const TDescriptionSection& section, TConfiguration& configuration) {
        static const TFunctionKey fromLibrary{"FromLibrary", ""};
        static const TFunctionKey customValues{"CustomValues", ""};
        std::vector<TFunctionKey> known(std::begin(FunctionKeys), std::end(FunctionKeys));
        known.push_back(fromLibrary);
        known.push_back(customValues);
        // CheckKeys is given the full list of allowed keys; the find_if below dereferences its
        // result and so relies on CheckKeys having refused any other key.
        CheckKeys(section, known);
        auto f = std::make_unique<TCRFunction>(configuration.Context());
        std::string libraryRow;
        if (const TDescriptionKey* k = Find(section, fromLibrary.Key)) libraryRow = FromLibrary(section, *k, *f);
        for (const TDescriptionKey& k : section.Keys) {
            // Already applied before the loop, so that every key after it can override the
            // library's value.
            if (SameText(k.Name, fromLibrary.Key)) continue;
            // The values Beta is drawn from when DistBeta is Custom, in place of the library function's.
            if (SameText(k.Name, customValues.Key)) {
                try {
                    const TSingleArray custom = Numbers(k.Value);
                    f->FunctionRecord().SetCustomValues(custom);
                    f->SetCustomValues(custom);
                } catch (const EConvertError& e) {
                    Fail(section, k.Name, e.what() + std::string("."));
                }
                continue;
            }
            const TFunctionKey& key =
                *std::find_if(std::begin(FunctionKeys), std::end(FunctionKeys),
                              [&](const TFunctionKey& entry) { return SameText(entry.Key, k.Name); });
            // A statistic must convert to text and back unchanged (case aside). Text that
            // TextToStatistic does not recognise comes back as some other text and is refused here
            // rather than set.
            if (SameText(key.Key, "MetricStatistic") && !SameText(StatisticToText(TextToStatistic(k.Value)), k.Value))
                Fail(section, k.Name, "\"" + k.Value + "\" is not a statistic (None, Mean, Median, Max, Min, Sum).");
            // The same round-trip test for the Beta distribution.
            if (SameText(key.Key, "DistBeta") && !SameText(DistributionToText(TextToDistribution(k.Value)), k.Value))
                Fail(section, k.Name, "\"" + k.Value + "\" is not a distribution.");
            try {
                // Done before SetField, so a non-finite or malformed number is reported against
                // its key.
                if (key.Real) FiniteNumber(k.Value);
                f->SetField(key.Field, k.Value);
            } catch (const EConvertError& e) {
                Fail(section, k.Name, e.what() + std::string("."));
            }
        }
        // Checking the names also puts them in the library's spelling, so that the formula check
        // and the preparation see the stored names.
        CheckNames(section, *f, configuration);
        CheckFormulas(section, *f);
        if (!libraryRow.empty()) {
            try {
                // The predicate tells TakeFromLibrary which keys the section gave itself.
                f->TakeFromLibrary(libraryRow, [&](const std::string& key) { return Find(section, key) != nullptr; });
            } catch (const EEmptyValue& e) {
                Fail(section, fromLibrary.Key, e.what());
            }
        }
        // The pollutant and population configuration must be bound before ParseExpressions and the
        // checks that follow, which prepare the function as a run would.
        f->BindPollutant(configuration.Pollutant());
        if (configuration.PopulationDataSet()) f->PopulationConfiguration = FPopulationConfiguration;
        f->ParseExpressions();
        // Uses the Latin hypercube points that Settings already validated.
        CheckBetaDistribution(section, *f, configuration.LogInfo().LatinHypercubePoints);
        CheckPreparation(section, *f, configuration);
        return f;
    }

    // Makes sure every name in the function exists in the setup or shared library and replaces it
    // with the stored spelling. The checks follow the hierarchy: endpoint group, then endpoint
    // within it, then metric within the configuration's pollutant, then seasonal metric within
    // that metric.
    void CheckNames(const TDescriptionSection& section, TCRFunction& f, TConfiguration& configuration) {
        TCRFunctionRecord& rec = f.FunctionRecord().Rec;
        // These four must have a value, given either by a key or by FromLibrary.
        for (auto [key, value] : {std::pair{"EndpointGroup", &rec.EndpointGroup}, std::pair{"Endpoint", &rec.Endpoint},
                                  std::pair{"Metric", &rec.Metric}, std::pair{"Function", &rec.FunctionalForm}})
            if (Trimmed(*value).empty()) Fail(section, key, "the key is missing (or give FromLibrary).");

        TbPollutant& pollutant = *configuration.Pollutant();
        // A function that names no pollutant takes the configuration's pollutant.
        if (rec.Pollutant.empty()) rec.Pollutant = pollutant.GetName();
        if (!SameText(rec.Pollutant, pollutant.GetName()))
            Fail(section, Origin(section, "Pollutant"),
                 "the function's pollutant \"" + rec.Pollutant + "\" is not the configuration's pollutant \"" +
                     pollutant.GetName() + "\".");
        // The name is set again after the comparison so that it carries the configuration's
        // spelling even when it differed only in case.
        rec.Pollutant = pollutant.GetName();

        TbEndpointGroup* group = SharedLibrary().EndpointGroups().FindByName(rec.EndpointGroup);
        if (!group)
            Fail(section, Origin(section, "EndpointGroup"),
                 Listed("the library has no endpoint group \"" + rec.EndpointGroup + "\".", "endpoint group",
                        SharedLibrary().EndpointGroups()));
        rec.EndpointGroup = group->GetName();
        TbEndpoint* endpoint = group->GetEndpoints().FindByName(rec.Endpoint);
        if (!endpoint)
            Fail(section, Origin(section, "Endpoint"),
                 Listed("the endpoint group \"" + group->GetName() + "\" has no endpoint \"" + rec.Endpoint + "\".",
                        "endpoint", group->GetEndpoints()));
        rec.Endpoint = endpoint->GetName();

        TbMetric* metric = pollutant.GetMetrics().FindByName(rec.Metric);
        if (!metric)
            Fail(section, Origin(section, "Metric"),
                 Listed("the pollutant \"" + pollutant.GetName() + "\" has no metric \"" + rec.Metric + "\".", "metric",
                        pollutant.GetMetrics()));
        rec.Metric = metric->GetName();
        // Left out, the statistic would be None: a formula on annual rates then counts every day's cases.
        if (!Find(section, "FromLibrary") && !Find(section, "MetricStatistic"))
            Fail(section, "MetricStatistic",
                 "the key is missing: a function written out names the statistic of its metric that it is worked "
                 "out on. Mean, Median, Max, Min or Sum: once, on that statistic of the year (of the SeasonalMetric "
                 "when one is named), for rates per year; None: on every value of the metric, the results summed "
                 "(every day of a daily metric, every season of a seasonal metric), for rates per day or per season.");
        // A seasonal metric is optional and is looked up only among the seasonal metrics of the
        // metric chosen above.
        if (!rec.SeasonalMetric.empty()) {
            TbSeasonalMetric* seasonal = metric->GetSeasonalMetrics().FindByName(rec.SeasonalMetric);
            if (!seasonal)
                Fail(section, Origin(section, "SeasonalMetric"),
                     Listed("the metric \"" + metric->GetName() + "\" has no seasonal metric \"" + rec.SeasonalMetric +
                                "\".",
                            "seasonal metric", metric->GetSeasonalMetrics()));
            rec.SeasonalMetric = seasonal->GetName();
        }

        if (!f.DataSetName.empty()) {
            TbCRFunctionDataSet* dataSet = FSetup->GetCRFunctionDataSets().FindByName(f.DataSetName);
            if (!dataSet)
                Fail(section, Origin(section, "DataSet"),
                     NoDataSet("health impact function", f.DataSetName, FSetup->GetCRFunctionDataSets()));
            f.DataSetName = dataSet->GetName();
        }
        // Prevalence is looked up among the setup's incidence datasets as well.
        for (auto [key, name, kind] : {std::tuple{"IncidenceDataSet", &f.IncidenceDataSetName, "incidence"},
                                       std::tuple{"PrevalenceDataSet", &f.PrevalenceDataSetName, "incidence"}}) {
            if (name->empty()) continue;
            TbIncidenceDataSet* dataSet = FSetup->GetIncidenceDataSets().FindByName(*name);
            if (!dataSet) Fail(section, Origin(section, key), NoDataSet(kind, *name, FSetup->GetIncidenceDataSets()));
            *name = dataSet->GetName();
        }
        if (!f.VariableDataSetName.empty()) {
            TbSetupVariableDataSet* dataSet = FSetup->GetSetupVariableDataSets().FindByName(f.VariableDataSetName);
            if (!dataSet)
                Fail(section, Origin(section, "VariableDataSet"),
                     NoDataSet("setup variable", f.VariableDataSetName, FSetup->GetSetupVariableDataSets()));
            // A variable dataset is refused when SameNamesMessage reports something, for example
            // names that clash.
            if (const std::string same = dataSet->GetVariables().SameNamesMessage(); !same.empty())
                Fail(section, Origin(section, "VariableDataSet"), same);
            f.VariableDataSetName = dataSet->GetName();
        }
        // The ages as Run CFG takes them: a start age of the library, an end age
        // at or above it (past the library's last age, the function ends there).
        if (FLastAge < 0) FLastAge = LastFunctionAge(&SharedLibrary());
        const TFunctionAgesFault fault = FunctionAgesFault(f.StartAge, f.EndAge, FLastAge);
        if (!fault.Message.empty()) Fail(section, Origin(section, fault.Key), fault.Message);
    }

    // Each formula compiles, and the setup variables it uses are in the
    // function's setup variable dataset.
    void CheckFormulas(const TDescriptionSection& section, const TCRFunction& f) {
        // Checks each formula on its own, on a bare TCRFunction that holds only that formula, so
        // that an error can be tied to Function or to BaselineFunction.
        for (bool baseline : {false, true}) {
            const char* key = baseline ? "BaselineFunction" : "Function";
            TCRFunction alone;
            (baseline ? alone.FunctionRecord().Rec.BaselineFunctionalForm : alone.FunctionRecord().Rec.FunctionalForm) =
                baseline ? f.GetBaselineFunctionalForm() : f.GetFunctionalForm();
            alone.FunctionRecord().Rec.Endpoint = f.GetEndpoint();
            alone.FunctionRecord().Rec.Author = f.GetAuthor();
            // The endpoint, author and year are copied as well; the variable dataset's name goes
            // to the bare function for its checks.
            alone.FunctionRecord().Rec.YYear = f.GetYear();
            alone.VariableDataSetName = f.VariableDataSetName;
            try {
                alone.ParseExpressions();
                // A formula that uses no setup variables needs no dataset check.
                if (!alone.UsesVariables()) continue;
                std::vector<std::string> known;
                // When no variable dataset is named, or the name is not found, the list of known
                // names stays empty, so any variable the formula uses is checked against nothing.
                if (TbSetupVariableDataSet* dataSet =
                        FSetup->GetSetupVariableDataSets().FindByName(f.VariableDataSetName))
                    for (int32_t i = 0; i < dataSet->GetVariables().Count(); ++i)
                        known.push_back(dataSet->GetVariables().Get(i)->GetName());
                alone.CheckSetupVariables(known);
            } catch (const Exception& e) {
                Fail(section, Origin(section, key), Detail(e));
            }
        }
    }

    // Beta can be drawn from its distribution at the configuration's Points,
    // as Run CFG checks it before the first cell. The error names the key
    // whose value is refused (for custom values CustomValues when the section
    // gives them, else DistBeta, the library's function holding them), or
    // FromLibrary where that gave the value.
    void CheckBetaDistribution(const TDescriptionSection& section, TCRFunction& f, int32_t points) {
        try {
            f.CheckBetaDistribution(points);
        } catch (const EDistributionError& e) {
            // Custom values are blamed on the section's CustomValues key when it gives one.
            // Otherwise they came from the library, and the error goes to wherever DistBeta came
            // from.
            const bool custom = e.Key() == BetaDistributionKeys.CustomValues;
            if (custom && Find(section, BetaDistributionKeys.CustomValues))
                Fail(section, BetaDistributionKeys.CustomValues, e.what());
            Fail(section, Origin(section, custom ? BetaDistributionKeys.Distribution : e.Key()), e.what());
        }
    }

    // The function as Run CFG prepares it before the first cell: both
    // formulas compiled with the names a run gives them, Beta drawn at the
    // configuration's Latin hypercube points, the rates of its groups found.
    // What the run would refuse there is refused here.
    void CheckPreparation(const TDescriptionSection& section, TCRFunction& f, TConfiguration& configuration) {
        // Preparing a copy leaves f as it is, so whatever the engine does to prepare it stays off
        // the function that goes into the configuration.
        const std::unique_ptr<TCRFunction> copy = TCRFunction::CreateCopy(f);
        // A stand-alone engine set up with the configuration's points, population year, pollutant
        // and threshold, so the preparation matches what the run would do.
        TCRFunctions engine(configuration.LogInfo().LatinHypercubePoints, configuration.LogInfo().PopulationYear);
        engine.SetPollutant(configuration.Pollutant());
        engine.SetThreshold(configuration.LogInfo().Threshold);
        try {
            engine.PrepareFunction(*copy);
        } catch (const EFormulaError& e) {
            // A formula error is handled first, so that its Baseline flag can choose between
            // BaselineFunction and Function.
            Fail(section, Origin(section, e.Baseline ? "BaselineFunction" : "Function"), Detail(e));
        } catch (const Exception& e) {
            // Drawing Beta from its distribution is the rest of the preparation that can fail.
            Fail(section, Origin(section, "DistBeta"), Detail(e));
        }
    }

    // The message of E as the detail of a line of ours: without the "ERROR: "
    // that a command error (a health impact error among them) holds.
    static std::string Detail(const Exception& e) {
        std::string detail = e.what();
        // Strips the prefix only when the message begins with it: "ERROR: bad name" becomes "bad
        // name", while a message that only contains "ERROR: " further on stays as it is.
        if (detail.rfind("ERROR: ", 0) == 0) detail.erase(0, 7);
        return detail;
    }

    // Set by Settings when PopulationDataSet is given, and given to every function the maker
    // builds afterwards.
    TbPopulationConfiguration* FPopulationConfiguration = nullptr;
    // Cached on first use in CheckNames for all later functions; -1 means not yet looked up.
    int32_t FLastAge = -1;
};

}  // namespace

// Picks the setup named by the Setup key from the shared library and keeps it in FSetup. Context()
// and every setup lookup depend on it, so it must run first.
void TDescriptionReader::ChooseSetup(const TDescriptionSection& section) {
    const TDescriptionKey* setupKey = Find(section, "Setup");
    if (!setupKey) Fail(section, "Setup", "the key is missing.");
    TbSetupCollection& setups = SharedLibrary().Setups();
    FSetup = setups.FindByName(setupKey->Value);
    if (!FSetup)
        Fail(section, "Setup", Listed("the library has no setup \"" + setupKey->Value + "\".", "setup", setups));
}

// Valid only after ChooseSetup, because FSetup is dereferenced here.
TRunContext TDescriptionReader::Context() const { return {FSetup->Connection(), FSetup, &SharedLibrary()}; }

std::string TDescriptionReader::NoDataSetText(const std::string& kind, const std::string& name) const {
    return "the setup \"" + FSetup->GetName() + "\" has no " + kind + " dataset \"" + name + "\".";
}

std::vector<TDescriptionSection> ReadDescription(const std::string& fileName) {
    // Only a regular file: a device such as /dev/zero never ends and a FIFO waits for a writer.
    std::string reason;
    // OpenRegularFile fills reason when it returns null, and reason becomes part of the error.
    std::FILE* file = OpenRegularFile(fileName, reason);
    if (!file) throw EDescriptionError("Cannot read the description " + fileName + ": " + reason);
    // Closes the file on every way out, including the errors thrown by the checks below.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closed(file, &std::fclose);
    const std::string text = ReadDescriptionText(file, fileName);
    // The line checks run before the INI reader, so a duplicate is reported as such rather than
    // reaching OnKey as a continued value.
    const std::vector<std::string> names = CheckLines(text, fileName);
    std::vector<TDescriptionSection> read;
    const int line = ReadIniText(
        text, [&read](const char* section, const char* name, const char* value) { OnKey(read, section, name, value); });
    // A non-zero result is the number of a line that the reader could not place.
    if (line != 0) FailAt(fileName, line, "neither a section, a key nor a comment.");
    // Sections without keys are sections too.
    std::vector<TDescriptionSection> sections;
    // Rebuilds the list in CheckLines' order of names, so a section with no keys, which the reader
    // never reports, still appears with an empty key list.
    for (const std::string& name : names) {
        auto found =
            std::find_if(read.begin(), read.end(), [&](const TDescriptionSection& s) { return s.Name == name; });
        sections.push_back(found == read.end() ? TDescriptionSection{name, {}} : std::move(*found));
    }
    return sections;
}

// Each call builds a fresh maker, so the cached last age and the population configuration belong
// to one description only.
std::unique_ptr<TConfiguration> MakeConfiguration(const std::vector<TDescriptionSection>& sections,
                                                  const std::string& fileName) {
    return TMaker(fileName).Make(sections);
}

}  // namespace kestro
