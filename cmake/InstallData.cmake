# Installs the bundled content (run by `cmake --install`): the files under resources/data that
# the repository tracks (the whole folder when the source tree is not a git checkout), and the
# files the build drew into its own data folder (quen_built_files, relative to it), each at the
# same place below the destination. Set by Install.cmake: quen_data_source, quen_built_source,
# quen_data_dest, quen_git, quen_built_files.
if(NOT IS_ABSOLUTE "${quen_data_dest}")
  set(quen_data_dest "${CMAKE_INSTALL_PREFIX}/${quen_data_dest}")
endif()

set(tracked "")
set(listed 1)
if(quen_git)
  execute_process(COMMAND "${quen_git}" -c core.quotepath=off ls-files --full-name -- .
                  WORKING_DIRECTORY "${quen_data_source}"
                  OUTPUT_VARIABLE tracked RESULT_VARIABLE listed ERROR_QUIET)
endif()

if(NOT listed EQUAL 0)
  file(INSTALL "${quen_data_source}/" DESTINATION "${quen_data_dest}")
else()
  # ls-files names paths from the top of the checkout; keep them relative to the data folder.
  execute_process(COMMAND "${quen_git}" rev-parse --show-prefix WORKING_DIRECTORY "${quen_data_source}"
                  OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" tracked "${tracked}")
  string(LENGTH "${prefix}" n)
  foreach(path IN LISTS tracked)
    if(path)
      string(SUBSTRING "${path}" ${n} -1 rel)
      get_filename_component(dir "${rel}" DIRECTORY)
      file(INSTALL "${quen_data_source}/${rel}" DESTINATION "${quen_data_dest}/${dir}")
    endif()
  endforeach()
endif()

foreach(rel IN LISTS quen_built_files)
  if(EXISTS "${quen_built_source}/${rel}")
    get_filename_component(dir "${rel}" DIRECTORY)
    file(INSTALL "${quen_built_source}/${rel}" DESTINATION "${quen_data_dest}/${dir}")
  endif()
endforeach()
