-- A global setup variable added by hand to "NC Variables" under the name of
-- the sample's gridded median_income, written in other letters.
INSERT INTO SetupVariables SELECT 901, SetupVariableDataSetID, 'Median_Income', NULL FROM SetupVariableDataSets WHERE SetupVariableDataSetName = 'NC Variables';
INSERT INTO SetupGlobalVariables VALUES (901, 52000);
