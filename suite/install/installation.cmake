# `cmake --install <build> --prefix <root>` lays out an installation root from the list in
# installation_contents.cmake, the one the test root is assembled from: programs and libraries
# that find each other through $ORIGIN (never the build tree), so the root works wherever it is
# copied, with its configuration, signed template, empty flow store, web server and systemd
# units for that root. Each row installs with its package's component ("server", "desktop"),
# which the Debian packages install one at a time (debian/rules).
# Included from the top-level CMakeLists.txt once every target exists.
if(NOT TARGET install-root)
  return()
endif()
set(source ${CMAKE_SOURCE_DIR}/suite/install)

flowtally_installation_contents(contents)
foreach(row ${contents})
  flowtally_installation_row("${row}")
  get_filename_component(folder "${path}" DIRECTORY)
  if(folder STREQUAL "")
    set(folder .)
  endif()
  get_filename_component(name "${path}" NAME)
  if(IS_ABSOLUTE "${what}")
    set(from ${what})
  else()
    set(from ${source}/${what})
  endif()

  if(kind STREQUAL "PROGRAM" OR kind STREQUAL "LIBRARY")
    if(kind STREQUAL "LIBRARY")
      set(folder ${path})
    endif()
    # The server's programs find the root's lib/ from their folder; the desktop's need none
    # of its libraries.
    if(package STREQUAL "server")
      file(RELATIVE_PATH to_lib /root/${folder} /root/lib)
      if(to_lib STREQUAL "")
        set_target_properties(${what} PROPERTIES INSTALL_RPATH "$ORIGIN")
      else()
        set_target_properties(${what} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
      endif()
    endif()
    install(TARGETS ${what} RUNTIME DESTINATION ${folder} COMPONENT ${package}
                            LIBRARY DESTINATION ${folder} COMPONENT ${package})
    # install(TARGETS) rewrites the runtime path; a program then takes its name in the root.
    if(kind STREQUAL "PROGRAM")
      install(CODE "
        set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")
        if(NOT \"$<TARGET_FILE_NAME:${what}>\" STREQUAL \"${name}\")
          file(RENAME \"\${folder}/$<TARGET_FILE_NAME:${what}>\" \"\${folder}/${name}\")
        endif()" COMPONENT ${package})
    endif()
  elseif(kind STREQUAL "FILE")
    install(FILES ${from} DESTINATION ${folder} RENAME ${name} COMPONENT ${package})
  elseif(kind STREQUAL "SCRIPT")
    install(PROGRAMS ${from} DESTINATION ${folder} RENAME ${name} COMPONENT ${package})
  elseif(kind STREQUAL "UNIT")
    install(CODE "
      set(ROOT \"\${CMAKE_INSTALL_PREFIX}\")
      configure_file(\"${from}\" \"${CMAKE_BINARY_DIR}/suite/install/units/${name}\" @ONLY)
      file(INSTALL \"${CMAKE_BINARY_DIR}/suite/install/units/${name}\"
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${folder}\")" COMPONENT ${package})
  elseif(kind STREQUAL "SETTINGS" OR kind STREQUAL "STORE")
    # The administrator's own: installing again into the same root keeps what is there.
    set(keep_private "")
    if(kind STREQUAL "STORE")
      set(from ${CMAKE_BINARY_DIR}/suite/install/empty-flows.db)
      # The flows are for the writer and the readers of its group only.
      set(keep_private "file(CHMOD \"\${target}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)")
    endif()
    install(CODE "
      set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${path}\")
      if(EXISTS \"\${target}\")
        message(STATUS \"Kept: \${target}\")
      else()
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")
        configure_file(\"${from}\" \"\${target}\" COPYONLY)
        ${keep_private}
        message(STATUS \"Installing: \${target}\")
      endif()" COMPONENT ${package})
  elseif(kind STREQUAL "FOLDER")
    install(DIRECTORY DESTINATION ${path} COMPONENT ${package})
  endif()
endforeach()
