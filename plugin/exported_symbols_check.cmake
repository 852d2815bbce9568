# Fails unless the library's dynamic symbol table defines exactly the names a host looks up.
# Run as: cmake -DLIBRARY=<path> -DNM=<nm> -P exported_symbols_check.cmake
set(expected GetDescription GetSymbolicName GetTitle PolyviewDlg QXMHistoryWindow QXMIPAddrEdit
    RunReport)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${listing}")
list(TRANSFORM names STRIP)
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
