# Run by CPack once the release's files are staged and before they are zipped: signs
# korekta.exe when a signing key and certificate are given (environment variables
# KOREKTA_SIGNING_KEY and KOREKTA_SIGNING_CERT, or the cache variables of the same names),
# with the signing time set to SOURCE_DATE_EPOCH when there is one: the same key over the same
# bytes then gives the same signed file. Without a key the release is left unsigned.
set(key "$ENV{KOREKTA_SIGNING_KEY}")
set(cert "$ENV{KOREKTA_SIGNING_CERT}")
if(key STREQUAL "")
  set(key "${CPACK_KOREKTA_SIGNING_KEY}")
endif()
if(cert STREQUAL "")
  set(cert "${CPACK_KOREKTA_SIGNING_CERT}")
endif()
if(key STREQUAL "" AND cert STREQUAL "")
  message(STATUS "korekta.exe is not signed: no KOREKTA_SIGNING_KEY and KOREKTA_SIGNING_CERT")
  return()
endif()
if(key STREQUAL "" OR cert STREQUAL "" OR NOT EXISTS "${key}" OR NOT EXISTS "${cert}")
  message(FATAL_ERROR "Signing korekta.exe needs both KOREKTA_SIGNING_KEY and "
                      "KOREKTA_SIGNING_CERT to name existing files (key: \"${key}\", "
                      "certificate: \"${cert}\")")
endif()
find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
  message(FATAL_ERROR "Signing korekta.exe needs osslsigncode (Debian package osslsigncode)")
endif()
set(time "$ENV{SOURCE_DATE_EPOCH}")
if(time STREQUAL "")
  set(time "${CPACK_KOREKTA_SOURCE_DATE_EPOCH}")
endif()
set(time_option)
if(NOT time STREQUAL "")
  set(time_option -time ${time})
endif()
set(exe "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/korekta.exe")
execute_process(
  COMMAND ${OSSLSIGNCODE} sign -certs ${cert} -key ${key} -h sha256 -n korekta ${time_option}
          -in ${exe} -out ${exe}.signed
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  file(REMOVE ${exe}.signed)
  message(FATAL_ERROR "osslsigncode could not sign korekta.exe: ${output}")
endif()
file(RENAME ${exe}.signed ${exe})
message(STATUS "korekta.exe signed with ${cert}")
