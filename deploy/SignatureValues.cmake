# The signing rule of a deployment, checked: KOREKTA_SIGNATURE is off or required, and
# KOREKTA_SIGNER_PINS holds pins of 64 hexadecimal digits separated by commas (spaces around
# them allowed); required needs at least one pin, off none. Sets KOREKTA_PLAIN_SIGNATURE_REQUIRED
# (0 or 1) and KOREKTA_PLAIN_SIGNER_PINS (the pins in lower case, separated by commas); a value
# that breaks the rule stops the configuration with a message naming it. Also runs alone
# (cmake -DKOREKTA_SIGNATURE=... -DKOREKTA_SIGNER_PINS=... -P SignatureValues.cmake), printing
# the two results.
if(NOT KOREKTA_SIGNATURE MATCHES "^(off|required)$")
  message(FATAL_ERROR "KOREKTA_SIGNATURE must be off or required, not \"${KOREKTA_SIGNATURE}\"")
endif()
# The pins, checked one by one and kept in lower case, separated by commas (a ";" would make
# CMake split the value itself).
if(KOREKTA_SIGNER_PINS MATCHES ";")
  message(FATAL_ERROR "KOREKTA_SIGNER_PINS must separate its pins with commas, not \";\"")
endif()
set(signer_pins "")
string(REPLACE "," ";" pin_items "${KOREKTA_SIGNER_PINS}")
foreach(pin IN LISTS pin_items)
  string(STRIP "${pin}" pin)
  string(LENGTH "${pin}" pin_length)
  if(NOT pin MATCHES "^[0-9A-Fa-f]+$" OR NOT pin_length EQUAL 64)
    message(FATAL_ERROR "KOREKTA_SIGNER_PINS must be pins of 64 hexadecimal digits separated by "
                        "commas; \"${pin}\" is not one")
  endif()
  string(TOLOWER "${pin}" pin)
  list(APPEND signer_pins "${pin}")
endforeach()
list(JOIN signer_pins "," KOREKTA_PLAIN_SIGNER_PINS)
if(KOREKTA_SIGNATURE STREQUAL "required")
  if(KOREKTA_PLAIN_SIGNER_PINS STREQUAL "")
    message(FATAL_ERROR "KOREKTA_SIGNATURE is required but KOREKTA_SIGNER_PINS names no pin: "
                        "no build could ever replace a program")
  endif()
  set(KOREKTA_PLAIN_SIGNATURE_REQUIRED 1)
else()
  if(NOT KOREKTA_PLAIN_SIGNER_PINS STREQUAL "")
    message(FATAL_ERROR "KOREKTA_SIGNER_PINS is set but KOREKTA_SIGNATURE is off: pins need "
                        "KOREKTA_SIGNATURE=required")
  endif()
  set(KOREKTA_PLAIN_SIGNATURE_REQUIRED 0)
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  message("required=${KOREKTA_PLAIN_SIGNATURE_REQUIRED} pins=${KOREKTA_PLAIN_SIGNER_PINS}")
endif()
