LOAD nowhere.ctl
