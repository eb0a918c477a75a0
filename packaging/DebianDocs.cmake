# Run by CPack on the staged files before it builds the package: Debian wants programs stripped
# of their symbols and of the .comment and .note sections, manual pages and the changelog
# gzipped (-9n, so no name or time stamp), and a copyright file in the package's documentation
# directory.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")

# The changelog is made from CHANGELOG.md by the build's debian_changelog target.
if(NOT EXISTS "${CPACK_SCOREDEX_CHANGELOG}")
  message(FATAL_ERROR "${CPACK_SCOREDEX_CHANGELOG} is missing: build the debian_changelog target")
endif()

file(COPY ${CPACK_SCOREDEX_COPYRIGHT} ${CPACK_SCOREDEX_CHANGELOG} DESTINATION ${doc}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)

foreach(file "${usr}/share/man/man1/scoredex.1" "${doc}/changelog")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "staged file ${file} is missing")
  endif()
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9nf ${file} failed: ${status}")
  endif()
endforeach()

foreach(program "${usr}/bin/scoredex" "${usr}/libexec/scoredex/scoredex-workbook")
  execute_process(COMMAND "${CPACK_SCOREDEX_STRIP}" --remove-section=.comment
                          --remove-section=.note "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_SCOREDEX_STRIP} ${program} failed: ${status}")
  endif()
endforeach()
