/*
 * Holds the constant data that readers are built from: the word sets of the choice options, the
 * factory functions that serve as option classes, and each command's option records. Everything is
 * inline constexpr with static storage, so a TParameterChoice may keep a pointer to its set, and a
 * set may serve as a template argument.
 */
#pragma once
// The option tables of the commands. A command's declaration (CommandTable.h)
// lists the tables its reader is made of, in order.
#include "cmd/ParameterReader.h"

namespace kestro {

// Every closed set of words that an option's value is one of: the line of the
// choices that follows the error of any other word names them by Kind, so an
// option whose class draws on a set here (option_class) always lists them.
namespace option_choices {
// The codes are what Code holds after a match; the default 1 means an interpolation option given
// no word reads as VNA.
inline constexpr TChoiceWord InterpolationWords[] = {{"ClosestMonitor", 0}, {"VNA", 1}, {"VNA_Alt", 2}};
// Before is a single blank, so for Kriging the error begins " Kriging is not a supported
// interpolation type.", followed by a line break and the line of the choices naming
// InterpolationMethods.
inline constexpr TOptionChoices Interpolation{"InterpolationMethods", InterpolationWords, 1, " ",
                                              " is not a supported interpolation type."};

// The control file must quote "Model Adjustment" because of its blank, and the line of the choices
// shows it quoted; the default 2 is Both.
inline constexpr TChoiceWord ScalingWords[] = {{"Temporal", 0}, {"Spatial", 1}, {"Both", 2}, {"Model Adjustment", 3}};
inline constexpr TOptionChoices Scaling{"ScalingMethods", ScalingWords, 2, " ", " is not a supported ScalingMethod."};

inline constexpr TChoiceWord RollbackWords[] = {
    {"Percentage", 0}, {"Incremental", 1}, {"Quadratic", 2}, {"PeakShaving", 3}};
// The default is 0, so a rollback option given no word reads as Percentage.
inline constexpr TOptionChoices Rollback{"RollbackMethods", RollbackWords, 0, " ",
                                         " is not a supported RollbackMethod."};

// The error names the option, not the word: the line after it names the word.
inline constexpr TChoiceWord MonitorDataTypeWords[] = {
    {"Library", 0}, {"DatabaseColumns", 1}, {"DatabaseRows", 2}, {"TextFile", 3}};
// Before ends in a line break, so Csv gives "Wrong Monitor Data Type: -MonitorDataType", then "Csv
// is not a supported MonitorDataType.", then the choices; the default 0 is Library.
inline constexpr TOptionChoices MonitorDataType{"MonitorDataTypes", MonitorDataTypeWords, 0,
                                                "Wrong Monitor Data Type: -MonitorDataType\n",
                                                " is not a supported MonitorDataType."};

// Inverse distance squared weights, or inverse distance ones.
inline constexpr TChoiceWord WeightingWords[] = {{"InverseDistance", 0}, {"InverseDistanceSquared", 1}};
// An unknown word such as Cubic gives "Wrong WeightingMethod: Cubic." followed by the choices
// line; the default 0 is InverseDistance.
inline constexpr TOptionChoices Weighting{"WeightingMethods", WeightingWords, 0, "Wrong WeightingMethod: ", "."};

// The statistics of an attainment test, by their codes (TStatistic; None: the
// daily values themselves).
inline constexpr TChoiceWord StatisticWords[] = {{"None", 0}, {"Mean", 1}, {"Median", 2},
                                                 {"Max", 3},  {"Min", 4},  {"Sum", 5}};
// The error takes the same form as for Weighting; the default 0 is None.
inline constexpr TOptionChoices Statistic{"Statistics", StatisticWords, 0, "Wrong Statistic: ", "."};
}  // namespace option_choices

namespace option_class {
// Each class is a function pointer that makes an unset option of one type from its name alone;
// AddParameter calls it once for each new name.
inline constexpr TParameterClass String = &CreateNamed<TParameterString>;
inline constexpr TParameterClass Integer = &CreateNamed<TParameterInteger>;
inline constexpr TParameterClass Double = &CreateNamed<TParameterDouble>;
inline constexpr TParameterClass List = &CreateNamed<TParameterStringList>;
// The three grid enumerations come through their own heirs, whose constructors bind the set. The
// other three sets go through CreateChoice with the set itself as template argument, which works
// because each set is an inline constexpr object.
inline constexpr TParameterClass Interpolation = &CreateNamed<TParameterInterpolationMethod>;
inline constexpr TParameterClass Scaling = &CreateNamed<TParameterScalingMethod>;
inline constexpr TParameterClass Rollback = &CreateNamed<TParameterRollbackMethod>;
inline constexpr TParameterClass DataType = &CreateChoice<option_choices::MonitorDataType>;
inline constexpr TParameterClass Weighting = &CreateChoice<option_choices::Weighting>;
inline constexpr TParameterClass Statistic = &CreateChoice<option_choices::Statistic>;
}  // namespace option_class

// SetActiveSetup.
inline constexpr TParameterRecord ActiveSetupParameters[] = {
    {"-ActiveSetup", option_class::String},
};

// Create AQG, every grid type.
inline constexpr TParameterRecord CreateAQGParameters[] = {
    {"-Filename", option_class::String},
    {"-GridType", option_class::String},
    {"-Pollutant", option_class::String},
};

// Grid type ModelDirect.
inline constexpr TParameterRecord ModelDirectParameters[] = {
    {"-ModelFilename", option_class::String},
    {"-DSNName", option_class::String},
    {"-TableName", option_class::String},
};

// Grid types MonitorDirect, MonitorModelRelative and MonitorRollback.
inline constexpr TParameterRecord MonitorParameters[] = {
    {"-MonitorDataType", option_class::DataType},   {"-InterpolationMethod", option_class::Interpolation},
    {"-MonitorYear", option_class::Integer},        {"-MonitorFile", option_class::String},
    {"-MonitorFilename", option_class::String},     {"-DSNName", option_class::String},
    {"-TableName", option_class::String},           {"-MonitorDataSet", option_class::String},
    {"-MonitorDefFilename", option_class::String},  {"-DefDSNName", option_class::String},
    {"-DefTableName", option_class::String},        {"-MaxDistance", option_class::Double},
    {"-MaxRelativeDistance", option_class::Double}, {"-WeightingMethod", option_class::Weighting},
};

// Grid type MonitorModelRelative.
inline constexpr TParameterRecord MonitorModelRelativeParameters[] = {
    {"-ScalingMethod", option_class::Scaling},      {"-BaseYearFileName", option_class::String},
    {"-BaseYearDSNName", option_class::String},     {"-BaseYearTableName", option_class::String},
    {"-FutureYearFileName", option_class::String},  {"-FutureYearDSNName", option_class::String},
    {"-FutureYearTableName", option_class::String},
};

// Grid type MonitorRollback.
inline constexpr TParameterRecord MonitorRollbackParameters[] = {
    {"-SpatialScaling", option_class::String},
    {"-BaselineFilename", option_class::String},
    {"-RollbackGridType", option_class::String},
};

// Section RollbackOptions of MonitorRollback.
inline constexpr TParameterRecord RollbackOptionsParameters[] = {
    {"-States", option_class::List},
    {"-Percentage", option_class::Integer},
    {"-Increment", option_class::Double},
    {"-Background", option_class::Double},
};

// Section RollbackToStandardOptions of MonitorRollback.
inline constexpr TParameterRecord RollbackToStandardParameters[] = {
    {"-States", option_class::List},
    {"-Standard", option_class::Double},
    {"-Ordinality", option_class::Integer},
    {"-InterdayRollbackMethod", option_class::Rollback},
    {"-InterdayBackground", option_class::Double},
    {"-IntradayRollbackMethod", option_class::Rollback},
    {"-IntradayBackground", option_class::Double},
    {"-Metric", option_class::String},
    {"-MonitorExportFilename", option_class::String},
    {"-SeasonalMetric", option_class::String},
    {"-Statistic", option_class::Statistic},
};

// Section SecondRollback of MonitorRollback.
inline constexpr TParameterRecord SecondRollbackParameters[] = {
    {"-Metric", option_class::String},
    {"-Standard", option_class::Double},
    {"-InterdayRollbackMethod", option_class::Rollback},
    {"-SeasonalMetric", option_class::String},
    {"-Statistic", option_class::Statistic},
    {"-SecondRollbackFilename", option_class::String},
    {"-MeanValuesFileName", option_class::String},
    {"-Ordinality", option_class::Integer},
};

// Run CFG.
inline constexpr TParameterRecord RunCFGParameters[] = {
    {"-CFGFilename", option_class::String},           {"-ResultsFilename", option_class::String},
    {"-BaselineAQG", option_class::String},           {"-ControlAQG", option_class::String},
    {"-PopulationDataSet", option_class::String},     {"-PopulationYear", option_class::Integer},
    {"-LatinHypercubePoints", option_class::Integer}, {"-Threshold", option_class::Double},
};

// Run APV.
inline constexpr TParameterRecord RunAPVParameters[] = {
    {"-APVFilename", option_class::String},
    {"-ResultsFilename", option_class::String},
    {"-CFGRFilename", option_class::String},
    {"-IncidenceAggregation", option_class::String},
    {"-ValuationAggregation", option_class::String},
    {"-RandomSeed", option_class::Integer},
    {"-CurrencyYear", option_class::Integer},
    {"-IGAFDatabase", option_class::String},
    {"-IGAFYear", option_class::Integer},
};

// Every report and shapefile command.
inline constexpr TParameterRecord ReportFileParameters[] = {
    {"-InputFile", option_class::String},
    {"-ReportFile", option_class::String},
};

// CFGR, APVR and the APV and CFG shapefiles take this table. The report handlers pass each list
// given to ApplyReportFields, which switches that field group off, then its listed fields back on,
// and a missing field gives only a warning line.
inline constexpr TParameterRecord ReportFieldParameters[] = {
    {"-GridFields", option_class::List},       {"-CustomFields", option_class::List},
    {"-ResultFields", option_class::List},     {"-Grouping", option_class::String},
    {"-DecimalDigits", option_class::Integer},
};

// -ResultType is plain text, not a choice set. The APVR and APV shapefile handlers match it
// exactly, case included, against their own list, so their error can name the types the input file
// holds.
inline constexpr TParameterRecord ResultTypeParameters[] = {
    {"-ResultType", option_class::String},
};

// Only Generate Shapefile APV reads -GisFieldNames, and only in its per-kind branch, not for the
// incidence grids. The CFG and AQG handlers print a warning when it is given.
inline constexpr TParameterRecord ShapefileParameters[] = {
    {"-ShapeFile", option_class::String},
    {"-GisFieldNames", option_class::List},
};

}  // namespace kestro
