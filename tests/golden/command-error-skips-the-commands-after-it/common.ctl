%CFG% run.cfg
