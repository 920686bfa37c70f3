-- An ozone metric of the library whose formula misspells Max.
INSERT INTO Metrics (MetricID, PollutantID, MetricName, HourlyMetricGeneration)
  SELECT NEXT VALUE FOR Seq_Metrics, PollutantID, 'DPeak', 3 FROM Pollutants WHERE PollutantName = 'Ozone';
INSERT INTO CustomMetrics (MetricID, MetricFunction)
  SELECT MetricID, 'Maxx(DailyObservations)' FROM Metrics WHERE MetricName = 'DPeak';
