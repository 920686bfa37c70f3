-- "Whole Nation": 10,000 x 9,999 tenth-degree cells from the corner of "Tenth Degree".
INSERT INTO GridDefinitions VALUES (901, 1, 'Whole Nation', 10000, 9999, 0);
INSERT INTO RegularGridDefinitionDetails VALUES (901, 33.8, -84.4, 10, 10);
