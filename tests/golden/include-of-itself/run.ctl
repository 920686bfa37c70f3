LOAD run.ctl
