# cmake -DWINDRES=... -DOBJDUMP=... -DLIST=programs.txt -DGAME=vaulted.exe -P check_manifests.cmake
# Reads the manifest back out of every Windows program the build made (LIST:
# one path a line) and fails unless each holds exactly the one manifest with
# UTF-8 as the active code page and per-monitor DPI awareness (v2, with the
# older true/pm beside it). The game must also stay a window program (GUI
# subsystem), so that Explorer opens no console for it.
# One path a line, in UTF-8 (a plain read would end a line at a non-ASCII
# letter).
file(STRINGS "${LIST}" programs ENCODING UTF-8)
list(LENGTH programs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no programs listed in ${LIST}")
endif()
set(entries
  "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>"
  "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>"
  "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>")
set(failures "")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${WINDRES}" --input "${program}" --input-format coff
                          --output-format rc
                  OUTPUT_VARIABLE rc ERROR_VARIABLE error RESULT_VARIABLE failed)
  if(failed)
    string(APPEND failures "${program}: windres cannot read its resources: ${error}\n")
    continue()
  endif()
  # windres writes each resource as "NAME TYPE /* comment */"; the manifest
  # text follows as string lines with doubled quotes.
  string(REGEX MATCHALL "\n[^\n]* 24 /\\* RT_MANIFEST \\*/" manifests "${rc}")
  list(LENGTH manifests manifest_count)
  if(NOT manifest_count EQUAL 1 OR NOT manifests MATCHES "^\n1 24 ")
    string(APPEND failures "${program}: wanted one manifest with id 1, found: ${manifests}\n")
    continue()
  endif()
  string(REPLACE "\"\"" "\"" text "${rc}")
  foreach(entry IN LISTS entries)
    string(FIND "${text}" "${entry}" at)
    if(at EQUAL -1)
      string(APPEND failures "${program}: its manifest lacks ${entry}\n")
    endif()
  endforeach()
endforeach()
execute_process(COMMAND "${OBJDUMP}" -p "${GAME}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed OR NOT dump MATCHES "Subsystem[\t ]+00000002[\t ]+\\(Windows GUI\\)")
  string(APPEND failures "${GAME}: not a window (GUI subsystem) program\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${count} programs, each with its manifest")
