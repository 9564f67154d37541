# Makes the shipped database from its schema, only when the program folder has
# none: an existing record.db holds the user's data and is never touched.
#   cmake -DSQLITE3_SHELL=... -DSCHEMA=.../record.sql -DOUT=.../Data/record.db -P MakeRecordDb.cmake
if(EXISTS "${OUT}")
  return()
endif()
get_filename_component(_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
set(_tmp "${OUT}.new")
file(REMOVE "${_tmp}")
execute_process(COMMAND "${SQLITE3_SHELL}" -bail "${_tmp}"
                INPUT_FILE "${SCHEMA}"
                RESULT_VARIABLE _rc
                ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  file(REMOVE "${_tmp}")
  message(FATAL_ERROR "record.db could not be made from ${SCHEMA}: ${_err}")
endif()
file(RENAME "${_tmp}" "${OUT}")
message(STATUS "Made ${OUT}")
