/*
  Kestro setup library: tables, key generators, stored procedures and the
  external-file tables of the bulk loads.

  Runs on any empty database in dialect 3, for example with isql-fb after a
  CREATE DATABASE of your own:
      CREATE DATABASE '/folder/Kestro40.fdb' USER 'SYSDBA'
        PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
      INPUT 'schema.sql';

  Identifiers are unquoted (stored in upper case, matched without regard to
  case) except the reserved words ROW, YEAR and VALUES, which are written
  "ROW", "YEAR" and "VALUES". db/README.md explains the choices.
*/

SET SQL DIALECT 3;

CREATE EXCEPTION E_UNKNOWN_NAME 'A name given to the library is not known';

/* ------------------------------------------------------------ setups, grids */

CREATE TABLE Setups (
  SetupID   INTEGER NOT NULL PRIMARY KEY,
  SetupName VARCHAR(255) NOT NULL
);
CREATE SEQUENCE Seq_Setups;

CREATE TABLE GridDefinitions (
  GridDefinitionID   INTEGER NOT NULL PRIMARY KEY,
  SetupID            INTEGER NOT NULL,
  GridDefinitionName VARCHAR(255) NOT NULL,
  Columns            INTEGER NOT NULL,
  RRows              INTEGER NOT NULL,
  TType              SMALLINT NOT NULL
);
CREATE INDEX GridDefinitions_Setup ON GridDefinitions (SetupID, GridDefinitionName);
CREATE SEQUENCE Seq_GridDefinitions;

CREATE TABLE RegularGridDefinitionDetails (
  GridDefinitionID    INTEGER NOT NULL PRIMARY KEY,
  MinimumLatitude     FLOAT NOT NULL,
  MinimumLongitude    FLOAT NOT NULL,
  ColumnsPerLongitude INTEGER NOT NULL,
  RowsPerLatitude     INTEGER NOT NULL
);

CREATE TABLE ShapefileGridDefinitionDetails (
  GridDefinitionID INTEGER NOT NULL PRIMARY KEY,
  ShapefileName    VARCHAR(255) NOT NULL
);

CREATE TABLE GridDefinitionPercentages (
  PercentageID           INTEGER NOT NULL PRIMARY KEY,
  SourceGridDefinitionID INTEGER NOT NULL,
  TargetGridDefinitionID INTEGER NOT NULL
);
CREATE UNIQUE INDEX GridDefinitionPercentages_Pair ON GridDefinitionPercentages (SourceGridDefinitionID, TargetGridDefinitionID);
CREATE SEQUENCE Seq_GridDefinitionPercentages;

CREATE TABLE GridDefinitionPercentageEntries (
  PercentageID       INTEGER NOT NULL,
  SourceColumn       INTEGER NOT NULL,
  SourceRow          INTEGER NOT NULL,
  TargetColumn       INTEGER NOT NULL,
  TargetRow          INTEGER NOT NULL,
  Percentage         FLOAT NOT NULL,
  NormalizationState SMALLINT NOT NULL
);
CREATE INDEX GridDefPercentageEntries_Set ON GridDefinitionPercentageEntries (PercentageID);

/* ------------------------------------------ pollutants, metrics, seasons */

CREATE TABLE Pollutants (
  PollutantID     INTEGER NOT NULL PRIMARY KEY,
  SetupID         INTEGER NOT NULL,
  PollutantName   VARCHAR(255) NOT NULL,
  ObservationType SMALLINT NOT NULL
);
CREATE INDEX Pollutants_Setup ON Pollutants (SetupID, PollutantName);
CREATE SEQUENCE Seq_Pollutants;

CREATE TABLE PollutantSeasons (
  PollutantSeasonID INTEGER NOT NULL PRIMARY KEY,
  PollutantID       INTEGER NOT NULL,
  StartDay          INTEGER NOT NULL,
  EndDay            INTEGER NOT NULL,
  StartHour         INTEGER NOT NULL,
  EndHour           INTEGER NOT NULL,
  NumBins           INTEGER NOT NULL
);
CREATE INDEX PollutantSeasons_Pollutant ON PollutantSeasons (PollutantID);
CREATE SEQUENCE Seq_PollutantSeasons;

CREATE TABLE Metrics (
  MetricID               INTEGER NOT NULL PRIMARY KEY,
  PollutantID            INTEGER NOT NULL,
  MetricName             VARCHAR(255) NOT NULL,
  HourlyMetricGeneration SMALLINT NOT NULL
);
CREATE INDEX Metrics_Pollutant ON Metrics (PollutantID, MetricName);
CREATE SEQUENCE Seq_Metrics;

/* The next three are written by INSERTs without a column list: the column
   order is part of the contract. */
CREATE TABLE FixedWindowMetrics (
  MetricID  INTEGER NOT NULL PRIMARY KEY,
  StartHour INTEGER NOT NULL,
  EndHour   INTEGER NOT NULL,
  Statistic SMALLINT NOT NULL
);

CREATE TABLE MovingWindowMetrics (
  MetricID        INTEGER NOT NULL PRIMARY KEY,
  WindowSize      INTEGER NOT NULL,
  WindowStatistic SMALLINT NOT NULL,
  DailyStatistic  SMALLINT NOT NULL
);

CREATE TABLE CustomMetrics (
  MetricID       INTEGER NOT NULL PRIMARY KEY,
  MetricFunction BLOB SUB_TYPE TEXT
);

CREATE TABLE SeasonalMetrics (
  SeasonalMetricID   INTEGER NOT NULL PRIMARY KEY,
  MetricID           INTEGER NOT NULL,
  SeasonalMetricName VARCHAR(255) NOT NULL
);
CREATE INDEX SeasonalMetrics_Metric ON SeasonalMetrics (MetricID, SeasonalMetricName);
CREATE SEQUENCE Seq_SeasonalMetrics;

CREATE TABLE SeasonalMetricSeasons (
  SeasonalMetricSeasonID INTEGER NOT NULL PRIMARY KEY,
  SeasonalMetricID       INTEGER NOT NULL,
  StartDay               INTEGER NOT NULL,
  EndDay                 INTEGER NOT NULL,
  SeasonalMetricType     SMALLINT NOT NULL,
  MetricFunction         BLOB SUB_TYPE TEXT
);
CREATE INDEX SeasonalMetricSeasons_Metric ON SeasonalMetricSeasons (SeasonalMetricID);
CREATE SEQUENCE Seq_SeasonalMetricSeasons;

/* ------------------------------------------------ endpoints and lookups */

CREATE TABLE EndpointGroups (
  EndpointGroupID   INTEGER NOT NULL PRIMARY KEY,
  EndpointGroupName VARCHAR(255) NOT NULL
);
CREATE INDEX EndpointGroups_Name ON EndpointGroups (EndpointGroupName);
CREATE SEQUENCE Seq_EndpointGroups;

CREATE TABLE Endpoints (
  EndpointID      INTEGER NOT NULL PRIMARY KEY,
  EndpointGroupID INTEGER NOT NULL,
  EndpointName    VARCHAR(255) NOT NULL
);
CREATE INDEX Endpoints_Group ON Endpoints (EndpointGroupID, EndpointName);
CREATE SEQUENCE Seq_Endpoints;

CREATE TABLE FunctionalForms (
  FunctionalFormID   INTEGER NOT NULL PRIMARY KEY,
  FunctionalFormText VARCHAR(4000) NOT NULL
);

CREATE TABLE BaselineFunctionalForms (
  FunctionalFormID   INTEGER NOT NULL PRIMARY KEY,
  FunctionalFormText VARCHAR(4000) NOT NULL
);

CREATE TABLE ValuationFunctionalForms (
  FunctionalFormID   INTEGER NOT NULL PRIMARY KEY,
  FunctionalFormText VARCHAR(4000) NOT NULL
);

/* ------------------------------------------------------ setup variables */

CREATE TABLE SetupVariableDataSets (
  SetupVariableDataSetID   INTEGER NOT NULL PRIMARY KEY,
  SetupID                  INTEGER NOT NULL,
  SetupVariableDataSetName VARCHAR(255) NOT NULL
);
CREATE INDEX SetupVariableDataSets_Setup ON SetupVariableDataSets (SetupID, SetupVariableDataSetName);
CREATE SEQUENCE Seq_SetupVariableDataSets;

/* GridDefinitionID is null for a global variable (see db/README.md). */
CREATE TABLE SetupVariables (
  SetupVariableID        INTEGER NOT NULL PRIMARY KEY,
  SetupVariableDataSetID INTEGER NOT NULL,
  SetupVariableName      VARCHAR(255) NOT NULL,
  GridDefinitionID       INTEGER
);
CREATE INDEX SetupVariables_DataSet ON SetupVariables (SetupVariableDataSetID, SetupVariableName);
CREATE SEQUENCE Seq_SetupVariables;

/* Written by an INSERT without a column list: the order is the contract. */
CREATE TABLE SetupGlobalVariables (
  SetupVariableID INTEGER NOT NULL PRIMARY KEY,
  VValue          FLOAT
);

CREATE TABLE SetupGeographicVariables (
  SetupVariableID INTEGER NOT NULL,
  CColumn         INTEGER NOT NULL,
  "ROW"           INTEGER NOT NULL,
  VValue          FLOAT
);
CREATE INDEX SetupGeographicVariables_Var ON SetupGeographicVariables (SetupVariableID);

/* ----------------------------------------------------------- population */

CREATE TABLE PopulationConfigurations (
  PopulationConfigurationID   INTEGER NOT NULL PRIMARY KEY,
  PopulationConfigurationName VARCHAR(255) NOT NULL
);
CREATE SEQUENCE Seq_PopulationConfigurations;

CREATE TABLE Races (
  RaceID   INTEGER NOT NULL PRIMARY KEY,
  RaceName VARCHAR(255) NOT NULL
);
CREATE SEQUENCE Seq_Races;

CREATE TABLE Genders (
  GenderID   INTEGER NOT NULL PRIMARY KEY,
  GenderName VARCHAR(255) NOT NULL
);
CREATE SEQUENCE Seq_Genders;

CREATE TABLE Ethnicity (
  EthnicityID   INTEGER NOT NULL PRIMARY KEY,
  EthnicityName VARCHAR(255) NOT NULL
);
CREATE SEQUENCE Seq_Ethnicity;

CREATE TABLE PopConfigRaceMap (
  PopulationConfigurationID INTEGER NOT NULL,
  RaceID                    INTEGER NOT NULL,
  PRIMARY KEY (PopulationConfigurationID, RaceID)
);

CREATE TABLE PopConfigGenderMap (
  PopulationConfigurationID INTEGER NOT NULL,
  GenderID                  INTEGER NOT NULL,
  PRIMARY KEY (PopulationConfigurationID, GenderID)
);

CREATE TABLE PopConfigEthnicityMap (
  PopulationConfigurationID INTEGER NOT NULL,
  EthnicityID               INTEGER NOT NULL,
  PRIMARY KEY (PopulationConfigurationID, EthnicityID)
);

CREATE TABLE AgeRanges (
  AgeRangeID                INTEGER NOT NULL PRIMARY KEY,
  PopulationConfigurationID INTEGER NOT NULL,
  AgeRangeName              VARCHAR(255) NOT NULL,
  StartAge                  INTEGER NOT NULL,
  EndAge                    INTEGER NOT NULL
);
CREATE INDEX AgeRanges_Configuration ON AgeRanges (PopulationConfigurationID, StartAge);
CREATE SEQUENCE Seq_AgeRanges;

CREATE TABLE PopulationDataSets (
  PopulationDataSetID       INTEGER NOT NULL PRIMARY KEY,
  SetupID                   INTEGER NOT NULL,
  PopulationDataSetName     VARCHAR(255) NOT NULL,
  PopulationConfigurationID INTEGER NOT NULL,
  GridDefinitionID          INTEGER NOT NULL
);
CREATE SEQUENCE Seq_PopulationDataSets;

CREATE TABLE PopulationEntries (
  PopulationDataSetID INTEGER NOT NULL,
  RaceID              INTEGER NOT NULL,
  GenderID            INTEGER NOT NULL,
  AgeRangeID          INTEGER NOT NULL,
  CColumn             INTEGER NOT NULL,
  "ROW"               INTEGER NOT NULL,
  YYear               INTEGER NOT NULL,
  VValue              FLOAT,
  EthnicityID         INTEGER
);
-- The column makes a year's rows readable in column ranges side by side.
CREATE INDEX PopulationEntries_DataSet ON PopulationEntries (PopulationDataSetID, YYear, CColumn);

CREATE TABLE PopulationGrowthWeights (
  PopulationDataSetID INTEGER NOT NULL,
  YYear               INTEGER NOT NULL,
  SourceColumn        INTEGER NOT NULL,
  SourceRow           INTEGER NOT NULL,
  TargetColumn        INTEGER NOT NULL,
  TargetRow           INTEGER NOT NULL,
  RaceID              INTEGER NOT NULL,
  EthnicityID         INTEGER,
  VValue              FLOAT
);
CREATE INDEX PopulationGrowthWeights_DataSet ON PopulationGrowthWeights (PopulationDataSetID, YYear);

/* ------------------------------------------------------------ incidence */

CREATE TABLE IncidenceDataSets (
  IncidenceDataSetID   INTEGER NOT NULL PRIMARY KEY,
  SetupID              INTEGER NOT NULL,
  IncidenceDataSetName VARCHAR(255) NOT NULL
);
CREATE SEQUENCE Seq_IncidenceDataSets;

CREATE TABLE IncidenceRates (
  IncidenceRateID    INTEGER NOT NULL PRIMARY KEY,
  IncidenceDataSetID INTEGER NOT NULL,
  GridDefinitionID   INTEGER NOT NULL,
  EndpointGroupID    INTEGER NOT NULL,
  EndpointID         INTEGER,
  RaceID             INTEGER,
  EthnicityID        INTEGER,
  GenderID           INTEGER,
  StartAge           INTEGER NOT NULL,
  EndAge             INTEGER NOT NULL,
  Prevalence         BOOLEAN NOT NULL
);
CREATE INDEX IncidenceRates_DataSet ON IncidenceRates (IncidenceDataSetID);
CREATE SEQUENCE Seq_IncidenceRates;

CREATE TABLE IncidenceEntries (
  IncidenceRateID INTEGER NOT NULL,
  CColumn         INTEGER NOT NULL,
  "ROW"           INTEGER NOT NULL,
  VValue          FLOAT
);
CREATE INDEX IncidenceEntries_Rate ON IncidenceEntries (IncidenceRateID);

/* ------------------------------------------- health impact functions */

CREATE TABLE CRFunctionDataSets (
  CRFunctionDataSetID   INTEGER NOT NULL PRIMARY KEY,
  SetupID               INTEGER NOT NULL,
  CRFunctionDataSetName VARCHAR(255) NOT NULL,
  ReadOnly              BOOLEAN NOT NULL
);
CREATE SEQUENCE Seq_CRFunctionDataSets;

CREATE TABLE CRFunctions (
  CRFunctionID             INTEGER NOT NULL PRIMARY KEY,
  CRFunctionDataSetID      INTEGER NOT NULL,
  EndpointGroupID          INTEGER NOT NULL,
  EndpointID               INTEGER NOT NULL,
  PollutantID              INTEGER NOT NULL,
  MetricID                 INTEGER NOT NULL,
  SeasonalMetricID         INTEGER,
  MetricStatistic          SMALLINT NOT NULL,
  Author                   VARCHAR(1000),
  YYear                    INTEGER,
  Location                 VARCHAR(1000),
  OtherPollutants          VARCHAR(1000),
  Qualifier                VARCHAR(1000),
  Reference                VARCHAR(4000),
  Race                     VARCHAR(255),
  Ethnicity                VARCHAR(255),
  Gender                   VARCHAR(255),
  StartAge                 INTEGER,
  EndAge                   INTEGER,
  FunctionalFormID         INTEGER NOT NULL,
  BaselineFunctionalFormID INTEGER,
  IncidenceDataSetID       INTEGER,
  PrevalenceDataSetID      INTEGER,
  VariableDataSetID        INTEGER,
  Beta                     DOUBLE PRECISION,
  DistBeta                 VARCHAR(50),
  P1Beta                   DOUBLE PRECISION,
  P2Beta                   DOUBLE PRECISION,
  A                        DOUBLE PRECISION,
  NameA                    VARCHAR(255),
  B                        DOUBLE PRECISION,
  NameB                    VARCHAR(255),
  C                        DOUBLE PRECISION,
  NameC                    VARCHAR(255),
  Percentile               INTEGER
);
CREATE INDEX CRFunctions_DataSet ON CRFunctions (CRFunctionDataSetID);
CREATE SEQUENCE Seq_CRFunctions;

/* EntryID keeps the order in which a function's values were written. */
CREATE TABLE CRFunctionCustomEntries (
  CRFunctionID INTEGER NOT NULL,
  VValue       FLOAT,
  EntryID      INTEGER GENERATED BY DEFAULT AS IDENTITY
);
CREATE INDEX CRFunctionCustomEntries_Fn ON CRFunctionCustomEntries (CRFunctionID);

/* ------------------------------------------------ valuation functions */

CREATE TABLE ValuationFunctionDataSets (
  ValuationFunctionDataSetID   INTEGER NOT NULL PRIMARY KEY,
  SetupID                      INTEGER NOT NULL,
  ValuationFunctionDataSetName VARCHAR(255) NOT NULL,
  ReadOnly                     BOOLEAN NOT NULL
);
CREATE SEQUENCE Seq_ValuationFunctionDataSets;

CREATE TABLE ValuationFunctions (
  ValuationFunctionID        INTEGER NOT NULL PRIMARY KEY,
  ValuationFunctionDataSetID INTEGER NOT NULL,
  EndpointGroupID            INTEGER NOT NULL,
  EndpointID                 INTEGER NOT NULL,
  FunctionalFormID           INTEGER NOT NULL,
  Qualifier                  VARCHAR(1000),
  Reference                  VARCHAR(4000),
  StartAge                   INTEGER,
  EndAge                     INTEGER,
  A                          DOUBLE PRECISION,
  NameA                      VARCHAR(255),
  DistA                      VARCHAR(50),
  P1A                        DOUBLE PRECISION,
  P2A                        DOUBLE PRECISION,
  B                          DOUBLE PRECISION,
  NameB                      VARCHAR(255),
  C                          DOUBLE PRECISION,
  NameC                      VARCHAR(255),
  D                          DOUBLE PRECISION,
  NameD                      VARCHAR(255)
);
CREATE INDEX ValuationFunctions_DataSet ON ValuationFunctions (ValuationFunctionDataSetID);
CREATE SEQUENCE Seq_ValuationFunctions;

CREATE TABLE ValuationFunctionCustomEntries (
  ValuationFunctionID INTEGER NOT NULL,
  VValue              FLOAT,
  EntryID             INTEGER GENERATED BY DEFAULT AS IDENTITY
);
CREATE INDEX ValuationCustomEntries_Fn ON ValuationFunctionCustomEntries (ValuationFunctionID);

/* ------------------------------------------------------------- monitors */

CREATE TABLE MonitorDataSets (
  MonitorDataSetID   INTEGER NOT NULL PRIMARY KEY,
  SetupID            INTEGER NOT NULL,
  MonitorDataSetName VARCHAR(255) NOT NULL
);
CREATE SEQUENCE Seq_MonitorDataSets;

CREATE TABLE Monitors (
  MonitorID          INTEGER NOT NULL PRIMARY KEY,
  MonitorDataSetID   INTEGER NOT NULL,
  PollutantID        INTEGER NOT NULL,
  Latitude           FLOAT,
  Longitude          FLOAT,
  MonitorName        VARCHAR(255) NOT NULL,
  MonitorDescription VARCHAR(4000)
);
CREATE INDEX Monitors_DataSet ON Monitors (MonitorDataSetID, PollutantID);
CREATE SEQUENCE Seq_Monitors;

CREATE TABLE MonitorEntries (
  MonitorEntryID   INTEGER NOT NULL PRIMARY KEY,
  MonitorID        INTEGER NOT NULL,
  YYear            INTEGER NOT NULL,
  MetricID         INTEGER,
  SeasonalMetricID INTEGER,
  Statistic        VARCHAR(50),
  VValues          BLOB SUB_TYPE 0
);
CREATE INDEX MonitorEntries_Monitor ON MonitorEntries (MonitorID, YYear);
CREATE SEQUENCE Seq_MonitorEntries;

/* ----------------------------------- inflation, income growth, QALY */

CREATE TABLE InflationDataSets (
  InflationDataSetID   INTEGER NOT NULL PRIMARY KEY,
  SetupID              INTEGER NOT NULL,
  InflationDataSetName VARCHAR(255) NOT NULL
);
CREATE SEQUENCE Seq_InflationDataSets;

CREATE TABLE InflationEntries (
  InflationDataSetID INTEGER NOT NULL,
  YYear              INTEGER NOT NULL,
  AllGoodsIndex      FLOAT,
  MedicalCostIndex   FLOAT,
  WageIndex          FLOAT
);
CREATE INDEX InflationEntries_DataSet ON InflationEntries (InflationDataSetID, YYear);

CREATE TABLE IncomeGrowthAdjDataSets (
  IncomeGrowthAdjDataSetID   INTEGER NOT NULL PRIMARY KEY,
  SetupID                    INTEGER NOT NULL,
  IncomeGrowthAdjDataSetName VARCHAR(255) NOT NULL
);
CREATE SEQUENCE Seq_IncomeGrowthAdjDataSets;

/* The bulk copy fills ID, year, mean and endpoint groups; the rest may be null. */
CREATE TABLE IncomeGrowthAdjFactors (
  IncomeGrowthAdjDatasetID INTEGER NOT NULL,
  YYear                    INTEGER NOT NULL,
  Mean                     FLOAT,
  Distribution             VARCHAR(50),
  P1                       FLOAT,
  P2                       FLOAT,
  EndpointGroups           VARCHAR(850)
);
CREATE INDEX IncomeGrowthAdjFactors_DataSet ON IncomeGrowthAdjFactors (IncomeGrowthAdjDatasetID);

CREATE TABLE QALYDataSets (
  QALYDataSetID   INTEGER NOT NULL PRIMARY KEY,
  SetupID         INTEGER NOT NULL,
  QALYDataSetName VARCHAR(255) NOT NULL,
  EndpointGroup   VARCHAR(255),
  Endpoint        VARCHAR(255),
  Qualifier       VARCHAR(1000),
  Description     VARCHAR(4000)
);
CREATE SEQUENCE Seq_QALYDataSets;

CREATE TABLE QALYEntries (
  QALYDatasetID INTEGER NOT NULL,
  StartAge      INTEGER NOT NULL,
  EndAge        INTEGER NOT NULL,
  QALY          FLOAT
);
CREATE INDEX QALYEntries_DataSet ON QALYEntries (QALYDatasetID);

/* ------------------------------------------------- name lookups
   Each returns the key of the named row, null for an empty name, and raises
   E_UNKNOWN_NAME for a name that has no row. */

SET TERM ^ ;

CREATE PROCEDURE usp_FindGridDefinition (SetupID INTEGER, Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 GridDefinitionID FROM GridDefinitions WHERE SetupID = :SetupID AND GridDefinitionName = :Name ORDER BY GridDefinitionID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown grid definition: ' || Name;
END^

CREATE PROCEDURE usp_FindEndpointGroup (Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 EndpointGroupID FROM EndpointGroups WHERE EndpointGroupName = :Name ORDER BY EndpointGroupID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown endpoint group: ' || Name;
END^

CREATE PROCEDURE usp_FindEndpoint (EndpointGroupID INTEGER, Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 EndpointID FROM Endpoints WHERE EndpointGroupID = :EndpointGroupID AND EndpointName = :Name ORDER BY EndpointID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown endpoint: ' || Name;
END^

CREATE PROCEDURE usp_FindPollutant (SetupID INTEGER, Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 PollutantID FROM Pollutants WHERE SetupID = :SetupID AND PollutantName = :Name ORDER BY PollutantID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown pollutant: ' || Name;
END^

CREATE PROCEDURE usp_FindMetric (PollutantID INTEGER, Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 MetricID FROM Metrics WHERE PollutantID = :PollutantID AND MetricName = :Name ORDER BY MetricID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown metric: ' || Name;
END^

CREATE PROCEDURE usp_FindSeasonalMetric (MetricID INTEGER, Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 SeasonalMetricID FROM SeasonalMetrics WHERE MetricID = :MetricID AND SeasonalMetricName = :Name ORDER BY SeasonalMetricID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown seasonal metric: ' || Name;
END^

CREATE PROCEDURE usp_FindRace (Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 RaceID FROM Races WHERE RaceName = :Name ORDER BY RaceID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown race: ' || Name;
END^

CREATE PROCEDURE usp_FindGender (Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 GenderID FROM Genders WHERE GenderName = :Name ORDER BY GenderID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown gender: ' || Name;
END^

CREATE PROCEDURE usp_FindEthnicity (Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 EthnicityID FROM Ethnicity WHERE EthnicityName = :Name ORDER BY EthnicityID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown ethnicity: ' || Name;
END^

CREATE PROCEDURE usp_FindPopulationConfiguration (Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 PopulationConfigurationID FROM PopulationConfigurations WHERE PopulationConfigurationName = :Name ORDER BY PopulationConfigurationID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown population configuration: ' || Name;
END^

CREATE PROCEDURE usp_FindFunctionalForm (Name VARCHAR(4000))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 FunctionalFormID FROM FunctionalForms WHERE FunctionalFormText = :Name ORDER BY FunctionalFormID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown functional form: ' || Name;
END^

CREATE PROCEDURE usp_FindBaselineFunctionalForm (Name VARCHAR(4000))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 FunctionalFormID FROM BaselineFunctionalForms WHERE FunctionalFormText = :Name ORDER BY FunctionalFormID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown baseline functional form: ' || Name;
END^

CREATE PROCEDURE usp_FindValuationFunctionalForm (Name VARCHAR(4000))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 FunctionalFormID FROM ValuationFunctionalForms WHERE FunctionalFormText = :Name ORDER BY FunctionalFormID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown valuation functional form: ' || Name;
END^

CREATE PROCEDURE usp_FindIncidenceDataSet (SetupID INTEGER, Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 IncidenceDataSetID FROM IncidenceDataSets WHERE SetupID = :SetupID AND IncidenceDataSetName = :Name ORDER BY IncidenceDataSetID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown incidence dataset: ' || Name;
END^

CREATE PROCEDURE usp_FindSetupVariableDataSet (SetupID INTEGER, Name VARCHAR(255))
RETURNS (ID INTEGER) AS
BEGIN
  ID = NULL;
  IF (COALESCE(Name, '') = '') THEN EXIT;
  SELECT FIRST 1 SetupVariableDataSetID FROM SetupVariableDataSets WHERE SetupID = :SetupID AND SetupVariableDataSetName = :Name ORDER BY SetupVariableDataSetID INTO :ID;
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Unknown setup variable dataset: ' || Name;
END^

SET TERM ; ^

/* ------------------------------------------------- stored procedures
   Add procedures return the new key in an output parameter named like the
   key (an input of the same name is not allowed); callers pass the key as an
   input too, which is not part of the declaration. Required links raise
   E_UNKNOWN_NAME when their name is empty. */

SET TERM ^ ;

CREATE PROCEDURE usp_Require (ID INTEGER, What VARCHAR(60)) AS
BEGIN
  IF (ID IS NULL) THEN EXCEPTION E_UNKNOWN_NAME 'Missing ' || What;
END^

/* Removes a grid definition's crosswalks and regular details and the grid
   definition itself. A shapefile detail row stays: the caller removes its
   files and then the row. */
CREATE PROCEDURE usp_DeleteGridDefinition (GridDefinitionID INTEGER) AS
BEGIN
  DELETE FROM GridDefinitionPercentageEntries WHERE PercentageID IN
    (SELECT PercentageID FROM GridDefinitionPercentages
      WHERE SourceGridDefinitionID = :GridDefinitionID OR TargetGridDefinitionID = :GridDefinitionID);
  DELETE FROM GridDefinitionPercentages
    WHERE SourceGridDefinitionID = :GridDefinitionID OR TargetGridDefinitionID = :GridDefinitionID;
  DELETE FROM RegularGridDefinitionDetails WHERE GridDefinitionID = :GridDefinitionID;
  DELETE FROM GridDefinitions WHERE GridDefinitionID = :GridDefinitionID;
END^

/* Removes every grid definition of a setup with all its rows (the caller has
   removed the shapefiles' files already). */
CREATE PROCEDURE usp_DeleteGridDefBySetupID (SetupID INTEGER) AS
  DECLARE VARIABLE GridID INTEGER;
BEGIN
  FOR SELECT GridDefinitionID FROM GridDefinitions WHERE SetupID = :SetupID INTO :GridID DO
  BEGIN
    EXECUTE PROCEDURE usp_DeleteGridDefinition(:GridID);
    DELETE FROM ShapefileGridDefinitionDetails WHERE GridDefinitionID = :GridID;
  END
END^

/* Health impact functions: names are resolved in the setup of the dataset. */
CREATE PROCEDURE usp_ResolveCRFunction (
  CRFunctionDataSetID INTEGER, EndpointGroup VARCHAR(255), Endpoint VARCHAR(255),
  Pollutant VARCHAR(255), Metric VARCHAR(255), SeasonalMetric VARCHAR(255),
  FunctionalForm VARCHAR(4000), BaselineFunctionalForm VARCHAR(4000),
  IncidenceDataSet VARCHAR(255), PrevalenceDataSet VARCHAR(255), VariableDataSet VARCHAR(255))
RETURNS (
  EndpointGroupID INTEGER, EndpointID INTEGER, PollutantID INTEGER, MetricID INTEGER,
  SeasonalMetricID INTEGER, FunctionalFormID INTEGER, BaselineFunctionalFormID INTEGER,
  IncidenceDataSetID INTEGER, PrevalenceDataSetID INTEGER, VariableDataSetID INTEGER) AS
  DECLARE VARIABLE SetupID INTEGER;
BEGIN
  SELECT SetupID FROM CRFunctionDataSets WHERE CRFunctionDataSetID = :CRFunctionDataSetID INTO :SetupID;
  EXECUTE PROCEDURE usp_Require(:SetupID, 'health impact function dataset');
  EXECUTE PROCEDURE usp_FindEndpointGroup(:EndpointGroup) RETURNING_VALUES :EndpointGroupID;
  EXECUTE PROCEDURE usp_Require(:EndpointGroupID, 'endpoint group');
  EXECUTE PROCEDURE usp_FindEndpoint(:EndpointGroupID, :Endpoint) RETURNING_VALUES :EndpointID;
  EXECUTE PROCEDURE usp_Require(:EndpointID, 'endpoint');
  EXECUTE PROCEDURE usp_FindPollutant(:SetupID, :Pollutant) RETURNING_VALUES :PollutantID;
  EXECUTE PROCEDURE usp_Require(:PollutantID, 'pollutant');
  EXECUTE PROCEDURE usp_FindMetric(:PollutantID, :Metric) RETURNING_VALUES :MetricID;
  EXECUTE PROCEDURE usp_Require(:MetricID, 'metric');
  EXECUTE PROCEDURE usp_FindSeasonalMetric(:MetricID, :SeasonalMetric) RETURNING_VALUES :SeasonalMetricID;
  EXECUTE PROCEDURE usp_FindFunctionalForm(:FunctionalForm) RETURNING_VALUES :FunctionalFormID;
  EXECUTE PROCEDURE usp_Require(:FunctionalFormID, 'functional form');
  EXECUTE PROCEDURE usp_FindBaselineFunctionalForm(:BaselineFunctionalForm) RETURNING_VALUES :BaselineFunctionalFormID;
  EXECUTE PROCEDURE usp_FindIncidenceDataSet(:SetupID, :IncidenceDataSet) RETURNING_VALUES :IncidenceDataSetID;
  EXECUTE PROCEDURE usp_FindIncidenceDataSet(:SetupID, :PrevalenceDataSet) RETURNING_VALUES :PrevalenceDataSetID;
  EXECUTE PROCEDURE usp_FindSetupVariableDataSet(:SetupID, :VariableDataSet) RETURNING_VALUES :VariableDataSetID;
END^

CREATE PROCEDURE usp_AddCRFunction (
  CRFunctionDataSetID INTEGER, EndpointGroup VARCHAR(255), Endpoint VARCHAR(255),
  Pollutant VARCHAR(255), Metric VARCHAR(255), SeasonalMetric VARCHAR(255), MetricStatistic SMALLINT,
  Author VARCHAR(1000), YYear INTEGER, Location VARCHAR(1000), OtherPollutants VARCHAR(1000),
  Qualifier VARCHAR(1000), Reference VARCHAR(4000), Race VARCHAR(255), Ethnicity VARCHAR(255),
  Gender VARCHAR(255), StartAge INTEGER, EndAge INTEGER, FunctionalForm VARCHAR(4000),
  BaselineFunctionalForm VARCHAR(4000), IncidenceDataSet VARCHAR(255), PrevalenceDataSet VARCHAR(255),
  VariableDataSet VARCHAR(255), Beta DOUBLE PRECISION, DistBeta VARCHAR(50), P1Beta DOUBLE PRECISION,
  P2Beta DOUBLE PRECISION, A DOUBLE PRECISION, NameA VARCHAR(255), B DOUBLE PRECISION, NameB VARCHAR(255),
  C DOUBLE PRECISION, NameC VARCHAR(255), Percentile INTEGER)
RETURNS (CRFunctionID INTEGER) AS
  DECLARE VARIABLE EndpointGroupID INTEGER;
  DECLARE VARIABLE EndpointID INTEGER;
  DECLARE VARIABLE PollutantID INTEGER;
  DECLARE VARIABLE MetricID INTEGER;
  DECLARE VARIABLE SeasonalMetricID INTEGER;
  DECLARE VARIABLE FunctionalFormID INTEGER;
  DECLARE VARIABLE BaselineFunctionalFormID INTEGER;
  DECLARE VARIABLE IncidenceDataSetID INTEGER;
  DECLARE VARIABLE PrevalenceDataSetID INTEGER;
  DECLARE VARIABLE VariableDataSetID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveCRFunction(:CRFunctionDataSetID, :EndpointGroup, :Endpoint, :Pollutant,
    :Metric, :SeasonalMetric, :FunctionalForm, :BaselineFunctionalForm, :IncidenceDataSet,
    :PrevalenceDataSet, :VariableDataSet)
    RETURNING_VALUES :EndpointGroupID, :EndpointID, :PollutantID, :MetricID, :SeasonalMetricID,
      :FunctionalFormID, :BaselineFunctionalFormID, :IncidenceDataSetID, :PrevalenceDataSetID,
      :VariableDataSetID;
  CRFunctionID = NEXT VALUE FOR Seq_CRFunctions;
  INSERT INTO CRFunctions (CRFunctionID, CRFunctionDataSetID, EndpointGroupID, EndpointID, PollutantID,
    MetricID, SeasonalMetricID, MetricStatistic, Author, YYear, Location, OtherPollutants, Qualifier,
    Reference, Race, Ethnicity, Gender, StartAge, EndAge, FunctionalFormID, BaselineFunctionalFormID,
    IncidenceDataSetID, PrevalenceDataSetID, VariableDataSetID, Beta, DistBeta, P1Beta, P2Beta, A, NameA,
    B, NameB, C, NameC, Percentile)
  VALUES (:CRFunctionID, :CRFunctionDataSetID, :EndpointGroupID, :EndpointID, :PollutantID,
    :MetricID, :SeasonalMetricID, :MetricStatistic, :Author, :YYear, :Location, :OtherPollutants, :Qualifier,
    :Reference, :Race, :Ethnicity, :Gender, :StartAge, :EndAge, :FunctionalFormID, :BaselineFunctionalFormID,
    :IncidenceDataSetID, :PrevalenceDataSetID, :VariableDataSetID, :Beta, :DistBeta, :P1Beta, :P2Beta, :A,
    :NameA, :B, :NameB, :C, :NameC, :Percentile);
END^

CREATE PROCEDURE usp_UpdateCRFunction (
  CRFunctionID INTEGER,
  CRFunctionDataSetID INTEGER, EndpointGroup VARCHAR(255), Endpoint VARCHAR(255),
  Pollutant VARCHAR(255), Metric VARCHAR(255), SeasonalMetric VARCHAR(255), MetricStatistic SMALLINT,
  Author VARCHAR(1000), YYear INTEGER, Location VARCHAR(1000), OtherPollutants VARCHAR(1000),
  Qualifier VARCHAR(1000), Reference VARCHAR(4000), Race VARCHAR(255), Ethnicity VARCHAR(255),
  Gender VARCHAR(255), StartAge INTEGER, EndAge INTEGER, FunctionalForm VARCHAR(4000),
  BaselineFunctionalForm VARCHAR(4000), IncidenceDataSet VARCHAR(255), PrevalenceDataSet VARCHAR(255),
  VariableDataSet VARCHAR(255), Beta DOUBLE PRECISION, DistBeta VARCHAR(50), P1Beta DOUBLE PRECISION,
  P2Beta DOUBLE PRECISION, A DOUBLE PRECISION, NameA VARCHAR(255), B DOUBLE PRECISION, NameB VARCHAR(255),
  C DOUBLE PRECISION, NameC VARCHAR(255), Percentile INTEGER) AS
  DECLARE VARIABLE EndpointGroupID INTEGER;
  DECLARE VARIABLE EndpointID INTEGER;
  DECLARE VARIABLE PollutantID INTEGER;
  DECLARE VARIABLE MetricID INTEGER;
  DECLARE VARIABLE SeasonalMetricID INTEGER;
  DECLARE VARIABLE FunctionalFormID INTEGER;
  DECLARE VARIABLE BaselineFunctionalFormID INTEGER;
  DECLARE VARIABLE IncidenceDataSetID INTEGER;
  DECLARE VARIABLE PrevalenceDataSetID INTEGER;
  DECLARE VARIABLE VariableDataSetID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveCRFunction(:CRFunctionDataSetID, :EndpointGroup, :Endpoint, :Pollutant,
    :Metric, :SeasonalMetric, :FunctionalForm, :BaselineFunctionalForm, :IncidenceDataSet,
    :PrevalenceDataSet, :VariableDataSet)
    RETURNING_VALUES :EndpointGroupID, :EndpointID, :PollutantID, :MetricID, :SeasonalMetricID,
      :FunctionalFormID, :BaselineFunctionalFormID, :IncidenceDataSetID, :PrevalenceDataSetID,
      :VariableDataSetID;
  UPDATE CRFunctions SET CRFunctionDataSetID = :CRFunctionDataSetID, EndpointGroupID = :EndpointGroupID,
    EndpointID = :EndpointID, PollutantID = :PollutantID, MetricID = :MetricID,
    SeasonalMetricID = :SeasonalMetricID, MetricStatistic = :MetricStatistic, Author = :Author,
    YYear = :YYear, Location = :Location, OtherPollutants = :OtherPollutants, Qualifier = :Qualifier,
    Reference = :Reference, Race = :Race, Ethnicity = :Ethnicity, Gender = :Gender,
    StartAge = :StartAge, EndAge = :EndAge, FunctionalFormID = :FunctionalFormID,
    BaselineFunctionalFormID = :BaselineFunctionalFormID, IncidenceDataSetID = :IncidenceDataSetID,
    PrevalenceDataSetID = :PrevalenceDataSetID, VariableDataSetID = :VariableDataSetID, Beta = :Beta,
    DistBeta = :DistBeta, P1Beta = :P1Beta, P2Beta = :P2Beta, A = :A, NameA = :NameA, B = :B,
    NameB = :NameB, C = :C, NameC = :NameC, Percentile = :Percentile
  WHERE CRFunctionID = :CRFunctionID;
END^

/* Setup variables: an empty grid definition name stores a global variable
   (GridDefinitionID null). */
CREATE PROCEDURE usp_AddSetupVariable (
  SetupVariableDataSetID INTEGER, SetupVariableName VARCHAR(255), GridDefinition VARCHAR(255))
RETURNS (SetupVariableID INTEGER) AS
  DECLARE VARIABLE SetupID INTEGER;
  DECLARE VARIABLE GridID INTEGER;
BEGIN
  SELECT SetupID FROM SetupVariableDataSets WHERE SetupVariableDataSetID = :SetupVariableDataSetID INTO :SetupID;
  EXECUTE PROCEDURE usp_Require(:SetupID, 'setup variable dataset');
  EXECUTE PROCEDURE usp_FindGridDefinition(:SetupID, :GridDefinition) RETURNING_VALUES :GridID;
  SetupVariableID = NEXT VALUE FOR Seq_SetupVariables;
  INSERT INTO SetupVariables (SetupVariableID, SetupVariableDataSetID, SetupVariableName, GridDefinitionID)
  VALUES (:SetupVariableID, :SetupVariableDataSetID, :SetupVariableName, :GridID);
END^

CREATE PROCEDURE usp_UpdateSetupVariable (
  SetupVariableID INTEGER, SetupVariableDataSetID INTEGER, SetupVariableName VARCHAR(255),
  GridDefinition VARCHAR(255)) AS
  DECLARE VARIABLE SetupID INTEGER;
  DECLARE VARIABLE GridID INTEGER;
BEGIN
  SELECT SetupID FROM SetupVariableDataSets WHERE SetupVariableDataSetID = :SetupVariableDataSetID INTO :SetupID;
  EXECUTE PROCEDURE usp_Require(:SetupID, 'setup variable dataset');
  EXECUTE PROCEDURE usp_FindGridDefinition(:SetupID, :GridDefinition) RETURNING_VALUES :GridID;
  UPDATE SetupVariables SET SetupVariableDataSetID = :SetupVariableDataSetID,
    SetupVariableName = :SetupVariableName, GridDefinitionID = :GridID
  WHERE SetupVariableID = :SetupVariableID;
END^

/* Population datasets. */
CREATE PROCEDURE usp_AddPopulationDataSet (
  SetupID INTEGER, PopulationDataSetName VARCHAR(255), PopulationConfiguration VARCHAR(255),
  GridDefinition VARCHAR(255))
RETURNS (PopulationDataSetID INTEGER) AS
  DECLARE VARIABLE ConfigurationID INTEGER;
  DECLARE VARIABLE GridID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_FindPopulationConfiguration(:PopulationConfiguration) RETURNING_VALUES :ConfigurationID;
  EXECUTE PROCEDURE usp_Require(:ConfigurationID, 'population configuration');
  EXECUTE PROCEDURE usp_FindGridDefinition(:SetupID, :GridDefinition) RETURNING_VALUES :GridID;
  EXECUTE PROCEDURE usp_Require(:GridID, 'grid definition');
  PopulationDataSetID = NEXT VALUE FOR Seq_PopulationDataSets;
  INSERT INTO PopulationDataSets (PopulationDataSetID, SetupID, PopulationDataSetName,
    PopulationConfigurationID, GridDefinitionID)
  VALUES (:PopulationDataSetID, :SetupID, :PopulationDataSetName, :ConfigurationID, :GridID);
END^

CREATE PROCEDURE usp_UpdatePopulationDataSet (
  PopulationDataSetID INTEGER, SetupID INTEGER, PopulationDataSetName VARCHAR(255),
  PopulationConfiguration VARCHAR(255), GridDefinition VARCHAR(255)) AS
  DECLARE VARIABLE ConfigurationID INTEGER;
  DECLARE VARIABLE GridID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_FindPopulationConfiguration(:PopulationConfiguration) RETURNING_VALUES :ConfigurationID;
  EXECUTE PROCEDURE usp_Require(:ConfigurationID, 'population configuration');
  EXECUTE PROCEDURE usp_FindGridDefinition(:SetupID, :GridDefinition) RETURNING_VALUES :GridID;
  EXECUTE PROCEDURE usp_Require(:GridID, 'grid definition');
  UPDATE PopulationDataSets SET SetupID = :SetupID, PopulationDataSetName = :PopulationDataSetName,
    PopulationConfigurationID = :ConfigurationID, GridDefinitionID = :GridID
  WHERE PopulationDataSetID = :PopulationDataSetID;
END^

/* The dataset of a name on a grid definition (of any setup). The input name
   is the quoted, mixed-case "PopulationDataSetName", which differs from the
   output column POPULATIONDATASETNAME. */
CREATE PROCEDURE usp_GetPopulationDataSetByName (
  GridDefinition VARCHAR(255), "PopulationDataSetName" VARCHAR(255))
RETURNS (
  PopulationDataSetID INTEGER, SetupID INTEGER, PopulationDataSetName VARCHAR(255),
  PopulationConfiguration VARCHAR(255), GridDefinitionName VARCHAR(255)) AS
BEGIN
  FOR SELECT pd.PopulationDataSetID, pd.SetupID, pd.PopulationDataSetName,
             pc.PopulationConfigurationName, g.GridDefinitionName
      FROM PopulationDataSets pd
      JOIN PopulationConfigurations pc ON (pd.PopulationConfigurationID = pc.PopulationConfigurationID)
      JOIN GridDefinitions g ON (pd.GridDefinitionID = g.GridDefinitionID)
      WHERE pd.PopulationDataSetName = :"PopulationDataSetName" AND g.GridDefinitionName = :GridDefinition
      ORDER BY pd.PopulationDataSetID
      INTO :PopulationDataSetID, :SetupID, :PopulationDataSetName, :PopulationConfiguration, :GridDefinitionName
  DO SUSPEND;
END^

/* Incidence and prevalence rates: names resolved in the dataset's setup. */
CREATE PROCEDURE usp_ResolveIncidenceRate (
  IncidenceDataSetID INTEGER, GridDefinition VARCHAR(255), EndpointGroup VARCHAR(255),
  Endpoint VARCHAR(255), Race VARCHAR(255), Ethnicity VARCHAR(255), Gender VARCHAR(255))
RETURNS (
  GridDefinitionID INTEGER, EndpointGroupID INTEGER, EndpointID INTEGER, RaceID INTEGER,
  EthnicityID INTEGER, GenderID INTEGER) AS
  DECLARE VARIABLE SetupID INTEGER;
BEGIN
  SELECT SetupID FROM IncidenceDataSets WHERE IncidenceDataSetID = :IncidenceDataSetID INTO :SetupID;
  EXECUTE PROCEDURE usp_Require(:SetupID, 'incidence dataset');
  EXECUTE PROCEDURE usp_FindGridDefinition(:SetupID, :GridDefinition) RETURNING_VALUES :GridDefinitionID;
  EXECUTE PROCEDURE usp_Require(:GridDefinitionID, 'grid definition');
  EXECUTE PROCEDURE usp_FindEndpointGroup(:EndpointGroup) RETURNING_VALUES :EndpointGroupID;
  EXECUTE PROCEDURE usp_Require(:EndpointGroupID, 'endpoint group');
  EXECUTE PROCEDURE usp_FindEndpoint(:EndpointGroupID, :Endpoint) RETURNING_VALUES :EndpointID;
  EXECUTE PROCEDURE usp_FindRace(:Race) RETURNING_VALUES :RaceID;
  EXECUTE PROCEDURE usp_FindEthnicity(:Ethnicity) RETURNING_VALUES :EthnicityID;
  EXECUTE PROCEDURE usp_FindGender(:Gender) RETURNING_VALUES :GenderID;
END^

CREATE PROCEDURE usp_AddIncidenceRate (
  IncidenceDataSetID INTEGER, GridDefinition VARCHAR(255), EndpointGroup VARCHAR(255),
  Endpoint VARCHAR(255), Race VARCHAR(255), Ethnicity VARCHAR(255), Gender VARCHAR(255),
  StartAge INTEGER, EndAge INTEGER, Prevalence BOOLEAN)
RETURNS (IncidenceRateID INTEGER) AS
  DECLARE VARIABLE GridID INTEGER;
  DECLARE VARIABLE EndpointGroupID INTEGER;
  DECLARE VARIABLE EndpointID INTEGER;
  DECLARE VARIABLE RaceID INTEGER;
  DECLARE VARIABLE EthnicityID INTEGER;
  DECLARE VARIABLE GenderID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveIncidenceRate(:IncidenceDataSetID, :GridDefinition, :EndpointGroup,
    :Endpoint, :Race, :Ethnicity, :Gender)
    RETURNING_VALUES :GridID, :EndpointGroupID, :EndpointID, :RaceID, :EthnicityID, :GenderID;
  IncidenceRateID = NEXT VALUE FOR Seq_IncidenceRates;
  INSERT INTO IncidenceRates (IncidenceRateID, IncidenceDataSetID, GridDefinitionID, EndpointGroupID,
    EndpointID, RaceID, EthnicityID, GenderID, StartAge, EndAge, Prevalence)
  VALUES (:IncidenceRateID, :IncidenceDataSetID, :GridID, :EndpointGroupID, :EndpointID, :RaceID,
    :EthnicityID, :GenderID, :StartAge, :EndAge, COALESCE(:Prevalence, FALSE));
END^

CREATE PROCEDURE usp_UpdateIncidenceRate (
  IncidenceRateID INTEGER, IncidenceDataSetID INTEGER, GridDefinition VARCHAR(255),
  EndpointGroup VARCHAR(255), Endpoint VARCHAR(255), Race VARCHAR(255), Ethnicity VARCHAR(255),
  Gender VARCHAR(255), StartAge INTEGER, EndAge INTEGER, Prevalence BOOLEAN) AS
  DECLARE VARIABLE GridID INTEGER;
  DECLARE VARIABLE EndpointGroupID INTEGER;
  DECLARE VARIABLE EndpointID INTEGER;
  DECLARE VARIABLE RaceID INTEGER;
  DECLARE VARIABLE EthnicityID INTEGER;
  DECLARE VARIABLE GenderID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveIncidenceRate(:IncidenceDataSetID, :GridDefinition, :EndpointGroup,
    :Endpoint, :Race, :Ethnicity, :Gender)
    RETURNING_VALUES :GridID, :EndpointGroupID, :EndpointID, :RaceID, :EthnicityID, :GenderID;
  UPDATE IncidenceRates SET IncidenceDataSetID = :IncidenceDataSetID, GridDefinitionID = :GridID,
    EndpointGroupID = :EndpointGroupID, EndpointID = :EndpointID, RaceID = :RaceID,
    EthnicityID = :EthnicityID, GenderID = :GenderID, StartAge = :StartAge, EndAge = :EndAge,
    Prevalence = COALESCE(:Prevalence, FALSE)
  WHERE IncidenceRateID = :IncidenceRateID;
END^

/* Valuation functions. */
CREATE PROCEDURE usp_ResolveValuationFunction (
  EndpointGroup VARCHAR(255), Endpoint VARCHAR(255), FunctionalForm VARCHAR(4000))
RETURNS (EndpointGroupID INTEGER, EndpointID INTEGER, FunctionalFormID INTEGER) AS
BEGIN
  EXECUTE PROCEDURE usp_FindEndpointGroup(:EndpointGroup) RETURNING_VALUES :EndpointGroupID;
  EXECUTE PROCEDURE usp_Require(:EndpointGroupID, 'endpoint group');
  EXECUTE PROCEDURE usp_FindEndpoint(:EndpointGroupID, :Endpoint) RETURNING_VALUES :EndpointID;
  EXECUTE PROCEDURE usp_Require(:EndpointID, 'endpoint');
  EXECUTE PROCEDURE usp_FindValuationFunctionalForm(:FunctionalForm) RETURNING_VALUES :FunctionalFormID;
  EXECUTE PROCEDURE usp_Require(:FunctionalFormID, 'functional form');
END^

CREATE PROCEDURE usp_AddValuationFunction (
  ValuationFunctionDataSetID INTEGER, EndpointGroup VARCHAR(255), Endpoint VARCHAR(255),
  Qualifier VARCHAR(1000), Reference VARCHAR(4000), StartAge INTEGER, EndAge INTEGER,
  FunctionalForm VARCHAR(4000), A DOUBLE PRECISION, NameA VARCHAR(255), DistA VARCHAR(50),
  P1A DOUBLE PRECISION, P2A DOUBLE PRECISION, B DOUBLE PRECISION, NameB VARCHAR(255),
  C DOUBLE PRECISION, NameC VARCHAR(255), D DOUBLE PRECISION, NameD VARCHAR(255))
RETURNS (ValuationFunctionID INTEGER) AS
  DECLARE VARIABLE EndpointGroupID INTEGER;
  DECLARE VARIABLE EndpointID INTEGER;
  DECLARE VARIABLE FunctionalFormID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveValuationFunction(:EndpointGroup, :Endpoint, :FunctionalForm)
    RETURNING_VALUES :EndpointGroupID, :EndpointID, :FunctionalFormID;
  ValuationFunctionID = NEXT VALUE FOR Seq_ValuationFunctions;
  INSERT INTO ValuationFunctions (ValuationFunctionID, ValuationFunctionDataSetID, EndpointGroupID,
    EndpointID, FunctionalFormID, Qualifier, Reference, StartAge, EndAge, A, NameA, DistA, P1A, P2A,
    B, NameB, C, NameC, D, NameD)
  VALUES (:ValuationFunctionID, :ValuationFunctionDataSetID, :EndpointGroupID, :EndpointID,
    :FunctionalFormID, :Qualifier, :Reference, :StartAge, :EndAge, :A, :NameA, :DistA, :P1A, :P2A,
    :B, :NameB, :C, :NameC, :D, :NameD);
END^

CREATE PROCEDURE usp_UpdateValuationFunction (
  ValuationFunctionID INTEGER, ValuationFunctionDataSetID INTEGER, EndpointGroup VARCHAR(255),
  Endpoint VARCHAR(255), Qualifier VARCHAR(1000), Reference VARCHAR(4000), StartAge INTEGER,
  EndAge INTEGER, FunctionalForm VARCHAR(4000), A DOUBLE PRECISION, NameA VARCHAR(255),
  DistA VARCHAR(50), P1A DOUBLE PRECISION, P2A DOUBLE PRECISION, B DOUBLE PRECISION,
  NameB VARCHAR(255), C DOUBLE PRECISION, NameC VARCHAR(255), D DOUBLE PRECISION, NameD VARCHAR(255)) AS
  DECLARE VARIABLE EndpointGroupID INTEGER;
  DECLARE VARIABLE EndpointID INTEGER;
  DECLARE VARIABLE FunctionalFormID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveValuationFunction(:EndpointGroup, :Endpoint, :FunctionalForm)
    RETURNING_VALUES :EndpointGroupID, :EndpointID, :FunctionalFormID;
  UPDATE ValuationFunctions SET ValuationFunctionDataSetID = :ValuationFunctionDataSetID,
    EndpointGroupID = :EndpointGroupID, EndpointID = :EndpointID, FunctionalFormID = :FunctionalFormID,
    Qualifier = :Qualifier, Reference = :Reference, StartAge = :StartAge, EndAge = :EndAge, A = :A,
    NameA = :NameA, DistA = :DistA, P1A = :P1A, P2A = :P2A, B = :B, NameB = :NameB, C = :C,
    NameC = :NameC, D = :D, NameD = :NameD
  WHERE ValuationFunctionID = :ValuationFunctionID;
END^

/* Monitors: the pollutant is resolved in the dataset's setup. */
CREATE PROCEDURE usp_ResolveMonitor (MonitorDataSetID INTEGER, Pollutant VARCHAR(255))
RETURNS (PollutantID INTEGER) AS
  DECLARE VARIABLE SetupID INTEGER;
BEGIN
  SELECT SetupID FROM MonitorDataSets WHERE MonitorDataSetID = :MonitorDataSetID INTO :SetupID;
  EXECUTE PROCEDURE usp_Require(:SetupID, 'monitor dataset');
  EXECUTE PROCEDURE usp_FindPollutant(:SetupID, :Pollutant) RETURNING_VALUES :PollutantID;
  EXECUTE PROCEDURE usp_Require(:PollutantID, 'pollutant');
END^

CREATE PROCEDURE usp_AddMonitor (
  MonitorDataSetID INTEGER, Pollutant VARCHAR(255), Latitude FLOAT, Longitude FLOAT,
  MonitorName VARCHAR(255), MonitorDescription VARCHAR(4000))
RETURNS (MonitorID INTEGER) AS
  DECLARE VARIABLE PollutantID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveMonitor(:MonitorDataSetID, :Pollutant) RETURNING_VALUES :PollutantID;
  MonitorID = NEXT VALUE FOR Seq_Monitors;
  INSERT INTO Monitors (MonitorID, MonitorDataSetID, PollutantID, Latitude, Longitude, MonitorName,
    MonitorDescription)
  VALUES (:MonitorID, :MonitorDataSetID, :PollutantID, :Latitude, :Longitude, :MonitorName,
    :MonitorDescription);
END^

CREATE PROCEDURE usp_UpdateMonitor (
  MonitorID INTEGER, MonitorDataSetID INTEGER, Pollutant VARCHAR(255), Latitude FLOAT,
  Longitude FLOAT, MonitorName VARCHAR(255), MonitorDescription VARCHAR(4000)) AS
  DECLARE VARIABLE PollutantID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveMonitor(:MonitorDataSetID, :Pollutant) RETURNING_VALUES :PollutantID;
  UPDATE Monitors SET MonitorDataSetID = :MonitorDataSetID, PollutantID = :PollutantID,
    Latitude = :Latitude, Longitude = :Longitude, MonitorName = :MonitorName,
    MonitorDescription = :MonitorDescription
  WHERE MonitorID = :MonitorID;
END^

/* Monitor entries: metric and seasonal metric resolved under the monitor's
   pollutant; both may be empty. */
CREATE PROCEDURE usp_ResolveMonitorEntry (
  MonitorID INTEGER, MetricName VARCHAR(255), SeasonalMetricName VARCHAR(255))
RETURNS (MetricID INTEGER, SeasonalMetricID INTEGER) AS
  DECLARE VARIABLE PollutantID INTEGER;
BEGIN
  SELECT PollutantID FROM Monitors WHERE MonitorID = :MonitorID INTO :PollutantID;
  EXECUTE PROCEDURE usp_Require(:PollutantID, 'monitor');
  EXECUTE PROCEDURE usp_FindMetric(:PollutantID, :MetricName) RETURNING_VALUES :MetricID;
  IF (MetricID IS NULL AND COALESCE(SeasonalMetricName, '') <> '') THEN
    EXECUTE PROCEDURE usp_Require(NULL, 'metric of seasonal metric ' || SeasonalMetricName);
  EXECUTE PROCEDURE usp_FindSeasonalMetric(:MetricID, :SeasonalMetricName) RETURNING_VALUES :SeasonalMetricID;
END^

CREATE PROCEDURE usp_AddMonitorEntry (
  MonitorID INTEGER, YYear INTEGER, MetricName VARCHAR(255), SeasonalMetricName VARCHAR(255),
  Statistic VARCHAR(50), VValues BLOB SUB_TYPE 0)
RETURNS (MonitorEntryID INTEGER) AS
  DECLARE VARIABLE MetricID INTEGER;
  DECLARE VARIABLE SeasonalMetricID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveMonitorEntry(:MonitorID, :MetricName, :SeasonalMetricName)
    RETURNING_VALUES :MetricID, :SeasonalMetricID;
  MonitorEntryID = NEXT VALUE FOR Seq_MonitorEntries;
  INSERT INTO MonitorEntries (MonitorEntryID, MonitorID, YYear, MetricID, SeasonalMetricID, Statistic, VValues)
  VALUES (:MonitorEntryID, :MonitorID, :YYear, :MetricID, :SeasonalMetricID, :Statistic, :VValues);
END^

/* The update names its year and values parameters Year and Values. */
CREATE PROCEDURE usp_UpdateMonitorEntry (
  MonitorEntryID INTEGER, MonitorID INTEGER, "YEAR" INTEGER, MetricName VARCHAR(255),
  SeasonalMetricName VARCHAR(255), Statistic VARCHAR(50), "VALUES" BLOB SUB_TYPE 0) AS
  DECLARE VARIABLE MetricID INTEGER;
  DECLARE VARIABLE SeasonalMetricID INTEGER;
BEGIN
  EXECUTE PROCEDURE usp_ResolveMonitorEntry(:MonitorID, :MetricName, :SeasonalMetricName)
    RETURNING_VALUES :MetricID, :SeasonalMetricID;
  UPDATE MonitorEntries SET MonitorID = :MonitorID, YYear = :"YEAR", MetricID = :MetricID,
    SeasonalMetricID = :SeasonalMetricID, Statistic = :Statistic, VValues = :"VALUES"
  WHERE MonitorEntryID = :MonitorEntryID;
END^

SET TERM ; ^

COMMIT;

/* ------------------------------------------------ external-file tables
   The bulk loads declare these again over the file in their own folder
   (an existing declaration is dropped first); here they name a bare file.
   Their columns are single-byte text so that one character is one byte. */

CREATE TABLE extPopulationEntries EXTERNAL FILE 'extPopulationEntries' (
  PopulationDataSetID CHAR(3) CHARACTER SET NONE, RaceID CHAR(2) CHARACTER SET NONE,
  GenderID CHAR(2) CHARACTER SET NONE, AgeRangeID CHAR(3) CHARACTER SET NONE,
  CColumn CHAR(6) CHARACTER SET NONE, "ROW" CHAR(6) CHARACTER SET NONE,
  YYear CHAR(4) CHARACTER SET NONE, VValue CHAR(20) CHARACTER SET NONE,
  EthnicityID CHAR(2) CHARACTER SET NONE, Crlf CHAR(2) CHARACTER SET NONE);

CREATE TABLE extPopulationGrowthWeights EXTERNAL FILE 'extPopulationGrowthWeights' (
  PopulationDataSetID CHAR(3) CHARACTER SET NONE, YYear CHAR(4) CHARACTER SET NONE,
  SourceColumn CHAR(6) CHARACTER SET NONE, SourceRow CHAR(6) CHARACTER SET NONE,
  TargetColumn CHAR(6) CHARACTER SET NONE, TargetRow CHAR(6) CHARACTER SET NONE,
  RaceID CHAR(2) CHARACTER SET NONE, EthnicityID CHAR(2) CHARACTER SET NONE,
  VValue CHAR(20) CHARACTER SET NONE, Crlf CHAR(2) CHARACTER SET NONE);

CREATE TABLE extIncidenceEntries EXTERNAL FILE 'extIncidenceEntries' (
  IncidenceRateID CHAR(5) CHARACTER SET NONE, CColumn CHAR(6) CHARACTER SET NONE,
  "ROW" CHAR(6) CHARACTER SET NONE, VValue CHAR(20) CHARACTER SET NONE,
  CRLF CHAR(2) CHARACTER SET NONE);

CREATE TABLE extSetupGeographicVariables EXTERNAL FILE 'extSetupGeographicVariables' (
  SetupVariableID CHAR(3) CHARACTER SET NONE, CColumn CHAR(5) CHARACTER SET NONE,
  "ROW" CHAR(5) CHARACTER SET NONE, VValue CHAR(20) CHARACTER SET NONE,
  CRLF CHAR(2) CHARACTER SET NONE);

CREATE TABLE extInflationEntries EXTERNAL FILE 'extInflationEntries' (
  InflationDataSetID CHAR(5) CHARACTER SET NONE, YYear CHAR(4) CHARACTER SET NONE,
  AllGoodsIndex CHAR(20) CHARACTER SET NONE, MedicalCostIndex CHAR(20) CHARACTER SET NONE,
  WageIndex CHAR(20) CHARACTER SET NONE, CRLF CHAR(2) CHARACTER SET NONE);

CREATE TABLE extIncomeGrowthAdjFactors EXTERNAL FILE 'extIncomeGrowthAdjFactors' (
  IncomeGrowthAdjDatasetID CHAR(5) CHARACTER SET NONE, YYear CHAR(4) CHARACTER SET NONE,
  Mean CHAR(20) CHARACTER SET NONE, EndpointGroups CHAR(255) CHARACTER SET NONE,
  CRLF CHAR(2) CHARACTER SET NONE);

CREATE TABLE extQALYEntries EXTERNAL FILE 'extQALYEntries' (
  QALYDatasetID CHAR(3) CHARACTER SET NONE, StartAge CHAR(2) CHARACTER SET NONE,
  EndAge CHAR(2) CHARACTER SET NONE, QALY CHAR(20) CHARACTER SET NONE,
  CRLF CHAR(2) CHARACTER SET NONE);

CREATE TABLE extGridDefPercentageEntries EXTERNAL FILE 'extGridDefPercentageEntries' (
  PercentageID CHAR(10) CHARACTER SET NONE, SourceColumn CHAR(10) CHARACTER SET NONE,
  SourceRow CHAR(10) CHARACTER SET NONE, TargetColumn CHAR(10) CHARACTER SET NONE,
  TargetRow CHAR(10) CHARACTER SET NONE, Percentage CHAR(20) CHARACTER SET NONE,
  NormalizationState CHAR(1) CHARACTER SET NONE, CRLF CHAR(2) CHARACTER SET NONE);

COMMIT;
