-- A regular grid whose cells are states: column = state code, one row, one
-- degree a cell, so that column 37 (North Carolina, an eastern state) holds
-- the monitors (35 to 36 N, 79 to 78 W).
INSERT INTO GridDefinitions VALUES (900, 1, 'States', 56, 1, 0);
INSERT INTO RegularGridDefinitionDetails VALUES (900, 35.0, -115.0, 1, 1);
