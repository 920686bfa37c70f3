-- The library's mortality rates miss two counties (rows 13 and 17).
DELETE FROM IncidenceEntries WHERE "ROW" IN (13, 17) AND IncidenceRateID IN
  (SELECT IncidenceRateID FROM IncidenceRates WHERE EndpointGroupID =
    (SELECT EndpointGroupID FROM EndpointGroups WHERE EndpointGroupName = 'Mortality'));
