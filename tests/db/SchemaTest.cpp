/*
 * Checks the database schema in two ways. The first test builds a fresh database from
 * db/schema.sql in a temporary folder and reads the Firebird catalogue: the forced-writes flag,
 * every user table, generator and procedure the program names, and the column order of four
 * tables. The second test inserts a minimal chain of lookup rows into a test database. It then
 * adds a health impact function through usp_AddCRFunction, reads it back through joins, updates
 * it, and expects an unknown metric to be refused. Names and Upper are shared helpers that turn
 * catalogue queries into sets of uppercase names.
 */
#include "platform/FirebirdDb.h"
#include "platform/FirebirdSchema.h"

#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace kestro {
namespace {

// Collects column N of every row into a set, so each query passed here must alias its name column
// as N; duplicates collapse and an empty result gives an empty set.
std::set<std::string> Names(TFbConnection& c, const std::string& sql) {
    std::set<std::string> names;
    for (auto q = c.Query(sql); !q.Eof(); q.Next()) names.insert(q.FieldByName("N").AsString());
    return names;
}

// Firebird stores unquoted identifiers in uppercase, so the mixed-case names in the lists are
// converted before lookup, e.g. "Seq_Setups" becomes "SEQ_SETUPS"; the cast to unsigned char keeps
// std::toupper defined for bytes above 127.
std::string Upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// The schema runs with isql-fb on an empty database of its own, without error,
// and creates everything the program names.
TEST(Schema, RunsOnAnEmptyDatabaseAndHoldsEveryObject) {
    test::TempFolder temp{"kestro-schema-test"};
    // The trailing slash lets the database file and the third argument of CreateDatabaseFromSchema
    // share one folder.
    std::string folder = temp.Path() + "/";
    std::string db = folder + "empty.fdb";
    // The schema path comes from the source tree, so the test exercises the file the program ships
    // rather than a copy.
    EXPECT_NO_THROW(CreateDatabaseFromSchema(db, kestro::test::SourceFolder() + "/db/schema.sql", folder));

    TFbConnection c;
    TFbConnectParams p;
    p.Database = db;
    c.Open(p);
    // The schema runs without forced writes; the database has them on when done.
    EXPECT_EQ(c.Query("SELECT MON$FORCED_WRITES AS N FROM MON$DATABASE").FieldByName("N").AsInt64(), 1);
    // RDB$SYSTEM_FLAG = 0 keeps only user tables; TRIM is needed because catalogue name columns
    // are blank-padded CHAR, and padded names would never match the set keys.
    auto tables = Names(c, "SELECT TRIM(RDB$RELATION_NAME) AS N FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0");
    // Each listed table must exist, and streaming the name reports which one is missing; tables
    // beyond the list are not checked.
    for (const char* t : {"Setups",
                          "GridDefinitions",
                          "RegularGridDefinitionDetails",
                          "ShapefileGridDefinitionDetails",
                          "GridDefinitionPercentages",
                          "GridDefinitionPercentageEntries",
                          "Pollutants",
                          "PollutantSeasons",
                          "Metrics",
                          "FixedWindowMetrics",
                          "MovingWindowMetrics",
                          "CustomMetrics",
                          "SeasonalMetrics",
                          "SeasonalMetricSeasons",
                          "CRFunctionDataSets",
                          "CRFunctions",
                          "CRFunctionCustomEntries",
                          "FunctionalForms",
                          "BaselineFunctionalForms",
                          "EndpointGroups",
                          "Endpoints",
                          "SetupVariableDataSets",
                          "SetupVariables",
                          "SetupGlobalVariables",
                          "SetupGeographicVariables",
                          "PopulationConfigurations",
                          "PopConfigRaceMap",
                          "PopConfigGenderMap",
                          "PopConfigEthnicityMap",
                          "AgeRanges",
                          "Races",
                          "Genders",
                          "Ethnicity",
                          "PopulationDataSets",
                          "PopulationEntries",
                          "PopulationGrowthWeights",
                          "IncidenceDataSets",
                          "IncidenceRates",
                          "IncidenceEntries",
                          "ValuationFunctionDataSets",
                          "ValuationFunctions",
                          "ValuationFunctionalForms",
                          "ValuationFunctionCustomEntries",
                          "MonitorDataSets",
                          "Monitors",
                          "MonitorEntries",
                          "InflationDataSets",
                          "InflationEntries",
                          "IncomeGrowthAdjDataSets",
                          "IncomeGrowthAdjFactors",
                          "QALYDataSets",
                          "QALYEntries",
                          "extPopulationEntries",
                          "extPopulationGrowthWeights",
                          "extIncidenceEntries",
                          "extSetupGeographicVariables",
                          "extInflationEntries",
                          "extIncomeGrowthAdjFactors",
                          "extQALYEntries",
                          "extGridDefPercentageEntries"})
        EXPECT_TRUE(tables.count(Upper(t))) << t;

    // Generators follow the pattern Seq_ plus the table name, and only the tables listed here are
    // expected to have one, e.g. "Setups" needs SEQ_SETUPS.
    auto generators = Names(c, "SELECT TRIM(RDB$GENERATOR_NAME) AS N FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0");
    for (const char* t : {"Setups",
                          "GridDefinitions",
                          "GridDefinitionPercentages",
                          "Pollutants",
                          "PollutantSeasons",
                          "Metrics",
                          "SeasonalMetrics",
                          "SeasonalMetricSeasons",
                          "CRFunctionDataSets",
                          "EndpointGroups",
                          "Endpoints",
                          "SetupVariableDataSets",
                          "PopulationConfigurations",
                          "AgeRanges",
                          "Races",
                          "Genders",
                          "Ethnicity",
                          "IncidenceDataSets",
                          "ValuationFunctionDataSets",
                          "MonitorDataSets",
                          "InflationDataSets",
                          "IncomeGrowthAdjDataSets",
                          "QALYDataSets"})
        EXPECT_TRUE(generators.count(Upper(std::string("Seq_") + t))) << t;

    // No system-flag filter is needed, because each expected name is only looked up in the set.
    auto procedures = Names(c, "SELECT TRIM(RDB$PROCEDURE_NAME) AS N FROM RDB$PROCEDURES");
    for (const char* t :
         {"usp_DeleteGridDefBySetupID", "usp_DeleteGridDefinition", "usp_AddCRFunction", "usp_UpdateCRFunction",
          "usp_AddSetupVariable", "usp_UpdateSetupVariable", "usp_AddPopulationDataSet", "usp_UpdatePopulationDataSet",
          "usp_GetPopulationDataSetByName", "usp_AddIncidenceRate", "usp_UpdateIncidenceRate",
          "usp_AddValuationFunction", "usp_UpdateValuationFunction", "usp_AddMonitor", "usp_UpdateMonitor",
          "usp_AddMonitorEntry", "usp_UpdateMonitorEntry"})
        EXPECT_TRUE(procedures.count(Upper(t))) << t;

    // The four tables written without a column list keep their order.
    auto order = [&](const std::string& table) {
        // Builds a space-separated list of the table's columns in RDB$FIELD_POSITION order, with
        // the name bound as parameter T in uppercase; each name is followed by a space, so the
        // expected strings end in one.
        std::string cols;
        for (auto q = c.Query("SELECT TRIM(RDB$FIELD_NAME) AS N FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T "
                              "ORDER BY RDB$FIELD_POSITION",
                              {{"T", Upper(table)}});
             !q.Eof(); q.Next())
            cols += q.FieldByName("N").AsString() + " ";
        return cols;
    };
    // Insert statements without a column list fill columns by position, so a reordered column
    // would silently store values in the wrong fields; these exact strings guard that.
    EXPECT_EQ(order("FixedWindowMetrics"), "METRICID STARTHOUR ENDHOUR STATISTIC ");
    EXPECT_EQ(order("MovingWindowMetrics"), "METRICID WINDOWSIZE WINDOWSTATISTIC DAILYSTATISTIC ");
    EXPECT_EQ(order("CustomMetrics"), "METRICID METRICFUNCTION ");
    EXPECT_EQ(order("SetupGlobalVariables"), "SETUPVARIABLEID VVALUE ");
    c.Close();
}

// The health impact function procedures resolve the names they are given and
// refuse unknown ones; the stored function reads back through the joins.
TEST(Schema, FunctionProceduresResolveNames) {
    test::TestDatabase db;
    TFbConnection c;
    TFbConnectParams p;
    p.Database = db.Path();
    c.Open(p);
    // Each row supplies one name the procedure must resolve: setup 1, function data set 1,
    // endpoint group and endpoint, pollutant, metric, functional form and incidence data set. No
    // seasonal metric is inserted. The inserts carry no column list, so the values follow the
    // table's column order.
    for (const char* s :
         {"INSERT INTO Setups VALUES (1, 'US')", "INSERT INTO CRFunctionDataSets VALUES (1, 1, 'Library', FALSE)",
          "INSERT INTO EndpointGroups VALUES (1, 'Mortality')",
          "INSERT INTO Endpoints VALUES (2, 1, 'Mortality, All Cause')",
          "INSERT INTO Pollutants VALUES (3, 1, 'PM2.5', 1)", "INSERT INTO Metrics VALUES (4, 3, 'D24HourMean', 0)",
          "INSERT INTO FunctionalForms VALUES (5, '(1-(1/exp(Beta*DeltaQ)))*Incidence*POP')",
          "INSERT INTO IncidenceDataSets VALUES (6, 1, 'Mortality Incidence')"})
        c.Execute(s);
    // The entries are addressed by index below: 0 is CRFunctionID, 5 is Metric and 8 is Author. A
    // CRFunctionID of -1 asks the add procedure to assign a new id.
    TParamArray params = {{"CRFunctionID", int64_t(-1)},
                          {"CRFunctionDataSetID", int64_t(1)},
                          {"EndpointGroup", std::string("Mortality")},
                          {"Endpoint", std::string("Mortality, All Cause")},
                          {"Pollutant", std::string("PM2.5")},
                          {"Metric", std::string("D24HourMean")},
                          {"SeasonalMetric", std::string("")},
                          {"MetricStatistic", int64_t(1)},
                          {"Author", std::string("Krewski")},
                          {"YYear", int64_t(2009)},
                          {"FunctionalForm", std::string("(1-(1/exp(Beta*DeltaQ)))*Incidence*POP")},
                          {"IncidenceDataSet", std::string("Mortality Incidence")},
                          {"Beta", 0.0058},
                          {"DistBeta", std::string("Normal")},
                          {"Percentile", int64_t(0)}};
    // The add procedure returns the assigned id in its output field CRFunctionID.
    int id = c.ExecuteProcedure("usp_AddCRFunction", params).FieldByName("CRFunctionID").AsInteger();
    // Both joins are outer, so the row is still returned when the function has no seasonal metric.
    auto q = c.Query(
        "SELECT crf.Author, crf.Beta, id.IncidenceDataSetName AS \"IncidenceDataSet\", "
        "sm.SeasonalMetricName AS \"SeasonalMetric\" FROM CRFunctions crf "
        "LEFT OUTER JOIN IncidenceDataSets id ON crf.IncidenceDataSetID = id.IncidenceDataSetID "
        "LEFT OUTER JOIN SeasonalMetrics sm ON crf.SeasonalMetricID = sm.SeasonalMetricID "
        "WHERE crf.CRFunctionID = :ID",
        {{"ID", int64_t(id)}});
    EXPECT_EQ(q.FieldByName("Author").AsString(), "Krewski");
    EXPECT_DOUBLE_EQ(q.FieldByName("Beta").AsDouble(), 0.0058);
    EXPECT_EQ(q.FieldByName("IncidenceDataSet").AsString(), "Mortality Incidence");
    // The empty SeasonalMetric name was stored as no reference, so the outer join yields Null.
    EXPECT_TRUE(q.FieldByName("SeasonalMetric").IsNull());

    // The same parameter list now carries the new id and a changed author, so the update procedure
    // rewrites that row.
    params[0].Value = int64_t(id);
    params[8].Value = std::string("Pope");
    c.ExecuteProcedure("usp_UpdateCRFunction", params);
    // The query needs no WHERE clause because only one function exists.
    EXPECT_EQ(c.Query("SELECT Author FROM CRFunctions").FieldByName("Author").AsString(), "Pope");

    // D8HourMax was never inserted into Metrics, so the procedure must refuse it.
    params[5].Value = std::string("D8HourMax");
    try {
        c.ExecuteProcedure("usp_UpdateCRFunction", params);
        // Reached only if the update did not throw; the procedure's refusal arrives as EFbError,
        // and its message must name the metric.
        ADD_FAILURE();
    } catch (const EFbError& e) {
        EXPECT_NE(std::string(e.what()).find("Unknown metric: D8HourMax"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kestro
