# Which service origins the build accepts, and that a refused one stops the configure
# step of the real project with a clear message.
include(${SOURCE_DIR}/cmake/ServiceOrigin.cmake)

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

set(refused "https://talk.drovane.com/" "http://talk.drovane.com" "https://Talk.drovane.com"
            "https://talk.drovane.com:443" "https://talk..com" "https://-a.com" "https://a.com/path"
            "talk.drovane.com" "" "https://user@a.com" "http://10.0.0.1:80" "http://127.0.0.1:70000")
# One folder for all: after the first configure the compilers are known, and each
# refused origin stops the next one at once.
file(REMOVE_RECURSE ${WORK_DIR}/refused)
foreach(origin ${refused} "")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/refused "-DPARLUNE_SERVICE_ORIGIN=${origin}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "origin '${origin}' was accepted")
  endif()
  string(REGEX REPLACE "[ \n]+" " " flat "${err}")
  if(NOT flat MATCHES "PARLUNE_SERVICE_ORIGIN '[^']*':? (is not a service origin|port out of range)")
    message(FATAL_ERROR "origin '${origin}': unclear message:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR}/refused)
message(STATUS "service origin checks passed")
