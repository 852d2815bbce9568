# `cmake --install <build> --prefix <root>` lays out an installation root that works wherever
# it is copied: the runner as cgi-bin/Tabulon.exe, the import tools and the patcher in bin/, the
# service libraries in lib/ (found through $ORIGIN, never through the build tree), the service
# and report configuration, the signed template, an empty flow store, the output and log
# folders, and the web server's configuration with its start script bin/serve.
# Included from the top-level CMakeLists.txt once every target exists.
if(NOT TARGET install-root)
  return()
endif()
set(source ${CMAKE_SOURCE_DIR}/suite/install)

set_target_properties(tabulon flowimport flowgen qxpather PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
set_target_properties(ktbmain qxreportscommon QXPolyviewReport FlowtallyContainers
                      PROPERTIES INSTALL_RPATH "$ORIGIN")

# install(TARGETS) sets the runtime path; the runner then takes the name web servers call.
install(TARGETS tabulon RUNTIME DESTINATION cgi-bin)
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/cgi-bin/tabulon\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/cgi-bin/Tabulon.exe\")")
install(TARGETS flowimport flowgen qxpather RUNTIME DESTINATION bin)
install(TARGETS ktbmain qxreportscommon QXPolyviewReport FlowtallyContainers
        LIBRARY DESTINATION lib)
install(PROGRAMS ${source}/serve.sh DESTINATION bin RENAME serve)

install(FILES ${source}/svc.conf DESTINATION .)
install(FILES ${source}/config/reports.ini DESTINATION config)
install(FILES ${source}/config/lang/en.ini DESTINATION config/lang)
install(FILES ${CMAKE_BINARY_DIR}/install-root/templates/poly_view.html DESTINATION templates)
install(FILES ${source}/setup/install-template.cfg ${source}/setup/poly_view.html
              ${source}/setup/report.css DESTINATION setup)
install(FILES ${source}/web/lighttpd.conf DESTINATION web)
install(DIRECTORY DESTINATION output)
install(DIRECTORY DESTINATION log)
install(DIRECTORY DESTINATION web/empty)

# An empty flow store, made by the build's own flowgen.
set(empty_store ${CMAKE_BINARY_DIR}/suite/install/empty-flows.db)
add_custom_command(
  OUTPUT ${empty_store}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${empty_store}
  COMMAND $<TARGET_FILE:flowgen> --records 0 ${empty_store}
  DEPENDS flowgen
  COMMENT "Creating the installation's empty flow store"
  VERBATIM)
add_custom_target(empty-flow-store ALL DEPENDS ${empty_store})

# The store and the web settings belong to the administrator once installed: installing
# again into the same root keeps them.
foreach(pair "${empty_store}|data/flows.db" "${source}/web/settings.conf|web/settings.conf")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  install(CODE "
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${to}\")
    if(EXISTS \"\${target}\")
      message(STATUS \"Kept: \${target}\")
    else()
      get_filename_component(folder \"\${target}\" DIRECTORY)
      file(INSTALL \"${from}\" DESTINATION \"\${folder}\")
      get_filename_component(name \"${from}\" NAME)
      get_filename_component(wanted \"${to}\" NAME)
      if(NOT name STREQUAL wanted)
        file(RENAME \"\${folder}/\${name}\" \"\${target}\")
      endif()
    endif()")
endforeach()
