# Where an install puts things: programs, manuals, integrations, schemas and
# documents, in the GNU layout under the prefix. The -testing variant stays
# in the build tree.
include(GNUInstallDirs)

set(zentor_programs zentor-usage zentor-usage-status zentor-usage-top)
set(zentor_manuals doc/zentor-usage.1 doc/zentor-usage-status.1 doc/zentor-usage-top.1)
install(TARGETS ${zentor_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manuals and the changelog go in compressed with gzip -9n (no name, no
# time stamp), as Debian wants them and man reads them everywhere.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(zentor_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
endfunction()

set(zentor_compressed)
foreach(manual ${zentor_manuals})
  get_filename_component(name ${manual} NAME)
  zentor_gzip(${manual} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  list(APPEND zentor_compressed ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
zentor_gzip(doc/changelog ${CMAKE_BINARY_DIR}/man/changelog.gz)
list(APPEND zentor_compressed ${CMAKE_BINARY_DIR}/man/changelog.gz)
add_custom_target(zentor_compressed_docs ALL DEPENDS ${zentor_compressed})

install(FILES doc/zentor-usage.schema.json doc/zentor-usage-status.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zentor-usage)
if(EXISTS ${CMAKE_SOURCE_DIR}/contrib)
  install(DIRECTORY contrib/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zentor-usage/contrib
          USE_SOURCE_PERMISSIONS PATTERN completions EXCLUDE PATTERN systemd EXCLUDE)
endif()

# The alerts' systemd user units, in lib/systemd/user/ where systemd looks
# for a package's own (under /usr and /usr/local). The service runs the
# program by its path under the prefix, which is known only when the
# install runs (cmake --install --prefix), so it is written then, straight
# into the tree being installed: a file of the build tree would be shared
# by installs into different prefixes.
set(zentor_unit_dir lib/systemd/user)
install(FILES contrib/systemd/zentor-usage-alerts.timer DESTINATION ${zentor_unit_dir})
install(CODE "
  set(ZENTOR_USAGE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${ZENTOR_USAGE_BINDIR}\")
    set(ZENTOR_USAGE_BINDIR \"\${CMAKE_INSTALL_PREFIX}/\${ZENTOR_USAGE_BINDIR}\")
  endif()
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${zentor_unit_dir}/zentor-usage-alerts.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/contrib/systemd/zentor-usage-alerts.service.in\"
                 \"\${unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
")

# Shell completions, where each shell looks for its vendors' own. bash loads
# a file by the command's name, so the one file goes in under each.
set(zentor_completions ${CMAKE_SOURCE_DIR}/contrib/completions)
foreach(program zentor-usage zentor-usage-status zentor-usage-top)
  install(FILES ${zentor_completions}/zentor-usage
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
  install(FILES ${zentor_completions}/_${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${zentor_completions}/${program}.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endforeach()

# The documents directory holds what Debian asks of every package: the
# licence as "copyright" and the changelog.
set(zentor_docdir ${CMAKE_INSTALL_DATADIR}/doc/zentor-usage)
install(FILES README.md DESTINATION ${zentor_docdir})
install(FILES LICENSE DESTINATION ${zentor_docdir} RENAME copyright)
install(FILES ${CMAKE_BINARY_DIR}/man/changelog.gz DESTINATION ${zentor_docdir})
