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
