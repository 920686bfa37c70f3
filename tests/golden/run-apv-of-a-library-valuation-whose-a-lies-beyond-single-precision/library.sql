-- The library's value of a statistical life, drawn from a Weibull distribution
-- that does not read A, with an A of 1e39, beyond single precision.
UPDATE ValuationFunctions SET A = 1e39 WHERE NameA = 'VSL';
