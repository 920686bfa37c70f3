// kestro_makeconfig on the sample library: the example descriptions become
// configuration files that read back through the program's own reader with
// every field as the description gives it, and faulty descriptions end with
// an error naming the section and the key, writing nothing.
#include <ini.h>

#include <cstdio>
#include <functional>
#include <map>

#include "SampleLibraryFixture.h"
#include "expr/ParserErrors.h"
#include "impact/cfg/Configuration.h"
#include "impact/functions/CRFunctions.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/DbObject.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationDataSet.h"
#include "platform/TextCompare.h"

namespace kestro::test {
namespace {

using TKeys = std::map<std::string, std::string>;
using TSections = std::vector<std::pair<std::string, TKeys>>;

// The description as inih reads it, sections in file order.
TSections ReadIni(const std::string& file) {
    // inih calls the handler below once for each key, in file order, so the list grows as the file
    // is read. ini_parse's result is not looked at: a file inih cannot open leaves the list empty,
    // and the first test stops on that with ASSERT_FALSE.
    TSections sections;
    // The lambda captures nothing, so it converts to the plain function pointer inih takes. The
    // list reaches it through the void* user argument, given as the third argument here.
    ini_parse(
        file.c_str(),
        [](void* user, const char* section, const char* name, const char* value) {
            auto& s = *static_cast<TSections*>(user);
            // A new entry starts only when the section differs from the last one seen. Keys a and
            // b under [X], then c under [Y], give two entries. Sections [X], [Y] and then [X]
            // again give three entries, the second [X] apart from the first.
            if (s.empty() || s.back().first != section) s.push_back({section, {}});
            // Within one section, a key given twice keeps its later value, since map assignment
            // replaces the earlier one.
            s.back().second[name] = value;
            // A nonzero return tells inih the key was taken; zero would make ini_parse count the
            // line as an error.
            return 1;
        },
        &sections);
    return sections;
}

// How each key of a function section reads back: as text, or as a number.
struct TFieldRead {
    // The key as the description writes it, which is also the text printed on a failure.
    const char* Key;
    // Exactly one of Text and Number is set in each entry of FieldReads, and ExpectFieldsOf picks
    // the comparison by whether Text is set.
    std::function<std::string(const TCRFunction&)> Text;
    // Numeric reads, including integer fields such as Year and StartAge, come back as double so
    // that a given key's text can be compared after TextToDouble.
    std::function<double(const TCRFunction&)> Number;
};

// The table is built once, on the first call, as a function-local static, and every later call
// gets the same vector. Its order is the order in which ExpectFieldsOf checks and reports the
// keys.
const std::vector<TFieldRead>& FieldReads() {
    using F = TCRFunction;
    // Keys a section may give that have no entry here, such as FromLibrary and CustomValues, are
    // not compared by ExpectFieldsOf.
    static const std::vector<TFieldRead> reads = {
        {"DataSet", [](const F& f) { return f.DataSetName; }, nullptr},
        {"EndpointGroup", [](const F& f) { return f.GetEndpointGroup(); }, nullptr},
        {"Endpoint", [](const F& f) { return f.GetEndpoint(); }, nullptr},
        {"Pollutant", [](const F& f) { return f.GetPollutantName(); }, nullptr},
        {"Metric", [](const F& f) { return f.GetMetricName(); }, nullptr},
        {"SeasonalMetric", [](const F& f) { return f.GetSeasonalMetricName(); }, nullptr},
        {"MetricStatistic", [](const F& f) { return StatisticToText(f.GetMetricStatistic()); }, nullptr},
        {"Author", [](const F& f) { return f.GetAuthor(); }, nullptr},
        {"Year", nullptr, [](const F& f) { return f.GetYear(); }},
        {"Location", [](const F& f) { return f.GetLocation(); }, nullptr},
        {"OtherPollutants", [](const F& f) { return f.GetOtherPollutants(); }, nullptr},
        {"Qualifier", [](const F& f) { return f.GetQualifier(); }, nullptr},
        {"Reference", [](const F& f) { return f.GetReference(); }, nullptr},
        {"Race", [](const F& f) { return f.Race; }, nullptr},
        {"Ethnicity", [](const F& f) { return f.Ethnicity; }, nullptr},
        {"Gender", [](const F& f) { return f.Gender; }, nullptr},
        {"StartAge", nullptr, [](const F& f) { return f.StartAge; }},
        {"EndAge", nullptr, [](const F& f) { return f.EndAge; }},
        {"Function", [](const F& f) { return f.GetFunctionalForm(); }, nullptr},
        {"BaselineFunction", [](const F& f) { return f.GetBaselineFunctionalForm(); }, nullptr},
        {"Beta", nullptr, [](const F& f) { return f.GetBeta(); }},
        {"DistBeta", [](const F& f) { return DistributionToText(f.GetBetaDistribution()); }, nullptr},
        {"P1Beta", nullptr, [](const F& f) { return f.GetP1Beta(); }},
        {"P2Beta", nullptr, [](const F& f) { return f.GetP2Beta(); }},
        {"A", nullptr, [](const F& f) { return f.GetA(); }},
        {"NameA", [](const F& f) { return f.GetNameA(); }, nullptr},
        {"B", nullptr, [](const F& f) { return f.GetB(); }},
        {"NameB", [](const F& f) { return f.GetNameB(); }, nullptr},
        {"C", nullptr, [](const F& f) { return f.GetC(); }},
        {"NameC", [](const F& f) { return f.GetNameC(); }, nullptr},
        {"IncidenceDataSet", [](const F& f) { return f.IncidenceDataSetName; }, nullptr},
        {"PrevalenceDataSet", [](const F& f) { return f.PrevalenceDataSetName; }, nullptr},
        {"VariableDataSet", [](const F& f) { return f.VariableDataSetName; }, nullptr},
    };
    // The reference refers to the static, so it stays valid to the end of the program.
    return reads;
}

// Each test runs on the sample library the fixture provides, through its setup, Context() and
// MakeConfig, and writes only into its own temporary folder.
class ConfigurationMakerTest : public SampleLibraryFixture {
protected:
    // gtest builds a new fixture object for each test, so each test gets a fresh TempFolder and
    // the output files of one test never meet another's.
    TempFolder Out{"makeconfig"};

    // Runs the maker on a description file, writing the configuration to output. It hands back the
    // outcome whose Status, Output and Errors the tests check.
    ProgramOutcome Make(const std::string& description, const std::string& output) {
        return MakeConfig(description, output, Out.Path());
    }

    // The library function that FromLibrary names, as a configuration function.
    std::unique_ptr<TCRFunction> LibraryFunction(const std::string& fromLibrary) {
        // FromLibrary reads "dataset:number" and is split at the last colon, so a dataset name
        // holding a colon stays whole. For example, "NC Health Impact Functions:1" gives the
        // dataset "NC Health Impact Functions" and the number 1.
        const size_t colon = fromLibrary.rfind(':');
        TbCRFunctionDataSet* ds = setup->GetCRFunctionDataSets().FindByName(fromLibrary.substr(0, colon));
        // EXPECT_NE only records the failure along with the FromLibrary text; the test goes on.
        EXPECT_NE(ds, nullptr) << fromLibrary;
        // The number in FromLibrary counts from 1, while Get takes an index from 0, so ":1" reads
        // Get(0). std::stoi throws on text that does not start with a number.
        const TbCRFunction& source = *ds->GetFunctions().Get(std::stoi(fromLibrary.substr(colon + 1)) - 1);
        auto f = std::make_unique<TCRFunction>();
        // The whole library record is copied in, so every getter that reads the record returns the
        // library's value.
        f->FunctionRecord().Rec = source.Rec;
        // The dataset names and the population fields set below are members of TCRFunction itself,
        // which ExpectFieldsOf reads directly, so they are set one by one from the record.
        f->DataSetName = ds->GetName();
        f->Race = source.Rec.Race, f->Ethnicity = source.Rec.Ethnicity, f->Gender = source.Rec.Gender;
        f->StartAge = source.Rec.StartAge, f->EndAge = source.Rec.EndAge;
        f->IncidenceDataSetName = source.Rec.IncidenceDataSet;
        f->PrevalenceDataSetName = source.Rec.PrevalenceDataSet;
        f->VariableDataSetName = source.Rec.VariableDataSet;
        return f;
    }
};

// Every key's value as the function read back holds it; keys the section
// leaves out hold the library function's value.
void ExpectFieldsOf(const TCRFunction& read, const TKeys& keys, const TCRFunction* library) {
    // Every key of the table is walked, so keys the section leaves out are checked too, against
    // the library's value or the empty default.
    for (const TFieldRead& field : FieldReads()) {
        auto given = keys.find(field.Key);
        // For a text key, the expected value is the section's text if the section gives the key.
        // Otherwise it is the library function's value when the section has FromLibrary, and
        // failing both, the empty string. A section with FromLibrary and Metric = D24HourMean
        // expects that metric, and the library's Author.
        if (field.Text) {
            const std::string expected = given != keys.end() ? given->second : library ? field.Text(*library) : "";
            // The message names the key and the value read, so a mismatch shows both.
            EXPECT_TRUE(SameText(field.Text(read), expected)) << field.Key << ": " << field.Text(read);
        } else {
            // A number key takes the same three sources: the given text converted by TextToDouble,
            // the library's value, or 0. StartAge = 30 expects 30; with no StartAge and no
            // FromLibrary, it expects 0.
            const double expected = given != keys.end() ? TextToDouble(given->second)
                                    : library           ? field.Number(*library)
                                                        : 0;
            // EXPECT_EQ on doubles is exact, so the value read back must equal the converted text
            // to the last bit, not just roughly.
            EXPECT_EQ(field.Number(read), expected) << field.Key;
        }
    }
}

// Each example description is made into a file, and the file's stream layout is checked by
// Python's olefile. The file is then loaded back and compared, setting by setting and function by
// function, with the description as inih reads it.
TEST_F(ConfigurationMakerTest, ExampleDescriptionsReadBackWithEveryFieldAsDescribed) {
    for (const char* name : {"pm25_mortality", "ozone_mortality"}) {
        // The examples are read in place from the source tree, so the test writes only into its
        // own folder.
        const std::string description = kestro::test::SourceFolder() + "/examples/configurations/" + name + ".ini";
        const std::string output = Out.File(std::string(name) + ".cfg");
        const ProgramOutcome made = Make(description, output);
        // ASSERT stops this test on a failed run, since nothing later could be read; the message
        // shows both output streams.
        ASSERT_EQ(made.Status, 0) << made.Output << made.Errors;

        // An independent reader sees the two streams of a configuration file.
        FILE* pipe = ::popen(("/usr/bin/python3 -c \"import olefile,sys; f = olefile.OleFileIO(sys.argv[1]); "
                              "print(sorted('/'.join(e) for e in f.listdir()))\" '" +
                              output + "'")
                                 .c_str(),
                             "r");
        // popen yields null only when the shell cannot be started. A Python that runs but cannot
        // import olefile or open the file still gives a pipe, and its exit status is checked at
        // pclose.
        ASSERT_NE(pipe, nullptr);
        // The buffer starts zeroed, and the read takes at most 255 bytes, one fewer than its size.
        // A longer listing would be cut and would fail the comparison below.
        char listing[256] = {};
        // A single fread collects the listing, which is one short line. n counts the bytes
        // actually read, so the string built below holds nothing past them.
        const size_t n = std::fread(listing, 1, sizeof listing - 1, pipe);
        // pclose returns the child's wait status, which is 0 only when the Python command exited
        // normally with status 0.
        EXPECT_EQ(::pclose(pipe), 0);
        // The Python code prints the sorted list of entry paths joined with '/'. The file must
        // therefore hold exactly two entries at its top, Log and TConfiguration, and nothing
        // nested.
        EXPECT_EQ(std::string(listing, n), "['Log', 'TConfiguration']\n") << name;

        TConfiguration read(Context());
        read.LoadFromFile(output);
        // The first section is taken as the configuration's settings whatever its name, and each
        // later section as one function, in file order.
        const TSections sections = ReadIni(description);
        ASSERT_FALSE(sections.empty());
        const TKeys& settings = sections[0].second;
        const TConfigurationLogInfo& info = read.LogInfo();
        // at() throws std::out_of_range for a missing key, so each example must give BaselineAQG,
        // ControlAQG, PopulationDataSet, PopulationYear, LatinHypercubePoints and Pollutant. Only
        // Threshold may be left out, and then 0 is expected.
        EXPECT_EQ(info.BaselineAQG, settings.at("BaselineAQG"));
        EXPECT_EQ(info.ControlAQG, settings.at("ControlAQG"));
        EXPECT_EQ(info.PopulationDataSet, settings.at("PopulationDataSet"));
        EXPECT_EQ(info.PopulationYear, TextToInt32(settings.at("PopulationYear")));
        EXPECT_EQ(info.LatinHypercubePoints, TextToInt32(settings.at("LatinHypercubePoints")));
        EXPECT_EQ(info.Threshold, settings.count("Threshold") ? TextToDouble(settings.at("Threshold")) : 0);
        EXPECT_EQ(info.PollutantName, settings.at("Pollutant"));
        // The ASSERT guards the dereference on the next line.
        ASSERT_NE(read.Pollutant(), nullptr);
        EXPECT_EQ(read.Pollutant()->GetName(), settings.at("Pollutant"));
        ASSERT_NE(read.PopulationDataSet(), nullptr);
        // The log written into the file keeps the population dataset under the label "Population
        // Dataset".
        EXPECT_EQ(read.GetLog().GetValue("Population Dataset"), settings.at("PopulationDataSet"));

        // There is one function per section after the first: a configuration section plus two
        // function sections must read back as 2 functions.
        ASSERT_EQ(read.CRFunctions().Count(), static_cast<int32_t>(sections.size() - 1));
        for (size_t i = 1; i < sections.size(); ++i) {
            const TKeys& keys = sections[i].second;
            // Section i maps to function i - 1, since the settings section has no function.
            const TCRFunction& f = read.CRFunctions().GetItem(static_cast<int32_t>(i - 1));
            std::unique_ptr<TCRFunction> library;
            // Without FromLibrary, library stays null, and ExpectFieldsOf expects the empty string
            // or 0 for every key the section leaves out.
            if (keys.count("FromLibrary")) library = LibraryFunction(keys.at("FromLibrary"));
            // SCOPED_TRACE adds the section's name to every failure reported until the end of this
            // loop pass.
            SCOPED_TRACE(sections[i].first);
            ExpectFieldsOf(f, keys, library.get());
            // This is pointer equality: each function must share the configuration's own pollutant
            // object.
            EXPECT_EQ(f.Pollutant, read.Pollutant());
            ASSERT_NE(f.Metric, nullptr);
            ASSERT_NE(f.PopulationConfiguration, nullptr);
            // Both examples are expected to use the population configuration "NC Age Groups".
            EXPECT_EQ(f.PopulationConfiguration->GetName(), "NC Age Groups");
            EXPECT_TRUE(f.UsesIncidence());
        }
    }
}

// Every case goes to ExpectFaultyDescriptionsRefused with the .cfg ending and Out. Per this file's
// heading, each must end with an error naming the section and the key, with nothing written.
TEST_F(ConfigurationMakerTest, FaultyDescriptionsEndWithAnErrorNamingSectionAndKeyAndWriteNothing) {
    const std::string head = "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\nLatinHypercubePoints = 10\n";
    // population names the one population dataset that the expected message of the
    // UnknownPopulationDataSet case lists, for cases that need a population dataset given.
    const std::string population = "PopulationDataSet = NC County Population\n";
    const std::string krewski = "[Function K]\nFromLibrary = NC Health Impact Functions:1\n";
    // Each case holds a name, the description text, an error opening that names the section and
    // the key, and, for most cases, a further piece of the expected message. The NUL case is built
    // with std::string(pointer, 28): "Threshold = 1" is 13 characters, the NUL makes 14, the
    // newline 15, "[Function K]" 27 and its newline 28. This keeps the NUL in the text, where a
    // plain literal would end at it.
    const TFaultyDescription cases[] = {
        {{"UnknownKey"}, head + "Colour = red\n", "[Configuration] Colour: "},
        {{"UnknownFunctionKey"}, head + krewski + "Slope = 2\n", "[Function K] Slope: "},
        {{"UnknownSetup"},
         "[Configuration]\nSetup = Nowhere\nPollutant = PM2.5\n",
         "[Configuration] Setup: ",
         "\nERROR: The setups that exist: \"North Carolina\".\n"},
        {{"UnknownPollutant"},
         "[Configuration]\nSetup = North Carolina\nPollutant = NO2\n",
         "[Configuration] Pollutant: ",
         "\nERROR: The pollutants that exist: \"PM2.5\", \"Ozone\".\n"},
        {{"UnknownPopulationDataSet"},
         head + "PopulationDataSet = Census\n",
         "[Configuration] PopulationDataSet: ",
         "\nERROR: The population datasets that exist: \"NC County Population\".\n"},
        {{"PopulationYearTheDataSetLacks"},
         head + population + "PopulationYear = 2030\n",
         "[Configuration] PopulationYear: ",
         "\"NC County Population\" holds no population for 2030 and no growth projection applies; its years: 2010, "
         "2020.\n"},
        {{"NoLatinHypercubePoints"},
         "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\n" + krewski,
         "[Configuration] LatinHypercubePoints: ",
         "give the number of Latin hypercube points"},
        {{"NoLatinHypercubePoint"},
         "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\nLatinHypercubePoints = 0\n",
         "[Configuration] LatinHypercubePoints: ",
         "between 1 and 10000"},
        {{"LatinHypercubePointsBeyondTheLimit"},
         "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\nLatinHypercubePoints = 1000000000\n",
         "[Configuration] LatinHypercubePoints: ",
         "between 1 and 10000"},
        {{"InfiniteThreshold"}, head + "Threshold = inf\n", "[Configuration] Threshold: ", "not a finite number"},
        {{"UnknownFunctionDataSet"},
         head + "[Function K]\nFromLibrary = Other Functions:1\n",
         "[Function K] FromLibrary: ",
         "\nERROR: The health impact function datasets that exist: \"NC Health Impact Functions\".\n"},
        {{"NoSuchFunctionNumber"},
         head + "[Function K]\nFromLibrary = NC Health Impact Functions:9\n",
         "[Function K] FromLibrary: ",
         "\nERROR: The functions that exist: 1 \"Mortality, All Cause\" (Krewski et al., PM2.5), 2 "},
        {{"UnknownMetric"},
         head + krewski + "Metric = D8HourMax\n",
         "[Function K] Metric: ",
         "\nERROR: The metrics that exist: \"D24HourMean\".\n"},
        {{"UnknownSeasonalMetric"},
         head + krewski + "SeasonalMetric = Winter\n",
         "[Function K] SeasonalMetric: ",
         "\nERROR: The seasonal metrics that exist: \"QuarterlyMean\".\n"},
        {{"UnknownEndpointGroup"},
         head + krewski + "EndpointGroup = Wheezing\n",
         "[Function K] EndpointGroup: ",
         "\nERROR: The endpoint groups that exist: \"Mortality\", "},
        {{"UnknownEndpoint"},
         head + krewski + "Endpoint = Wheeze\n",
         "[Function K] Endpoint: ",
         "\nERROR: The endpoints that exist: \"Mortality, All Cause\".\n"},
        {{"UnknownIncidenceDataSet"},
         head + krewski + "IncidenceDataSet = Elsewhere\n",
         "[Function K] IncidenceDataSet: ",
         "\nERROR: The incidence datasets that exist: \"NC Incidence\", \"NC Prevalence\".\n"},
        {{"UnknownVariableDataSet"},
         head + krewski + "VariableDataSet = Elsewhere\n",
         "[Function K] VariableDataSet: ",
         "\nERROR: The setup variable datasets that exist: \"NC Variables\".\n"},
        {{"FunctionOfAnotherPollutant"},
         head + "[Function K]\nFromLibrary = NC Health Impact Functions:2\n",
         "[Function K] FromLibrary: "},
        {{"FormulaThatDoesNotCompile"},
         head + krewski + "Function = (1-(1/EXP(Beta*DELTAQ))*Incidence*POP\n",
         "[Function K] Function: "},
        // A call of a function the formula may not call, as Run CFG refuses it: a misspelt
        // one, or one whose values would change with the number of threads.
        {{"FormulaCallingAnUnknownFunction"},
         head + krewski + "Function = (1-(1/EXPP(Beta*DELTAQ)))*Incidence*POP\n",
         "[Function K] Function: ",
         "The function \"(1-(1/EXPP(Beta*DELTAQ)))*Incidence*POP\" of health impact function Mortality, All Cause "
         "(Krewski et al. 2009) does not compile: The formula calls the unknown function \"EXPP\"\nERROR: The names "
         "it can use: Q0 (control), Q1 (baseline), DELTAQ (Q1 - Q0), POP, Incidence, Prevalence, Beta, A, B, C, the "
         "built-in functions (EXP, LN, ...) and the setup variables of \"NC Variables\".\n"},
        {{"BaselineCallingAnUnknownFunction"},
         head + krewski + "BaselineFunction = Bogus()*POP\n",
         "[Function K] BaselineFunction: ",
         "does not compile: The formula calls the unknown function \"Bogus\"\nERROR: The names it can use: "},
        {{"FormulaDrawingRandomNumbers"},
         head + krewski + "Function = Random(10)*POP\n",
         "[Function K] Function: ",
         "does not compile: Function not allowed in formulas: Random\nERROR: The names it can use: "},
        {{"UnknownSetupVariable"},
         head + krewski + "BaselineFunction = Incidence*POP*Household_Size\n",
         "[Function K] BaselineFunction: "},
        {{"NumberThatDoesNotConvert"}, head + krewski + "Beta = 0,0058\n", "[Function K] Beta: "},
        {{"InfiniteP1Beta"}, head + krewski + "P1Beta = -inf\n", "[Function K] P1Beta: ", "not a finite number"},
        {{"InfiniteP2Beta"}, head + krewski + "P2Beta = Infinity\n", "[Function K] P2Beta: ", "not a finite number"},
        {{"BetaNotANumber"}, head + krewski + "Beta = NaN\n", "[Function K] Beta: ", "not a finite number"},
        {{"ABeyondSinglePrecision"}, head + krewski + "A = 1e39\n", "[Function K] A: ", "single precision"},
        {{"BetaDistributionRunCFGCannotDraw"},
         head + krewski + "DistBeta = Triangular\nP1Beta = 1\nP2Beta = 0\n",
         "[Function K] P1Beta: ",
         "Triangular distribution"},
        // Parameters outside the domain of Beta's distribution, as Run CFG refuses them: the key
        // that holds the value, or FromLibrary where the library's function gave it.
        {{"NormalOfNegativeDeviation"},
         head + krewski + "DistBeta = Normal\nP1Beta = -1\n",
         "[Function K] P1Beta: ",
         "P1Beta: the Normal distribution of Beta has the standard deviation P1Beta = -1; it must be a finite number "
         "at or above 0.\n"},
        {{"GammaOfNegativeShape"},
         head + krewski + "DistBeta = Gamma\nP1Beta = -1\nP2Beta = 1\n",
         "[Function K] P1Beta: ",
         "the Gamma distribution of Beta has the shape P1Beta = -1; it must be above 0.\n"},
        {{"LogNormalOfNegativeDeviation"},
         head + krewski + "DistBeta = LogNormal\nP2Beta = -0.5\n",
         "[Function K] P2Beta: ",
         "the LogNormal distribution of Beta has the standard deviation of the logarithm P2Beta = -0.5; it must be a "
         "finite number at or above 0.\n"},
        {{"BetaOfZeroShapes"},
         head + krewski + "DistBeta = Beta\nP1Beta = 0\nP2Beta = 0\n",
         "[Function K] P1Beta: ",
         "the Beta distribution of Beta has the first shape P1Beta = 0; it must be above 0.\n"},
        {{"UniformOfReversedEnds"},
         head + krewski + "DistBeta = Uniform\nP1Beta = 5\nP2Beta = 1\n",
         "[Function K] P1Beta: ",
         "the Uniform distribution of Beta has the minimum P1Beta = 5; it must be at or below the maximum P2Beta = "
         "1.\n"},
        {{"ExponentialOfNegativeMean"},
         head + krewski + "DistBeta = Exponential\nP1Beta = -1\n",
         "[Function K] P1Beta: ",
         "the Exponential distribution of Beta has the mean P1Beta = -1; it must be a finite number at or above 0.\n"},
        {{"BinomialOfProbabilityAboveOne"},
         head + krewski + "DistBeta = Binomial\nP1Beta = 10\nP2Beta = 1.5\n",
         "[Function K] P2Beta: ",
         "success probability P2Beta = 1.5; it must be from 0 to 1.\n"},
        {{"TriangularOfAMeanPuttingTheModeOutside"},
         head + krewski + "Beta = 2\nDistBeta = Triangular\nP1Beta = 0\nP2Beta = 1\n",
         "[Function K] Beta: ",
         "the Triangular distribution of Beta has the mean Beta = 2, which puts its mode (3 x Beta - P1Beta - P2Beta) "
         "at 5, outside the range from the minimum P1Beta = 0 to the maximum P2Beta = 1; the mean must be from "
         "0.33333334 to 0.6666667.\n"},
        {{"TriangularOfTheLibrarysMean"},
         head + krewski + "DistBeta = Triangular\nP1Beta = 1\nP2Beta = 2\n",
         "[Function K] FromLibrary: ",
         "the Triangular distribution of Beta has the mean Beta = 0.005826891, which puts its mode"},
        {{"CustomWithoutLibraryValues"},
         head + krewski + "DistBeta = Custom\n",
         "[Function K] DistBeta: ",
         "the Custom distribution of Beta has no value in CustomValues; it must hold at least one (-345 marks a "
         "missing one).\n"},
        // Left out, a parameter is 0: a shape of 0 is no distribution.
        {{"GammaOfAShapeLeftOut"},
         head + "[Function K]\nEndpointGroup = Mortality\nEndpoint = Mortality, All Cause\nMetric = D24HourMean\n"
                "MetricStatistic = Mean\nFunction = Beta*DELTAQ*Incidence*POP\nIncidenceDataSet = NC Incidence\n"
                "DistBeta = Gamma\nP2Beta = 2\n",
         "[Function K] P1Beta: ",
         "the Gamma distribution of Beta has the shape P1Beta = 0; it must be above 0.\n"},
        // Within the domain, draws beyond single precision at the configuration's 10 points, as
        // Run CFG refuses them: a huge location, a tiny shape or success probability.
        {{"LogNormalOfAHugeLocation"},
         head + krewski + "DistBeta = LogNormal\nP1Beta = 1e30\n",
         "[Function K] P1Beta: ",
         "the LogNormal distribution of Beta has the mean of the logarithm P1Beta = 1e+30, with which its draw at "
         "the percentile 0.05 is inf; every draw must be a finite number in single precision (at most "
         "3.4028235e+38 in size).\n"},
        {{"ParetoOfATinyShape"},
         head + krewski + "DistBeta = Pareto\nP1Beta = 1e-30\nP2Beta = 1\n",
         "[Function K] P1Beta: ",
         "the Pareto distribution of Beta has the shape P1Beta = 1e-30, with which its draw at the percentile 0.05 "
         "is inf; every draw"},
        // Draws near 1 / P1: 5.1e38 at the percentile 0.05 (1e-30 draws from 5.1e28 to 3e30).
        {{"GeometricOfATinySuccessProbability"},
         head + krewski + "DistBeta = Geometric\nP1Beta = 1e-40\n",
         "[Function K] P1Beta: ",
         "the Geometric distribution of Beta has the success probability P1Beta = 1e-40, with which its draw at "
         "the percentile 0.05 is 5.129"},
        // 2147483647 is no Single: the largest number of trials is the Single below 2^31.
        {{"BinomialOfTheInt32MaximumTrials"},
         head + krewski + "DistBeta = Binomial\nP1Beta = 2147483647\nP2Beta = 0.5\n",
         "[Function K] P1Beta: ",
         "the Binomial distribution of Beta has the number of trials P1Beta = 2147483648; it must be from 0 to "
         "2147483520 (truncated toward zero).\n"},
        {{"UnknownDistribution"}, head + krewski + "DistBeta = Gaussian\n", "[Function K] DistBeta: "},
        {{"CustomValueThatDoesNotConvert"}, head + krewski + "CustomValues = 1, y\n", "[Function K] CustomValues: "},
        {{"CustomValueNotANumber"},
         head + krewski + "CustomValues = 1, nan\n",
         "[Function K] CustomValues: ",
         "not a finite number"},
        {{"CustomDistributionOfMissingValues"},
         head + krewski + "DistBeta = Custom\nCustomValues = -345, -345\n",
         "[Function K] CustomValues: ",
         "the Custom distribution of Beta has no value in CustomValues; it must hold at least one (-345 marks a "
         "missing one).\n"},
        {{"UnknownStatistic"},
         head + krewski + "MetricStatistic = Average\n",
         "[Function K] MetricStatistic: ",
         "\"Average\" is not a statistic (None, Mean, Median, Max, Min, Sum)."},
        // Left out, None would sum the function over every day of the year on annual rates.
        {{"StatisticLeftOutOfAFunctionWrittenOut"},
         head + "[Function K]\nEndpointGroup = Mortality\nEndpoint = Mortality, All Cause\nMetric = D24HourMean\n"
                "Function = Beta*DELTAQ*Incidence*POP\n",
         "[Function K] MetricStatistic: the key is missing",
         "None: on every value of the metric, the results summed (every day of a daily metric, every season of a "
         "seasonal metric), for rates per day or per season."},
        // The library's age ranges end at 99: a start age is one of its ages, an end age lies
        // at or above it (past 99 it ends there, which the run configuration tests show).
        {{"NegativeStartAge"},
         head + krewski + "StartAge = -2147483648\n",
         "[Function K] StartAge: ",
         "the start age -2147483648 is not an age of the library: its ages run from 0 to 99, the last age of its "
         "population age ranges."},
        {{"StartAgeOneBeyondTheLastAge"},
         head + krewski + "StartAge = 100\nEndAge = 100\n",
         "[Function K] StartAge: ",
         "from 0 to 99"},
        {{"StartAgeBeyondTheLastAge"}, head + krewski + "StartAge = 150\n", "[Function K] StartAge: ", "from 0 to 99"},
        {{"StartAgeOfTheLibrarysFunctionBeyondTheLastAge"},
         head + "[Function K]\nFromLibrary = NC Health Impact Functions:1\nEndAge = 200\n[Function L]\n"
                "FromLibrary = NC Health Impact Functions:1\nStartAge = 120\nEndAge = 2147483647\n",
         "[Function L] StartAge: ",
         "the start age 120 is not an age of the library"},
        {{"EndAgeBelowTheStartAge"},
         head + krewski + "EndAge = 29\n",
         "[Function K] EndAge: ",
         "the end age 29 lies below the start age 30."},
        {{"NegativeEndAge"},
         head + krewski + "StartAge = 0\nEndAge = -1\n",
         "[Function K] EndAge: ",
         "the end age -1 lies below the start age 0."},
        // Formulas nested deeper than the compiler takes, as Run CFG refuses them.
        {{"SumOfTwentyThousandTerms"},
         head + krewski + ContinuedKey("Function", Sum(20000)),
         "[Function K] Function: ",
         "does not compile: The expression is too long or nested too deeply to compile"},
        {{"SumOfOneTermTooMany"},
         head + krewski + ContinuedKey("Function", Sum(MaxFormNesting + 2)),
         "[Function K] Function: ",
         "does not compile: The expression nests more than 1000 operations"},
        {{"TwelveThousandBrackets"},
         head + krewski + ContinuedKey("BaselineFunction", Bracketed(12000)),
         "[Function K] BaselineFunction: ",
         "does not compile: The expression nests more than 256 brackets"},
        {{"OneBracketTooMany"},
         head + krewski + ContinuedKey("Function", Bracketed(MaxBracketNesting + 1)),
         "[Function K] Function: ",
         "does not compile: The expression nests more than 256 brackets"},
        // Lines are checked as they are read: the first one too long ends the reading.
        {{"LineOfOneCharacterTooMany"},
         head + krewski + "; " + std::string(197, 'x') + "\n" + std::string(1000, 'y'),
         "line 7: ",
         "the line is longer than 198 characters"},
        // The CR of a CR LF is no character of the line: the next line's fault is the first.
        {{"LineOf198CharactersBeforeACRLF"},
         head + krewski + "; " + std::string(196, 'x') + "\r\nSlope = 2\n",
         "[Function K] Slope: "},
        // The INI reader would end the text at a NUL byte and take what stands before it.
        {{"NulByte"}, head + std::string("Threshold = 1\0\n[Function K]\n", 28), "line 5: ", "holds a NUL byte"},
    };
    // All cases share the test's own folder, with .cfg as the ending of the file each one asks the
    // maker to write.
    ExpectFaultyDescriptionsRefused(cases, ".cfg", Out);
}

// A function of the library whose stored Beta distribution cannot be drawn
// from is refused where a section takes it, at FromLibrary, and so is one whose
// point value no Single holds (1e39, inf as a Single) where the draws do not
// read it, as the point estimate does; a section that gives the key a value
// within the domain makes the function.
TEST_F(ConfigurationMakerTest, LibraryFunctionOfAnImpossibleDistributionIsRefusedAtFromLibrary) {
    // The lambda applies the assignments to the library rows whose Author is 'Zanobetti et al.'.
    // Each call below expects 1 back, meaning one row changed.
    auto setZanobetti = [this](const std::string& assignments) {
        return TDbObject(setup->Connection())
            .ExecSQL("UPDATE CRFunctions SET " + assignments + " WHERE Author = 'Zanobetti et al.'");
    };
    // Section Z gives FromLibrary alone, so the library function's stored Beta settings are all it
    // has. The run with the case's own key adds one line after it.
    const std::string head =
        "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\nLatinHypercubePoints = 10\n"
        "[Function Z]\nFromLibrary = NC Health Impact Functions:3\n";
    // Each case changes the library, expects the refusal at FromLibrary, and then makes a
    // description that adds Own after head.
    const struct {
        const char* Stored;  // what the library's function holds
        TFaultyDescription Refused;
        const char* Own;  // the key a section gives to make the function
    } cases[] = {
        {"P1Beta = -1",
         {{"LibraryFunctionOfNegativeDeviation"},
          head,
          "[Function Z] FromLibrary: ",
          "FromLibrary: the Normal distribution of Beta has the standard deviation P1Beta = -1; it must be a finite "
          "number at or above 0.\n"},
         "P1Beta = 0.00045\n"},
        {"Beta = 1e39, DistBeta = 'Poisson', P1Beta = 2",
         {{"LibraryFunctionOfAPointValueBeyondSinglePrecision"},
          head,
          "[Function Z] FromLibrary: ",
          "FromLibrary: the Poisson distribution of Beta has the point value Beta = inf; it must be a finite "
          "number.\n"},
         "Beta = 0.00207\n"}};
    for (const auto& c : cases) {
        ASSERT_EQ(setZanobetti(c.Stored), 1);
        // {&c.Refused, 1} builds a one-element list from a pointer and a count, so the shared
        // check runs on this case alone.
        ExpectFaultyDescriptionsRefused({&c.Refused, 1}, ".cfg", Out);
        // Out.Write stores the text, and its path is passed on as the description. In the first
        // case the library holds P1Beta = -1, and the section's P1Beta = 0.00045 takes its place,
        // a deviation within the domain; both Own values equal what the restore below puts back.
        const ProgramOutcome made = Make(Out.Write("own.ini", head + c.Own), Out.File("own.cfg"));
        // The other tests of the suite share the library.
        ASSERT_EQ(setZanobetti("Beta = 0.00207, DistBeta = 'Normal', P1Beta = 0.00045"), 1);
        // The outcome is checked only after the library is put back. An ASSERT here would end the
        // test before the restore, leaving the shared library changed for later tests.
        EXPECT_EQ(made.Status, 0) << c.Stored << made.Output << made.Errors;
    }
}

// A function written out draws a Custom Beta from the CustomValues its section
// gives, as a valuation written out does A; a function of the library takes
// them in place of its own.
TEST_F(ConfigurationMakerTest, FunctionSectionsTakeCustomValues) {
    // Function Own writes out every key itself, with a Custom Beta. Its CustomValues run on to an
    // indented second line, which continues the value, and end with -345. Function Library takes
    // function 1 and replaces its distribution with a Custom one holding the single value 0.5.
    const std::string description =
        "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\nLatinHypercubePoints = 4\n"
        "[Function Own]\nEndpointGroup = Mortality\nEndpoint = Mortality, All Cause\nMetric = D24HourMean\n"
        "MetricStatistic = Mean\nFunction = Beta*DELTAQ*Incidence*POP\nIncidenceDataSet = NC Incidence\n"
        "Beta = 0.006\nDistBeta = Custom\nCustomValues = 0.004, 0.006,\n  0.008, -345\n"
        "[Function Library]\nFromLibrary = NC Health Impact Functions:1\nDistBeta = Custom\nCustomValues = 0.5\n";
    // The description is written to custom.ini in Out and made into custom.cfg there.
    const ProgramOutcome made = Make(Out.Write("custom.ini", description), Out.File("custom.cfg"));
    ASSERT_EQ(made.Status, 0) << made.Output << made.Errors;
    TConfiguration read(Context());
    read.LoadFromFile(Out.File("custom.cfg"));
    ASSERT_EQ(read.CRFunctions().Count(), 2);
    TCRFunction& own = read.CRFunctions().GetItem(0);
    // The section's DistBeta = Custom is kept as dsCustom.
    EXPECT_EQ(own.GetBetaDistribution(), dsCustom);
    // All four given values come back in order as Singles, the -345 one as MissingValue. The
    // literals are float, so the comparison is made in single precision.
    EXPECT_EQ(own.GetCustomValues(), (TSingleArray{0.004f, 0.006f, 0.008f, MissingValue}));
    TCRFunction& library = read.CRFunctions().GetItem(1);
    // The section's one value is all the library function holds after reading.
    EXPECT_EQ(library.GetCustomValues(), TSingleArray{0.5f});
    // The draws the run takes: the medians of four equal-rank bins of the three values.
    TCRFunctions engine(4, 2020);
    // The engine is built for 4 points, matching LatinHypercubePoints = 4, and it gets the
    // pollutant before PrepareFunction computes the function's draws.
    engine.SetPollutant(read.Pollutant());
    engine.PrepareFunction(own);
    // The MissingValue entry takes no part, so only 0.004, 0.006 and 0.008 appear. With four draws
    // from three values, the middle one, 0.006, is taken twice.
    EXPECT_EQ(engine.BetaDraws(), (TVec{0.004f, 0.006f, 0.006f, 0.008f}));
}

// A function of the library whose stored DistBeta names no distribution is
// refused where a section takes it, naming the text and the distributions
// there are, where it was read as None and Beta's uncertainty dropped; a
// section that gives its own DistBeta takes the function. An empty DistBeta
// (or none) is None.
TEST_F(ConfigurationMakerTest, LibraryFunctionOfAnUnknownDistributionTextIsRefusedAtFromLibrary) {
    // Value as SQL writes it.
    auto setDistBeta = [this](const std::string& value) {
        // The value goes into the SQL unquoted, so text must bring its own quotes, as in
        // "'Bogus'", while "NULL" stores no value at all.
        return TDbObject(setup->Connection())
            .ExecSQL("UPDATE CRFunctions SET DistBeta = " + value + " WHERE Author = 'Zanobetti et al.'");
    };
    // 'Bogus' stays stored through the refusal and the run with the section's own DistBeta, until
    // the loop below stores the empty values.
    ASSERT_EQ(setDistBeta("'Bogus'"), 1);
    const std::string head =
        "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\nLatinHypercubePoints = 10\n"
        "[Function Z]\nFromLibrary = NC Health Impact Functions:3\n";
    // The expected message lists every name DistBeta may hold, in the order the maker gives them.
    const TFaultyDescription cases[] = {
        {{"LibraryFunctionOfAnUnknownText"},
         head,
         "[Function Z] FromLibrary: ",
         "FromLibrary: the library's function has DistBeta = \"Bogus\", which names no distribution; it must be one "
         "of None, Normal, Triangular, Poisson, Binomial, LogNormal, Uniform, Exponential, Geometric, Weibull, Gamma, "
         "Logistic, Beta, Pareto, Cauchy, Custom.\n"}};
    ExpectFaultyDescriptionsRefused(cases, ".cfg", Out);
    // DistBeta = None in the section replaces the stored 'Bogus', so the function is made.
    const ProgramOutcome made = Make(Out.Write("own.ini", head + "DistBeta = None\n"), Out.File("own.cfg"));
    EXPECT_EQ(made.Status, 0) << made.Output << made.Errors;
    // An empty text and SQL NULL are each stored in turn. With the section giving no DistBeta,
    // both must be taken as None.
    for (const char* empty : {"''", "NULL"}) {
        // EXPECT rather than ASSERT keeps the test going to the restore of 'Normal' at its end,
        // which the other tests of the suite rely on.
        EXPECT_EQ(setDistBeta(empty), 1);
        const ProgramOutcome taken = Make(Out.Write("empty.ini", head), Out.File("empty.cfg"));
        EXPECT_EQ(taken.Status, 0) << empty << taken.Output << taken.Errors;
        // After a failed make there is no file for this value, and loading would read nothing or
        // the previous pass's empty.cfg, so the pass is skipped.
        if (taken.Status != 0) continue;
        TConfiguration read(Context());
        read.LoadFromFile(Out.File("empty.cfg"));
        // An empty or absent stored DistBeta must read back as dsNone, the value named in the
        // message.
        EXPECT_EQ(read.CRFunctions().GetItem(0).GetBetaDistribution(), dsNone) << empty;
    }
    // The other tests of the suite share the library.
    ASSERT_EQ(setDistBeta("'Normal'"), 1);
}

}  // namespace
}  // namespace kestro::test
