# Read by CPack before it packs: the archive's dates are SOURCE_DATE_EPOCH, the configured one
# unless the environment sets its own.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND NOT "${CPACK_KOREKTA_SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_KOREKTA_SOURCE_DATE_EPOCH}")
endif()
