-- A regular grid definition of density 0.
UPDATE RegularGridDefinitionDetails SET ColumnsPerLongitude = 0
  WHERE GridDefinitionID = (SELECT GridDefinitionID FROM GridDefinitions WHERE GridDefinitionName = 'Tenth Degree');
