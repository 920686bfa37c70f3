/*
 * These tests check the command option classes and the reader that holds them. They cover how each
 * class converts text (integers, point-separated doubles, enumerated words and comma lists), which
 * message each throws for text it refuses, and how the reader finds, orders and deduplicates
 * names. The table tests build a reader from each parameter table and probe every option with a
 * good value and with "x!", so an option given the wrong class fails by its message. SetAndCatch
 * is the shared probe for all of this.
 */
#include "cmd/ParameterBase.h"
#include "cmd/ParameterReader.h"
#include "cmd/ParameterTables.h"
#include "objects/base/KestroCmdException.h"

#include <cctype>
#include <set>

#include <gtest/gtest.h>

using namespace kestro;

namespace {

// Sets text on a new option of the class and returns the error message, or
// empty when the value converted.
template <class T>
std::string SetAndCatch(T& option, const std::string& text) {
    // Any output of the conversion is captured here and discarded at the end, so only the thrown
    // text is compared.
    testing::internal::CaptureStdout();
    std::string error;
    try {
        // The template lets one helper serve the concrete classes as well as the base option that
        // reader.Find returns.
        option.SetValue(text);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // This runs whether or not SetValue threw, so the capture started above is always ended.
    testing::internal::GetCapturedStdout();
    return error;
}

// The lines that follow a word of an enumerated option that is none of its choices.
const std::string InterpolationChoices =
    "\nERROR: The InterpolationMethods: ClosestMonitor, VNA, VNA_Alt (any letter case).";
const std::string ScalingChoices =
    "\nERROR: The ScalingMethods: Temporal, Spatial, Both, \"Model Adjustment\" (any letter case).";
const std::string RollbackChoices =
    "\nERROR: The RollbackMethods: Percentage, Incremental, Quadratic, PeakShaving (any letter case).";
const std::string MonitorDataTypeChoices =
    "\nERROR: The MonitorDataTypes: Library, DatabaseColumns, DatabaseRows, TextFile (any letter case).";
const std::string WeightingChoices =
    "\nERROR: The WeightingMethods: InverseDistance, InverseDistanceSquared (any letter case).";
// Each line starts with a newline because it follows the first error line within the same
// exception text.
const std::string StatisticChoices = "\nERROR: The Statistics: None, Mean, Median, Max, Min, Sum (any letter case).";

}  // namespace

// Only an optional sign followed by decimal digits, filling the whole text, is accepted.
// "2147483648" is one past INT32_MAX and is refused, and "0x10", "1e3", "2007.5" and "12a" are
// refused as well.
TEST(ParameterConversion, IntegerTable) {
    struct Case {
        std::string text;
        int32_t value;
        bool ok;
    };
    const Case cases[] = {
        {"42", 42, true},
        {"-7", -7, true},
        {"+5", 5, true},
        {"0", 0, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", INT32_MIN, true},
        {"2147483648", 0, false},
        {"2007.5", 0, false},
        {"abc", 0, false},
        {"", 0, false},
        {"12a", 0, false},
        {"0x10", 0, false},
        {"1e3", 0, false},
        {"+-1", 0, false},
    };
    for (const auto& c : cases) {
        TParameterInteger p("-MonitorYear");
        std::string error = SetAndCatch(p, c.text);
        // Even refused text marks the option as set and keeps its raw text in Value. IntegerValue
        // is checked only on success.
        EXPECT_TRUE(p.IsSet) << c.text;
        EXPECT_EQ(p.Value, c.text);
        if (c.ok) {
            EXPECT_EQ(error, "") << c.text;
            EXPECT_EQ(p.IntegerValue, c.value) << c.text;
        } else {
            // The message quotes the text and ends with the option's name and a period.
            EXPECT_EQ(error, "'" + c.text + "' is not a valid integer value for -MonitorYear.") << c.text;
        }
    }
}

// Only a finite decimal value with a point is accepted. "1,5" is refused, and so are "nan", "inf"
// and "1e999", which overflows to infinity. Hex floats and text with trailing units such as
// "2.5km" are refused too.
TEST(ParameterConversion, DoubleTableUsesPointWhateverTheLocale) {
    struct Case {
        std::string text;
        double value;
        bool ok;
    };
    const Case cases[] = {
        {"0.1", 0.1, true},   {"-2.5e3", -2500.0, true}, {".5", 0.5, true},   {"5.", 5.0, true},   {"+3", 3.0, true},
        {"1E-2", 0.01, true}, {"1,5", 0, false},         {"nan", 0, false},   {"inf", 0, false},   {"1e999", 0, false},
        {"", 0, false},       {"abc", 0, false},         {"0x1p3", 0, false}, {"2.5km", 0, false},
    };
    for (const auto& c : cases) {
        TParameterDouble p("-Threshold");
        std::string error = SetAndCatch(p, c.text);
        EXPECT_TRUE(p.IsSet) << c.text;
        if (c.ok) {
            EXPECT_EQ(error, "") << c.text;
            EXPECT_EQ(p.DoubleValue, c.value) << c.text;
        } else {
            EXPECT_EQ(error, "'" + c.text + "' is not a valid floating point value for -Threshold.") << c.text;
        }
    }
}

TEST(ParameterConversion, EnumerationWordsAndMessages) {
    struct Case {
        int kind;  // 0 interpolation, 1 scaling, 2 rollback
        std::string text;
        int code;  // -1: rejected
    };
    // Matching ignores letter case but not spaces. "model adjustment" gives 3, while "VNA Alt",
    // "Peak Shaving" and "ModelAdjustment" are refused.
    const Case cases[] = {
        {0, "ClosestMonitor", 0},
        {0, "vna", 1},
        {0, "VNA_ALT", 2},
        {0, "FixedRadius", -1},
        {0, "VNA Alt", -1},
        {0, "", -1},
        {1, "Temporal", 0},
        {1, "SPATIAL", 1},
        {1, "both", 2},
        {1, "Model Adjustment", 3},
        {1, "model adjustment", 3},
        {1, "Model", -1},
        {1, "ModelAdjustment", -1},
        {2, "Percentage", 0},
        {2, "incremental", 1},
        {2, "Quadratic", 2},
        {2, "PEAKSHAVING", 3},
        {2, "Peak Shaving", -1},
        {2, "Linear", -1},
    };
    // These lists are indexed by kind. The expected text is "ERROR:", two spaces, the word, then
    // the kind's sentence and its choices line. For the empty word, "ERROR:" is followed directly
    // by two spaces and the sentence.
    const std::string messages[] = {" is not a supported interpolation type." + InterpolationChoices,
                                    " is not a supported ScalingMethod." + ScalingChoices,
                                    " is not a supported RollbackMethod." + RollbackChoices};
    for (const auto& c : cases) {
        std::string error;
        // Code is compared only for accepted words; refused words are judged by their message
        // alone.
        int code = -1;
        if (c.kind == 0) {
            TParameterInterpolationMethod p("-InterpolationMethod");
            error = SetAndCatch(p, c.text);
            code = p.Code;
        } else if (c.kind == 1) {
            TParameterScalingMethod p("-ScalingMethod");
            error = SetAndCatch(p, c.text);
            code = p.Code;
        } else {
            TParameterRollbackMethod p("-InterdayRollbackMethod");
            error = SetAndCatch(p, c.text);
            code = p.Code;
        }
        if (c.code >= 0) {
            EXPECT_EQ(error, "") << c.text;
            EXPECT_EQ(code, c.code) << c.text;
        } else {
            EXPECT_EQ(error, "ERROR:  " + c.text + messages[c.kind]) << c.text;
        }
    }
}

TEST(ParameterConversion, EnumerationErrorIsACommandErrorThatTheEntryWrites) {
    TParameterScalingMethod p("-ScalingMethod");
    testing::internal::CaptureStdout();
    try {
        p.SetValue("Model");
        // This is reached only if SetValue returns normally, which marks the test as failed.
        ADD_FAILURE() << "no error";
    } catch (const TKestroCmdException& e) {
        // The type caught is TKestroCmdException in particular, not just any std::exception.
        EXPECT_EQ(e.what(), "ERROR:  Model is not a supported ScalingMethod." + ScalingChoices);
    }
    // Raising it writes nothing: the entry writes the line when the error ends the run.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // IsSet becomes true even though the word was refused.
    EXPECT_TRUE(p.IsSet);
}

TEST(ParameterConversion, DefaultsBeforeAnyValue) {
    EXPECT_EQ(TParameterInteger("-a").IntegerValue, 0);
    EXPECT_EQ(TParameterDouble("-a").DoubleValue, 0.0);
    // By the codes in the table above, these defaults are VNA (1), Both (2) and Percentage (0).
    EXPECT_EQ(TParameterInterpolationMethod("-a").Code, 1);
    EXPECT_EQ(TParameterScalingMethod("-a").Code, 2);
    EXPECT_EQ(TParameterRollbackMethod("-a").Code, 0);
    EXPECT_TRUE(TParameterStringList("-a").List.empty());
    TParameterString s("-a");
    EXPECT_FALSE(s.IsSet);
    EXPECT_EQ(s.Value, "");
}

TEST(ParameterConversion, DefaultGivenAtCreationIsConvertedAndSet) {
    // A default given to the constructor converts as SetValue does: "25" becomes 25, "NC,VA"
    // becomes two entries, and "Spatial" becomes code 1.
    TParameterInteger i("-Percentage", "25");
    EXPECT_TRUE(i.IsSet);
    EXPECT_EQ(i.IntegerValue, 25);
    TParameterStringList l("-States", "NC,VA");
    EXPECT_EQ(l.List, (std::vector<std::string>{"NC", "VA"}));
    TParameterScalingMethod m("-ScalingMethod", "Spatial");
    EXPECT_EQ(m.Code, 1);
}

TEST(ParameterConversion, StringListSplitting) {
    struct Case {
        std::string text;
        std::vector<std::string> list;
    };
    // A trailing comma adds nothing, while an empty field becomes a single space. A leading space
    // is kept. Quotes group a field that contains a comma, and a doubled quote inside them stands
    // for one quote.
    const Case cases[] = {
        {"Column,Row", {"Column", "Row"}},
        {"Column,", {"Column"}},
        {"a, b", {"a", " b"}},
        {",x", {" ", "x"}},
        {"a,,b", {"a", " ", "b"}},
        {"\"x,y\",z", {"x,y", "z"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        TParameterStringList p("-GridFields");
        // The old two-entry value is set first, so each case shows that the new text replaces the
        // list rather than adding to it. The empty text gives an empty list.
        p.SetValue("old,entries");
        p.SetValue(c.text);
        EXPECT_EQ(p.List, c.list) << c.text;
    }
    TParameterStringList p("-GridFields");
    // A closing quote followed by more text before the comma is refused with the message "No ,".
    EXPECT_EQ(SetAndCatch(p, "\"a\"b,c"), "No ,");
}

TEST(ParameterReader, NamesAreFoundInAnyCaseAndTheFirstEntryStays) {
    TParameterReader reader;
    reader.AddParameters(CreateAQGParameters);
    // The name is already in the reader, in another letter case, so it is ignored. The count stays
    // 3, and the option keeps the class from the table.
    reader.AddParameter("-filename", option_class::Integer);  // already there: ignored
    ASSERT_EQ(reader.Items().size(), 3u);
    EXPECT_TRUE(reader.SetValue("-FILENAME", "a.aqg"));
    // A later value replaces the earlier one, whatever letter case the name is given in.
    EXPECT_TRUE(reader.SetValue("-filename", "b.aqg"));
    EXPECT_EQ(reader.Value("-Filename"), "b.aqg");
    // Find returns the option under its spelling in the table, not the spelling asked for.
    EXPECT_EQ(reader.Find("-Filename")->Name, "-Filename");
    // A prefix of a name is not a match. SetValue reports the failure by returning false instead
    // of throwing.
    EXPECT_FALSE(reader.SetValue("-Filenam", "x"));
    EXPECT_EQ(reader.Find("-Filenam"), nullptr);
    EXPECT_FALSE(reader.IsSet("-GridType"));
    // Kept in name order without regard to case.
    EXPECT_EQ(reader.Items()[0]->Name, "-Filename");
    EXPECT_EQ(reader.Items()[1]->Name, "-GridType");
    EXPECT_EQ(reader.Items()[2]->Name, "-Pollutant");
}

TEST(ParameterReader, SharedNamesOfTwoTablesKeepTheFirstClass) {
    TParameterReader reader;
    reader.AddParameters(RollbackToStandardParameters);
    reader.AddParameters(SecondRollbackParameters);
    // The reader keeps the class from the table that was added first, and dynamic_cast checks the
    // concrete class.
    EXPECT_NE(dynamic_cast<TParameterInteger*>(reader.Find("-Ordinality")), nullptr);
    EXPECT_NE(dynamic_cast<TParameterString*>(reader.Find("-SecondRollbackFilename")), nullptr);
}

// Every option of every table that converts its value: a text that its class
// refuses gives that class's message, so each option has the right class.
TEST(ParameterTables, EveryConvertingOptionHasItsClass) {
    struct Case {
        std::span<const TParameterRecord> table;
        const char* name;
        const char* goodValue;
        // The placeholders "int" and "double" are expanded below into the standard message for
        // that class, ending with the option's name.
        std::string message;  // for the value "x!"
    };
    const std::string badInt = "'x!' is not a valid integer value for ";
    const std::string badDouble = "'x!' is not a valid floating point value for ";
    const Case cases[] = {
        {MonitorParameters, "-InterpolationMethod", "VNA",
         "ERROR:  x! is not a supported interpolation type." + InterpolationChoices},
        {MonitorParameters, "-MonitorYear", "2007", "int"},
        {MonitorParameters, "-MonitorDataType", "textfile",
         "ERROR: Wrong Monitor Data Type: -MonitorDataType\nERROR: x! is not a supported MonitorDataType." +
             MonitorDataTypeChoices},
        {MonitorParameters, "-WeightingMethod", "inversedistancesquared",
         "ERROR: Wrong WeightingMethod: x!." + WeightingChoices},
        {MonitorParameters, "-MaxDistance", "25.5", "double"},
        {MonitorParameters, "-MaxRelativeDistance", "2", "double"},
        {MonitorModelRelativeParameters, "-ScalingMethod", "Both",
         "ERROR:  x! is not a supported ScalingMethod." + ScalingChoices},
        {RollbackOptionsParameters, "-Percentage", "25", "int"},
        {RollbackOptionsParameters, "-Increment", "1.5", "double"},
        {RollbackOptionsParameters, "-Background", "0.5", "double"},
        {RollbackToStandardParameters, "-Standard", "15", "double"},
        {RollbackToStandardParameters, "-Ordinality", "4", "int"},
        {RollbackToStandardParameters, "-InterdayRollbackMethod", "Quadratic",
         "ERROR:  x! is not a supported RollbackMethod." + RollbackChoices},
        {RollbackToStandardParameters, "-InterdayBackground", "2", "double"},
        {RollbackToStandardParameters, "-IntradayRollbackMethod", "Percentage",
         "ERROR:  x! is not a supported RollbackMethod." + RollbackChoices},
        {RollbackToStandardParameters, "-IntradayBackground", "2", "double"},
        {RollbackToStandardParameters, "-Statistic", "MAX", "ERROR: Wrong Statistic: x!." + StatisticChoices},
        {SecondRollbackParameters, "-Statistic", "Mean", "ERROR: Wrong Statistic: x!." + StatisticChoices},
        {SecondRollbackParameters, "-Standard", "12", "double"},
        {SecondRollbackParameters, "-InterdayRollbackMethod", "Incremental",
         "ERROR:  x! is not a supported RollbackMethod." + RollbackChoices},
        {SecondRollbackParameters, "-Ordinality", "1", "int"},
        {RunCFGParameters, "-PopulationYear", "2020", "int"},
        {RunCFGParameters, "-LatinHypercubePoints", "10", "int"},
        {RunCFGParameters, "-Threshold", "0.1", "double"},
        {RunAPVParameters, "-RandomSeed", "1", "int"},
        {RunAPVParameters, "-CurrencyYear", "2000", "int"},
        {RunAPVParameters, "-IGAFYear", "2020", "int"},
        {ReportFieldParameters, "-DecimalDigits", "2", "int"},
    };
    for (const auto& c : cases) {
        TParameterReader reader;
        reader.AddParameters(c.table);
        // The ASSERT stops at a name that is missing from its table, before the option is
        // dereferenced.
        ASSERT_NE(reader.Find(c.name), nullptr) << c.name;
        // The good value must convert first. The same option then receives "x!", so the test shows
        // that a set option still refuses bad text.
        EXPECT_EQ(SetAndCatch(*reader.Find(c.name), c.goodValue), "") << c.name;
        std::string expected = c.message;
        if (expected == "int") expected = badInt + c.name + ".";
        if (expected == "double") expected = badDouble + c.name + ".";
        EXPECT_EQ(SetAndCatch(*reader.Find(c.name), "x!"), expected) << c.name;
    }
}

TEST(ParameterTables, ListOptionsSplitAndTheRestAreText) {
    const char* lists[] = {"-States", "-GridFields", "-CustomFields", "-ResultFields", "-GisFieldNames"};
    TParameterReader reader;
    for (auto table : {std::span<const TParameterRecord>(RollbackOptionsParameters),
                       std::span<const TParameterRecord>(ReportFieldParameters),
                       std::span<const TParameterRecord>(ShapefileParameters)})
        reader.AddParameters(table);
    for (const char* name : lists) {
        // Get returns the option as the list class. A value of "a,b" must split into exactly 2
        // entries for each of the five names.
        auto& p = reader.Get<TParameterStringList>(name);
        p.SetValue("a,b");
        EXPECT_EQ(p.List.size(), 2u) << name;
    }
    // Every option of these four tables must accept any text, even "x!", and keep it unchanged in
    // Value.
    const std::span<const TParameterRecord> textTables[] = {CreateAQGParameters, MonitorRollbackParameters,
                                                            ReportFileParameters, ResultTypeParameters};
    for (auto table : textTables)
        for (const auto& rec : table) {
            // ParamClass builds a fresh option of the record's class from its name, with no reader
            // involved.
            auto p = rec.ParamClass(rec.Name);
            EXPECT_EQ(SetAndCatch(*p, "x!"), "") << rec.Name;
            EXPECT_EQ(p->Value, "x!");
        }
}

// Every option whose value is a word of a closed set, in every table: each
// word gives its code in any letter case, and any other text is refused with
// the line of the set's choices last. The options of such sets are those of
// the list, so an option whose words are a closed set is not left a text.
TEST(ParameterTables, EveryOptionOfAClosedSetListsItsChoices) {
    const std::span<const TParameterRecord> tables[] = {
        ActiveSetupParameters,
        CreateAQGParameters,
        ModelDirectParameters,
        MonitorParameters,
        MonitorModelRelativeParameters,
        MonitorRollbackParameters,
        RollbackOptionsParameters,
        RollbackToStandardParameters,
        SecondRollbackParameters,
        RunCFGParameters,
        RunAPVParameters,
        ReportFileParameters,
        ReportFieldParameters,
        ResultTypeParameters,
        ShapefileParameters,
    };
    std::set<std::string> closed;
    for (auto table : tables)
        for (const auto& rec : table) {
            auto option = rec.ParamClass(rec.Name);
            // Only options whose class derives from TParameterChoice take part. Every other option
            // is skipped.
            auto* choice = dynamic_cast<TParameterChoice*>(option.get());
            if (!choice) continue;
            closed.insert(rec.Name);
            for (const TChoiceWord& w : choice->Choices().Words) {
                std::string lower = w.Word;
                // Each word is sent in lower case, so "ClosestMonitor" is tried as
                // "closestmonitor", to show that matching ignores case.
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                EXPECT_EQ(SetAndCatch(*choice, lower), "") << rec.Name << " " << w.Word;
                EXPECT_EQ(choice->Code, w.Code) << rec.Name << " " << w.Word;
            }
            const std::string error = SetAndCatch(*choice, "x!");
            // Whatever the first error line says, the message must end with the line that
            // ChoicesLine builds from the same choice set.
            EXPECT_TRUE(error.ends_with("\nERROR: " + ChoicesLine(choice->Choices()))) << error;
            EXPECT_NE(error.find("x!"), std::string::npos) << error;
        }
    // The set removes duplicate names such as -Statistic, which appears in two tables. A choice
    // option added to any table fails this test until its name is listed here.
    EXPECT_EQ(closed,
              (std::set<std::string>{"-InterpolationMethod", "-ScalingMethod", "-InterdayRollbackMethod",
                                     "-IntradayRollbackMethod", "-MonitorDataType", "-WeightingMethod", "-Statistic"}));
}
