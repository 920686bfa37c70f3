-- "Tenth Degree" moved south by a degree, with 20 rows per degree of latitude.
UPDATE RegularGridDefinitionDetails SET MinimumLatitude = 32.8, RowsPerLatitude = 20
  WHERE GridDefinitionID = (SELECT GridDefinitionID FROM GridDefinitions WHERE GridDefinitionName = 'Tenth Degree');
