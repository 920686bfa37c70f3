#pragma once
// The option tables of the commands. A command's declaration (CommandTable.h)
// lists the tables its reader is made of, in order.
#include "cmd/ParameterReader.h"

namespace kestro {

namespace option_class {
inline constexpr TParameterClass String = &CreateNamed<TParameterString>;
inline constexpr TParameterClass Integer = &CreateNamed<TParameterInteger>;
inline constexpr TParameterClass Double = &CreateNamed<TParameterDouble>;
inline constexpr TParameterClass List = &CreateNamed<TParameterStringList>;
inline constexpr TParameterClass Interpolation = &CreateNamed<TParameterInterpolationMethod>;
inline constexpr TParameterClass Scaling = &CreateNamed<TParameterScalingMethod>;
inline constexpr TParameterClass Rollback = &CreateNamed<TParameterRollbackMethod>;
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
    {"-MonitorDataType", option_class::String},     {"-InterpolationMethod", option_class::Interpolation},
    {"-MonitorYear", option_class::Integer},        {"-MonitorFile", option_class::String},
    {"-MonitorFilename", option_class::String},     {"-DSNName", option_class::String},
    {"-TableName", option_class::String},           {"-MonitorDataSet", option_class::String},
    {"-MonitorDefFilename", option_class::String},  {"-DefDSNName", option_class::String},
    {"-DefTableName", option_class::String},        {"-MaxDistance", option_class::Double},
    {"-MaxRelativeDistance", option_class::Double}, {"-WeightingMethod", option_class::String},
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
    {"-Statistic", option_class::String},
};

// Section SecondRollback of MonitorRollback.
inline constexpr TParameterRecord SecondRollbackParameters[] = {
    {"-Metric", option_class::String},
    {"-Standard", option_class::Double},
    {"-InterdayRollbackMethod", option_class::Rollback},
    {"-SeasonalMetric", option_class::String},
    {"-Statistic", option_class::String},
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

inline constexpr TParameterRecord ReportFieldParameters[] = {
    {"-GridFields", option_class::List},       {"-CustomFields", option_class::List},
    {"-ResultFields", option_class::List},     {"-Grouping", option_class::String},
    {"-DecimalDigits", option_class::Integer},
};

inline constexpr TParameterRecord ResultTypeParameters[] = {
    {"-ResultType", option_class::String},
};

inline constexpr TParameterRecord ShapefileParameters[] = {
    {"-ShapeFile", option_class::String},
    {"-GisFieldNames", option_class::List},
};

}  // namespace kestro
