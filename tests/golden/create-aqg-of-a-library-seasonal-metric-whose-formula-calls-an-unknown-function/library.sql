-- A seasonal metric of PM2.5's D24HourMean in the library whose formula
-- misspells Mean: one season of the year's first two days.
INSERT INTO SeasonalMetrics (SeasonalMetricID, MetricID, SeasonalMetricName)
  SELECT NEXT VALUE FOR Seq_SeasonalMetrics, m.MetricID, 'FirstDays' FROM Metrics m
  JOIN Pollutants p ON p.PollutantID = m.PollutantID WHERE p.PollutantName = 'PM2.5' AND m.MetricName = 'D24HourMean';
INSERT INTO SeasonalMetricSeasons (SeasonalMetricSeasonID, SeasonalMetricID, StartDay, EndDay, SeasonalMetricType,
    MetricFunction)
  SELECT NEXT VALUE FOR Seq_SeasonalMetricSeasons, SeasonalMetricID, 0, 1, 1, 'Meen(SeasonalMetricValues)'
  FROM SeasonalMetrics WHERE SeasonalMetricName = 'FirstDays';
