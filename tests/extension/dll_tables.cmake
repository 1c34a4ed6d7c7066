cmake_minimum_required(VERSION 3.25)
# Checks a built DLL's export and import tables (objdump -p):
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> -DEXPORTS=<a;b;...> -P dll_tables.cmake
# The export table must hold exactly EXPORTS (undecorated), and every imported DLL must be one
# that Windows itself provides, so the library needs no compiler runtime beside it.
set(system_dlls kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll shell32.dll
                dwmapi.dll wtsapi32.dll ntdll.dll)

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${DLL} failed: ${rc}")
endif()

# Export names: the lines "\t[   n] name" after "[Ordinal/Name Pointer] Table".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
set(exported "")
if(at GREATER -1)
  string(SUBSTRING "${dump}" ${at} -1 tail)
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" rows "${tail}")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND exported "${name}")
  endforeach()
endif()
list(SORT exported)
set(wanted ${EXPORTS})
list(SORT wanted)
if(NOT exported STREQUAL wanted)
  message(FATAL_ERROR "exports of ${DLL}:\n  found:  ${exported}\n  wanted: ${wanted}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(bad "")
foreach(row IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" name "${row}")
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST system_dlls)
    list(APPEND bad "${name}")
  endif()
endforeach()
if(imports STREQUAL "")
  message(FATAL_ERROR "no import table found in ${DLL}")
endif()
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "${DLL} imports DLLs that are not part of Windows: ${bad}")
endif()
message(STATUS "${DLL}: exports ${exported}; imports ${imports}")
