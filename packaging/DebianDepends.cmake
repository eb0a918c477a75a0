# Run by CPack after it has built the package, before it copies it out: a package whose Depends
# field is empty would install where the C and C++ runtime libraries are missing and fail there
# at start. CPack only warns when it cannot run dpkg-shlibdeps (dpkg-dev) or file, and makes the
# package anyway; here that fails the build, and neither this package nor one of an earlier
# build is left in the output directory for someone to install.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(name "${deb}" NAME)
  execute_process(COMMAND dpkg-deb --field "${deb}" Depends RESULT_VARIABLE status
                  OUTPUT_VARIABLE depends ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR depends STREQUAL "")
    file(REMOVE "${deb}" "${CPACK_OUTPUT_FILE_PREFIX}/${name}")
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --field ${deb} Depends failed (${status}): ${error}")
  endif()
  if(depends STREQUAL "")
    message(FATAL_ERROR
            "${name} would have no Depends field: dpkg-shlibdeps (package dpkg-dev) and file "
            "must be installed to find the libraries it needs")
  endif()
endforeach()
