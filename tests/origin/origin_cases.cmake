# Which service origins the build accepts, and that a refused one stops the configure
# step of the real project with a clear message.
#
# Run with -DCHECK_ORIGIN=<origin> it only checks that one origin, so that each refused
# origin can stop a process of its own.
include(${SOURCE_DIR}/cmake/ServiceOrigin.cmake)
if(DEFINED CHECK_ORIGIN)
  parlune_check_service_origin("${CHECK_ORIGIN}")
  return()
endif()

set(accepted "https://talk.drovane.com|talk.drovane.com" "https://a-b.example|a-b.example"
             "http://127.0.0.1:8765|127.0.0.1" "http://localhost:1|localhost")
foreach(pair ${accepted})
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 origin)
  list(GET parts 1 host)
  parlune_check_service_origin("${origin}")
  if(NOT PARLUNE_SERVICE_HOST STREQUAL host)
    message(FATAL_ERROR "${origin}: host '${PARLUNE_SERVICE_HOST}', expected '${host}'")
  endif()
endforeach()

# expect_refused(<origin> <command>...): the command fails and says why.
function(expect_refused origin)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "origin '${origin}' was accepted")
  endif()
  string(REGEX REPLACE "[ \n]+" " " flat "${err}")
  if(NOT flat MATCHES "PARLUNE_SERVICE_ORIGIN '[^']*':? (is not a service origin|port out of range)")
    message(FATAL_ERROR "origin '${origin}': unclear message:\n${err}")
  endif()
endfunction()

set(refused "https://talk.drovane.com/" "http://talk.drovane.com" "https://Talk.drovane.com"
            "https://talk.drovane.com:443" "https://talk..com" "https://-a.com" "https://a.com/path"
            "talk.drovane.com" "" "https://user@a.com" "http://10.0.0.1:80" "http://127.0.0.1:70000")
foreach(origin ${refused} "")
  expect_refused("${origin}" ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} "-DCHECK_ORIGIN=${origin}"
                 -P ${CMAKE_CURRENT_LIST_FILE})
endforeach()

# The real project's configure step checks the origin it is given.
file(REMOVE_RECURSE ${WORK_DIR}/refused)
expect_refused("https://talk.drovane.com/" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/refused
               "-DPARLUNE_SERVICE_ORIGIN=https://talk.drovane.com/")
file(REMOVE_RECURSE ${WORK_DIR}/refused)
message(STATUS "service origin checks passed")
