-- A second setup with a grid definition of its own, which the active setup
-- does not see.
INSERT INTO Setups VALUES (900, 'Other');
INSERT INTO GridDefinitions VALUES (900, 900, 'Elsewhere', 1, 1, 0);
INSERT INTO RegularGridDefinitionDetails VALUES (900, 35.0, -80.0, 1, 1);
