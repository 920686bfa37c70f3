-- The inflation entry of the currency year leaves the all-goods index empty.
UPDATE InflationEntries SET AllGoodsIndex = NULL WHERE YYear = 2021;
