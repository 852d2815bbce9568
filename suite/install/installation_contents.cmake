# What an installation root holds, one row per piece: how it gets there, what it is made from,
# where it lies in the root, and which Debian package carries it. suite/install/CMakeLists.txt
# assembles the test root build/install-root from this list and installation.cmake installs it
# with `cmake --install`, so that what the tests run is what ships.
#
#   PROGRAM   target  path    a program; the test root links to the build's file
#   LIBRARY   target  folder  a shared library, found by the programs through $ORIGIN
#   FILE      source  path    a file of suite/install, or a built file (an absolute path)
#   SCRIPT    source  path    an executable file of suite/install
#   UNIT      source  path    a systemd unit: @ROOT@ becomes the root's absolute path
#   SETTINGS  source  path    the administrator's file: installing again keeps the one there
#   STORE     -       path    the flow store: installed empty (and kept), sample traffic in
#                             the test root
#   FOLDER    -       path    a folder, empty as installed
#
# flowtally_installation_contents(OUT): sets OUT to the rows as "KIND|WHAT|PATH|PACKAGE".
function(flowtally_installation_contents out)
  set(source ${CMAKE_SOURCE_DIR}/suite/install)
  set(rows
    "PROGRAM|tabulon|cgi-bin/Tabulon.exe|server"
    "PROGRAM|flowimport|bin/flowimport|server"
    "PROGRAM|flowgen|bin/flowgen|server"
    "PROGRAM|flowcollect_bin|bin/flowcollect|server"
    "PROGRAM|flowcapture|bin/flowcapture|server"
    "PROGRAM|qxpather|bin/qxpather|server"
    "LIBRARY|ktbmain|lib|server"
    "LIBRARY|qxreportscommon|lib|server"
    "LIBRARY|QXPolyviewReport|lib|server"
    "LIBRARY|FlowtallyContainers|lib|server"
    "SCRIPT|serve.sh|bin/serve|server"
    "SCRIPT|web-password.sh|bin/web-password|server"
    "FILE|svc.conf|svc.conf|server"
    "FILE|config/reports.ini|config/reports.ini|server"
    "FILE|config/lang/en.ini|config/lang/en.ini|server"
    "FILE|${CMAKE_BINARY_DIR}/suite/install/signed/poly_view.html|templates/poly_view.html|server"
    "FILE|web/lighttpd.conf|web/lighttpd.conf|server"
    "FILE|web/login-anyone.conf|web/login-anyone.conf|server"
    "FILE|web/login-password.conf|web/login-password.conf|server"
    "FILE|web/transport-http.conf|web/transport-http.conf|server"
    "FILE|web/transport-https.conf|web/transport-https.conf|server"
    "SETTINGS|web/settings.conf|web/settings.conf|server"
    "UNIT|systemd/flowcollect.service|systemd/flowcollect.service|server"
    "UNIT|systemd/flowcapture@.service|systemd/flowcapture@.service|server"
    "UNIT|systemd/flowtally-web.service|systemd/flowtally-web.service|server"
    "STORE||data/flows.db|server"
    "FOLDER||output|server"
    "FOLDER||log|server"
    "FOLDER||web/empty|server"
  )
  # The template's sources and the script that signs them, for re-signing an edited copy.
  file(GLOB setup RELATIVE ${source} ${source}/setup/*)
  foreach(file ${setup})
    list(APPEND rows "FILE|${file}|${file}|server")
  endforeach()
  if("plugin" IN_LIST QX_PARTS)
    # The viewer lies two folders below the root, where the plug-in finds the root's
    # config/ini/application_services.ini; libPolyview.so lies in desktop/lib beside it.
    list(APPEND rows
      "PROGRAM|hostviewer|desktop/bin/hostviewer|desktop"
      "LIBRARY|Polyview|desktop/lib|desktop"
      "FILE|config/ini/application_services.ini|config/ini/application_services.ini|desktop")
  endif()
  set(${out} ${rows} PARENT_SCOPE)
endfunction()

# flowtally_installation_row(ROW): sets kind, what, path and package from one row.
macro(flowtally_installation_row row)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 kind)
  list(GET fields 1 what)
  list(GET fields 2 path)
  list(GET fields 3 package)
endmacro()
