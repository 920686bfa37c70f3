# Builds the tests' template database: an empty embedded database on which
# isql-fb runs db/schema.sql. Called with -DSCHEMA=<schema.sql> -DOUTPUT=<file>.
get_filename_component(_dir ${OUTPUT} DIRECTORY)
set(_work ${_dir}/template-work)
file(REMOVE_RECURSE ${_work})
file(MAKE_DIRECTORY ${_work})
file(WRITE ${_work}/create.sql
  "CREATE DATABASE '${_work}/template.fdb' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n"
  "INPUT '${SCHEMA}';\n")
# The same private lock folder as the tests (tests/support/TestDatabase.cpp).
execute_process(COMMAND id -u OUTPUT_VARIABLE _uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(_lock /tmp/kestro-firebird-${_uid})
if(DEFINED ENV{FIREBIRD_LOCK})
  set(_lock $ENV{FIREBIRD_LOCK})
endif()
file(MAKE_DIRECTORY ${_lock})
execute_process(COMMAND ${CMAKE_COMMAND} -E env FIREBIRD_LOCK=${_lock} isql-fb -q -b -i ${_work}/create.sql
  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _err STREQUAL "")
  file(REMOVE_RECURSE ${_work})
  message(FATAL_ERROR "db/schema.sql failed in isql-fb: ${_err}")
endif()
# Test databases are copies thrown away with their test: they write without
# waiting for the disk (a forced write per page costs a test most of its time).
execute_process(COMMAND ${CMAKE_COMMAND} -E env FIREBIRD_LOCK=${_lock}
                        gfix -write async ${_work}/template.fdb -user SYSDBA
  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  file(REMOVE_RECURSE ${_work})
  message(FATAL_ERROR "gfix -write async failed on the template database: ${_err}")
endif()
file(RENAME ${_work}/template.fdb ${OUTPUT})
file(REMOVE_RECURSE ${_work})
