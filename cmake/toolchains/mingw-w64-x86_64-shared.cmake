# The mingw-w64 cross build with the compiler's runtime as DLLs: Qt's DLLs and the program built against
# them must share one C++ runtime (exceptions and allocations cross between them), so the runtime DLLs
# are shipped beside the program instead of linked into every module.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
