-- Two global setup variables of "NC Variables" that a health impact formula
-- cannot name.
INSERT INTO SetupVariables SELECT 901, SetupVariableDataSetID, 'Median Income', NULL FROM SetupVariableDataSets WHERE SetupVariableDataSetName = 'NC Variables';
INSERT INTO SetupGlobalVariables VALUES (901, 52000);
INSERT INTO SetupVariables SELECT 902, SetupVariableDataSetID, 'POP', NULL FROM SetupVariableDataSets WHERE SetupVariableDataSetName = 'NC Variables';
INSERT INTO SetupGlobalVariables VALUES (902, 1);
