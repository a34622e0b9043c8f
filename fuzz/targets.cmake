# The fuzz targets, one per parser of outside input, each in <target>.cpp with its seeds in
# corpus/<target>. The build includes this file; scripts/fuzz runs it as a script
# (cmake -P fuzz/targets.cmake), which prints them one a line, so both read the one list.
set(VORLIX_FUZZ_TARGETS sse_reader json_yaml_writers config_file git_output import_matcher api_key_input
    release_answer secret_scanner diff_places)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(target IN LISTS VORLIX_FUZZ_TARGETS)
    message(NOTICE "${target}")
  endforeach()
endif()
