// Generate Report (AuditTrail, CFGR, APVR) and Generate Shapefile (APV, CFG, AQG).
#include <optional>

#include "cmd/CommandTable.h"
#include "cmd/CommandText.h"
#include "cmd/ParameterTables.h"
#include "core/GridAs.h"
#include "impact/apv/APVConfigurationResult.h"
#include "impact/results/ResultGrid.h"
#include "objects/entities/bSetup.h"
#include "platform/AtomicFile.h"
#include "platform/System.h"
#include "reports/APVRReport.h"
#include "reports/AuditTrailReport.h"
#include "reports/CFGRReport.h"

namespace kestro {

namespace {

// ---------------------------------------------------------------- declarations

constexpr TRequiredOption ReportRequired[] = {
    {"-InputFile", "To generate a report, you must provide an InputFile."},
    {"-ReportFile", "To generate a report, you must provide an ReportFile."},
};
constexpr TRequiredOption APVRRequired[] = {
    ReportRequired[0],
    ReportRequired[1],
    {"-ResultType", "To generate an APVR report, you must provide a ResultType."},
};

constexpr TOptionTable AuditTrailTables[] = {ReportFileParameters};
constexpr TCommandOptions AuditTrailOptions{AuditTrailTables, ReportRequired};

constexpr TOptionTable CFGRTables[] = {ReportFileParameters, ReportFieldParameters};
constexpr TCommandOptions CFGROptions{CFGRTables, ReportRequired};

constexpr TOptionTable APVRTables[] = {ReportFileParameters, ReportFieldParameters, ResultTypeParameters};
constexpr TCommandOptions APVROptions{APVRTables, APVRRequired};

constexpr TOptionTable APVShapefileTables[] = {ReportFileParameters, ReportFieldParameters, ResultTypeParameters,
                                               ShapefileParameters};
constexpr TRequiredOption APVShapefileRequired[] = {
    {"-InputFile", "To generate a ShapeFile, you must provide an InputFile."},
    {"-ShapeFile", "To generate a ShapeFile, you must provide the ShapeFile Name."},
    APVRRequired[2],
};
constexpr TCommandOptions APVShapefileOptions{APVShapefileTables, APVShapefileRequired};

constexpr TOptionTable CFGShapefileTables[] = {ReportFileParameters, ReportFieldParameters, ShapefileParameters};
constexpr TRequiredOption CFGShapefileRequired[] = {
    APVShapefileRequired[0],
    {"-ShapeFile", "To generate a ShapeFile, you must provide the ShapeFile name."},
};
constexpr TCommandOptions CFGShapefileOptions{CFGShapefileTables, CFGShapefileRequired};

constexpr TOptionTable AQGShapefileTables[] = {ReportFileParameters, ShapefileParameters};
constexpr TRequiredOption AQGShapefileRequired[] = {
    {"-InputFile", "To generate a AGQ ShapeFile, you must provide an InputFile."},
    {"-ShapeFile", "To generate a AGQ ShapeFile, you must provide the ShapeFile name."},
};
constexpr TCommandOptions AQGShapefileOptions{AQGShapefileTables, AQGShapefileRequired};

// ---------------------------------------------------------------- handlers

void GenerateAuditTrailReport(TControlFileParser&, const TParameterReader& options) {
    const std::string& input = options.Value("-InputFile");
    const std::string& report = options.Value("-ReportFile");
    WriteLine("Generating Audit Trail report for " + input + ".  Writing to " + report);
    TAuditTrailReportForm form;
    form.LoadFile(input);
    form.SaveToTextFile(report);
}

// The grid of a results file, loaded whole in the run context; a file
// that holds a grid of another kind is a command error naming it.
std::unique_ptr<TResultGrid> LoadResultGrid(const std::string& file, const TRunContext& context) {
    auto grid = GridAs<TResultGrid>(TGrid::LoadWholeGridFromFile(file, context));
    if (!grid) throw TKestroCmdException("The file " + file + " holds no results grid.");
    return grid;
}

// The field selection of the options: each group given is first switched
// off, then its listed fields on; a name the report lacks is a warning line.
void ApplyReportFields(const TParameterReader& options, TReportBase& report) {
    struct TGroup {
        const char* Option;
        void (TReportBase::*Disable)();
        void (TReportBase::*Enable)(const std::string&, bool);
    };
    static constexpr TGroup groups[] = {
        {"-GridFields", &TReportBase::DisableGridFields, &TReportBase::SetGridFieldEnabled},
        {"-CustomFields", &TReportBase::DisableCustomFields, &TReportBase::SetCustomFieldEnabled},
        {"-ResultFields", &TReportBase::DisableResultFields, &TReportBase::SetResultFieldEnabled},
    };
    for (const TGroup& group : groups) {
        if (!options.IsSet(group.Option)) continue;
        (report.*group.Disable)();
        for (const std::string& name : options.Get<TParameterStringList>(group.Option).List) try {
                (report.*group.Enable)(name, true);
            } catch (const EReportFieldError& e) {
                // Passed over: the error line, after the word that says so.
                WriteLine("Warning: " + AsErrorLines(e.what()));
            }
    }
}

void GenerateCFGRReport(TControlFileParser& parser, const TParameterReader& options) {
    const std::string& input = options.Value("-InputFile");
    const std::string& reportFile = options.Value("-ReportFile");
    WriteLine("Generating CFGR report for " + input + ".  Writing to " + reportFile);
    std::unique_ptr<TResultGrid> grid = LoadResultGrid(input, RequireRunContext(parser));
    TCFGRReport report(*grid);
    ApplyReportFields(options, report);
    TAtomicTextFile file(reportFile);
    report.WriteToFile(file);
    file.Commit();
}

// The "-ResultType" texts of an APV results file (compared exactly): the
// incidence grid, the aggregated incidence grid, or a kind of every window.
enum class TResultRead : uint8_t { Incidence, AggregatedIncidence, Kind };
struct TResultType {
    const char* Text;
    TResultRead Read;
    TAPVResultKind Kind;
    bool Shapefile;  // Generate Shapefile APV takes it
};
constexpr TResultType ResultTypes[] = {
    {"IncidenceResults", TResultRead::Incidence, TAPVResultKind::AggregatedIncidence, true},
    {"AggregatedIncidence", TResultRead::AggregatedIncidence, TAPVResultKind::AggregatedIncidence, true},
    {"PooledIncidence", TResultRead::Kind, TAPVResultKind::PooledIncidence, true},
    {"Valuation", TResultRead::Kind, TAPVResultKind::Valuation, true},
    {"AggregatedValuation", TResultRead::Kind, TAPVResultKind::AggregatedValuation, true},
    {"PooledValuation", TResultRead::Kind, TAPVResultKind::PooledValuation, true},
    {"QALYValuation", TResultRead::Kind, TAPVResultKind::QALY, false},
    {"AggregatedQALYValuation", TResultRead::Kind, TAPVResultKind::AggregatedQALY, false},
    {"PooledQALYValuation", TResultRead::Kind, TAPVResultKind::PooledQALY, false},
};

// The type of that text that the command takes. Any other text is a command error
// whose second line lists the types that the file holds and the command takes (a
// file of no windows holds the incidence grids alone), or, when the file cannot be
// read, every type the command takes.
const TResultType& FindResultType(const std::string& text, bool forShapefile, const std::string& file) {
    for (const TResultType& t : ResultTypes)
        if (text == t.Text && (t.Shapefile || !forShapefile)) return t;
    std::optional<int32_t> windows;
    try {
        windows = TAPVConfigurationResult::ReadWindowCount(file);
    } catch (const Exception&) {
        // The file's own fault ends the command once its type is right.
    }
    std::string types;
    for (const TResultType& t : ResultTypes)
        if ((t.Shapefile || !forShapefile) && (!windows || *windows > 0 || t.Read != TResultRead::Kind))
            types += (types.empty() ? "" : ", ") + std::string(t.Text);
    const std::string taken = forShapefile ? " that a shapefile takes" : "";
    throw TKestroCmdException(
        "Wrong ResultType: " + text + ".\n" +
        (windows ? "The result types the file " + file + " holds" + taken : "The result types" + taken) + ": " + types +
        ".");
}

// The grids of one kind of an APV results file: a file of no windows has
// nothing to report or draw, which ends the command naming type and file.
TResultGridArray LoadResultKind(const std::string& file, const TResultType& type, const TRunContext& context) {
    TResultGridArray grids = TAPVConfigurationResult::LoadResultKind(file, type.Kind, context);
    if (grids.empty()) throw TKestroCmdException("The APVR file " + file + " holds no " + type.Text + " results.");
    return grids;
}

void GenerateAPVRReport(TControlFileParser& parser, const TParameterReader& options) {
    const std::string& input = options.Value("-InputFile");
    const std::string& reportFile = options.Value("-ReportFile");
    WriteLine("Generating APVR report for " + input + ".  Writing to " + reportFile);
    const TResultType& type = FindResultType(options.Value("-ResultType"), false, input);
    const TRunContext source = RequireRunContext(parser);
    std::unique_ptr<TResultGrid> grid;
    TResultGridArray grids;
    std::unique_ptr<TReportBase> report;
    switch (type.Read) {
        case TResultRead::Incidence:
            grid = TAPVConfigurationResult::LoadIncidenceResults(input, source);
            report = std::make_unique<TCFGRReport>(*grid);
            break;
        case TResultRead::AggregatedIncidence:
            grid = TAPVConfigurationResult::LoadAggregatedIncidenceResults(input, source);
            report = std::make_unique<TCFGRReport>(*grid);
            break;
        case TResultRead::Kind: {
            grids = LoadResultKind(input, type, source);
            std::vector<TResultGrid*> borrowed;
            for (const auto& g : grids) borrowed.push_back(g.get());
            report = std::make_unique<TAPVRReport>(std::move(borrowed));
            break;
        }
    }
    ApplyReportFields(options, *report);
    TAtomicTextFile file(reportFile);
    report->WriteToFile(file);
    file.Commit();
}

void ExportLayerToShapefile(const TGISLayer& layer, const std::string& fileName);

void GenerateAPVShapefile(TControlFileParser& parser, const TParameterReader& options) {
    const std::string& input = options.Value("-InputFile");
    const std::string& shapefile = options.Value("-ShapeFile");
    WriteLine("Generating APV Configuration ShapeFile for " + input + ".  Writing to " + shapefile);
    const TResultType& type = FindResultType(options.Value("-ResultType"), true, input);
    const TRunContext source = RequireRunContext(parser);
    TGISViewer viewer;
    switch (type.Read) {
        case TResultRead::Incidence: {
            std::unique_ptr<TResultGrid> grid = TAPVConfigurationResult::LoadIncidenceResults(input, source);
            ExportLayerToShapefile(grid->BuildGridLayer(viewer), shapefile);
            break;
        }
        case TResultRead::AggregatedIncidence: {
            TResultGridArray grids = LoadResultKind(input, type, source);
            ExportLayerToShapefile(grids[0]->BuildGridLayer(viewer), shapefile);
            break;
        }
        case TResultRead::Kind: {
            std::unique_ptr<TAPVConfigurationResult> result = TAPVConfigurationResult::LoadAPVResult(input, source);
            const TStringArray* names = nullptr;
            if (options.IsSet("-GisFieldNames")) names = &options.Get<TParameterStringList>("-GisFieldNames").List;
            TGISLayer* layer = result->BuildResultLayer(viewer, type.Kind, names);
            if (!layer) throw TKestroCmdException("The APVR file " + input + " holds no " + type.Text + " results.");
            ExportLayerToShapefile(*layer, shapefile);
            break;
        }
    }
}

// -GisFieldNames names the fields of pooled and valued APV kinds only; the
// CFG and AQG shapefiles name their fields themselves.
void WarnOfUnusedFieldNames(const TParameterReader& options, const std::string& kind) {
    if (options.IsSet("-GisFieldNames"))
        WriteLine("Warning: Generate Shapefile " + kind + " does not use -GisFieldNames; the option is ignored.");
}

void GenerateCFGShapefile(TControlFileParser& parser, const TParameterReader& options) {
    const std::string& input = options.Value("-InputFile");
    const std::string& shapefile = options.Value("-ShapeFile");
    WriteLine("Generating CFG ShapeFile for " + input + ".  Writing to " + shapefile);
    WarnOfUnusedFieldNames(options, "CFG");
    std::unique_ptr<TResultGrid> grid = LoadResultGrid(input, RequireRunContext(parser));
    TGISViewer viewer;
    ExportLayerToShapefile(grid->BuildGridLayer(viewer), shapefile);
}

// Writes the layer as the shapefile FileName (.shp, .shx, .dbf and .prj when
// the layer has a projection). The attribute table holds names of at most ten
// characters: the fields it names otherwise are listed in one line.
void ExportLayerToShapefile(const TGISLayer& layer, const std::string& fileName) {
    layer.SaveToShapefile(fileName);
    const std::vector<std::string> names = DbfFieldNames(layer.Fields());
    std::string renamed;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != layer.Fields()[i].Name)
            renamed += (renamed.empty() ? "" : ", ") + layer.Fields()[i].Name + " as " + names[i];
    if (!renamed.empty()) WriteLine("Shapefile fields named in at most ten characters: " + renamed);
}

void GenerateAQGShapefile(TControlFileParser& parser, const TParameterReader& options) {
    const std::string& input = options.Value("-InputFile");
    const std::string& shapefile = options.Value("-ShapeFile");
    WriteLine("Generating AQG ShapeFile for " + input + ".  Writing to " + shapefile);
    WarnOfUnusedFieldNames(options, "AQG");
    std::unique_ptr<TGrid> grid = TGrid::LoadWholeGridFromFile(input, RequireRunContext(parser));
    TGISViewer viewer;
    ExportLayerToShapefile(grid->BuildGridLayer(viewer), shapefile);
}

// The words after Generate Report and Generate Shapefile.
constexpr TCommandWord<TCommandHandler> ReportKindList[] = {
    {"AuditTrail", &AuditTrailOptions, GenerateAuditTrailReport},
    {"CFGR", &CFGROptions, GenerateCFGRReport},
    {"APVR", &APVROptions, GenerateAPVRReport},
};
constexpr TCommandWords<TCommandHandler> ReportKinds{"reports of Generate Report", ReportKindList};

constexpr TCommandWord<TCommandHandler> ShapefileKindList[] = {
    {"APV", &APVShapefileOptions, GenerateAPVShapefile},
    {"CFG", &CFGShapefileOptions, GenerateCFGShapefile},
    {"AQG", &AQGShapefileOptions, GenerateAQGShapefile},
};
constexpr TCommandWords<TCommandHandler> ShapefileKinds{"shapefiles of Generate Shapefile", ShapefileKindList};

void DoGenerateReport(TControlFileParser& parser, const TParameterReader&) {
    RunCommandWord(parser, NextCommandWord(parser, ReportKinds, "Unexpected token following GENERATE REPORT: "));
}

void DoGenerateShapefile(TControlFileParser& parser, const TParameterReader&) {
    RunCommandWord(parser, NextCommandWord(parser, ShapefileKinds, "Unexpected token following GENERATE SHAPEFILE: "));
}

}  // namespace

extern const TCommand GenerateReportCommand{"Generate", {"Report", nullptr, DoGenerateReport}};
extern const TCommand GenerateShapefileCommand{"Generate", {"Shapefile", nullptr, DoGenerateShapefile}};

}  // namespace kestro
