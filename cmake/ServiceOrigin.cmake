# The service origin is an https origin with one lower-case host and no port,
# path or trailing slash. Test builds may use a loopback http origin with a port.
function(parlune_check_service_origin origin)
  set(label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
  if(origin MATCHES "^https://(${label}(\\.${label})*)$")
    set(host "${CMAKE_MATCH_1}")
  elseif(origin MATCHES "^http://(127\\.0\\.0\\.1|localhost):([0-9]+)$")
    set(host "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 LESS 1 OR CMAKE_MATCH_2 GREATER 65535)
      message(FATAL_ERROR "PARLUNE_SERVICE_ORIGIN '${origin}': port out of range")
    endif()
  else()
    message(FATAL_ERROR
      "PARLUNE_SERVICE_ORIGIN '${origin}' is not a service origin: expected https://<lower-case host> "
      "with no port, path or trailing slash (or http://127.0.0.1:<port> / http://localhost:<port> for test builds)")
  endif()
  set(PARLUNE_SERVICE_HOST "${host}" PARENT_SCOPE)
endfunction()

# parlune_origin_sources(<name> <origin>): the two sources that depend on the service
# origin, generated under <build>/generated/<name>/: the build settings and the packed
# pages (the start page carries the origin). Sets <name>_SETTINGS and <name>_PAGES.
# Everything else is compiled once and linked into every program whatever its origin.
function(parlune_origin_sources name origin)
  parlune_check_service_origin("${origin}")
  set(dir ${PROJECT_BINARY_DIR}/generated/${name})
  set(PARLUNE_SERVICE_ORIGIN "${origin}")
  configure_file(${PROJECT_SOURCE_DIR}/config/build_settings.cpp.in ${dir}/build_settings.cpp @ONLY)
  # The settings file changes with the origin, so a new origin repacks the pages.
  parlune_pack_pages(${dir}/embedded_pages_data.cpp ${origin} ${dir}/build_settings.cpp)
  set(${name}_SETTINGS ${dir}/build_settings.cpp PARENT_SCOPE)
  set(${name}_PAGES ${dir}/embedded_pages_data.cpp PARENT_SCOPE)
endfunction()
