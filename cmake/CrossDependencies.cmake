# Dependencies of a cross build (win64), taken from the build host without downloading anything:
# nlohmann/json is header-only, GoogleTest is built for the target from Debian's sources, SQLite from the
# amalgamation made of Debian's sqlite3 source (scripts/lib/sqlite-amalgamation.sh).

# Only the json headers, not the whole host include folder, so that no Linux header shadows the target's.
set(TAVREL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TAVREL_HOST_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${TAVREL_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TAVREL_HOST_HEADERS})

if(TAVREL_BUILD_TESTS)
    set(TAVREL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for the target")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${TAVREL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

set(TAVREL_SQLITE_AMALGAMATION "" CACHE PATH "Folder with SQLite's sqlite3.c and sqlite3.h for the journal")
if(TAVREL_SQLITE_AMALGAMATION)
    enable_language(C)
    add_library(tavrel_sqlite3 STATIC ${TAVREL_SQLITE_AMALGAMATION}/sqlite3.c)
    target_include_directories(tavrel_sqlite3 SYSTEM PUBLIC ${TAVREL_SQLITE_AMALGAMATION})
    # The journal's one connection per thread needs no shared cache or extensions loaded at run time.
    target_compile_definitions(tavrel_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
                                                      SQLITE_DQS=0)
    add_library(SQLite::SQLite3 ALIAS tavrel_sqlite3)
endif()
