-- The library's mortality rates miss two counties (rows 13 and 17), and its
-- rate of ages 85-99 a third (row 15); its rate of respiratory admissions
-- reaches every county.
DELETE FROM IncidenceEntries WHERE "ROW" IN (13, 17) AND IncidenceRateID IN
  (SELECT IncidenceRateID FROM IncidenceRates WHERE EndpointGroupID =
    (SELECT EndpointGroupID FROM EndpointGroups WHERE EndpointGroupName = 'Mortality'));
DELETE FROM IncidenceEntries WHERE "ROW" = 15 AND IncidenceRateID IN
  (SELECT IncidenceRateID FROM IncidenceRates WHERE StartAge = 85 AND EndpointGroupID =
    (SELECT EndpointGroupID FROM EndpointGroups WHERE EndpointGroupName = 'Mortality'));
