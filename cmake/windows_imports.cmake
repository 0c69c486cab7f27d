# The DLLs the Windows programs may import: Windows' own and the C runtime,
# none of the compiler's runtime DLLs, which are linked in statically. Read
# by the Windows tests and the zip's check.
set(VAULTED_GAME_DLLS dsound.dll gdi32.dll kernel32.dll msvcrt.dll opengl32.dll shell32.dll
    user32.dll winmm.dll)
set(VAULTED_TOOL_DLLS kernel32.dll msvcrt.dll)
