# Build helpers shared by every deliverable.
#
# A deliverable's folder src/<name>/ holds its sources, headers, tests (*_test.cpp),
# benchmarks (*_bench.cpp) and export lists (*.exports, one symbol a line, '#' starts a
# comment).  The sources are globbed, so adding a module is adding its files.
#
# Installing gives an SDK, and a library made with zorva_shared() gets all of it by itself:
#   lib/libNAME.so.<major>.<minor>, its soname libNAME.so.<major> and the development link
#     libNAME.so, with the run path $ORIGIN so that it finds the suite's other libraries
#     beside it;
#   include/zorva/<folder>/ with the library's public headers, so that callers keep writing
#     #include "basekit/heap.h" with -I<prefix>/include/zorva;
#   lib/pkgconfig/zorva-NAME.pc and the imported target Zorva::NAME of the CMake package
#     (find_package(Zorva CONFIG)), both requiring the suite's libraries that NAME links.
# The public headers of a library are, in each folder of its export lists:
#   - every header that declares an exported function, that is one with a line starting with
#     ZORVA_API (as the header beside each X.exports does), except *_internal.h and
#     *_testing.h, and
#   - the headers named in the folder's optional list file "public.headers" (one file name a
#     line, '#' starts a comment), for headers of the interface that export no function:
#     types and constants that public headers include.
# Every other header (internal, testing) stays out.  A public header may include only public
# headers, of its own library or of the libraries it links, and platform/api.h; the SDK test
# compiles each installed header alone to hold the rule.  (A header that gains its first
# ZORVA_API is seen at the next configure; a new header file reconfigures by itself.)

set(ZORVA_LIB_TARGETS "" CACHE INTERNAL "")
set(ZORVA_LIBS_WITHOUT_EXPORTS "" CACHE INTERNAL "")
set(ZORVA_INTERNAL_LIBS "" CACHE INTERNAL "")
# Installed libraries that export another library's names on purpose (the driver facade): in the
# SDK, kept out of the symbols test's clash check.
set(ZORVA_FORWARDER_LIBS "" CACHE INTERNAL "")
set(ZORVA_STATIC_TARGETS "" CACHE INTERNAL "")
set(ZORVA_TEST_LIB_TARGETS "" CACHE INTERNAL "")
set(ZORVA_LIB_PROGRAMS "" CACHE INTERNAL "")
set(ZORVA_LOADER_STUBS "" CACHE INTERNAL "")
set(ZORVA_SOVERSION ${PROJECT_VERSION_MAJOR})
# Where an installed library looks for the others, and an installed program for the libraries.
set(ZORVA_LIB_RPATH "$ORIGIN")
file(RELATIVE_PATH _zorva_bin_to_lib /p/${CMAKE_INSTALL_BINDIR} /p/${CMAKE_INSTALL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${_zorva_bin_to_lib}")

include(${CMAKE_CURRENT_LIST_DIR}/zorva_fuzz.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/zorva_java.cmake)

# zorva_objects(NAME [DIR dir] [EXCLUDE regex...] [PREFIX prefix])
# An object library NAME_obj of every non-test source in DIR (default: this folder); with
# PREFIX, only of the sources whose file name starts with it (one concern of a folder that
# holds several).
function(zorva_objects name)
    cmake_parse_arguments(A "" "DIR;PREFIX" "EXCLUDE" ${ARGN})
    if(NOT A_DIR)
        set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(p "${A_PREFIX}")
    file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/${p}*.cpp ${A_DIR}/${p}*.c ${A_DIR}/${p}*.S)
    list(FILTER srcs EXCLUDE REGEX "_(test|bench|fuzz)\\.(cpp|c)$")
    foreach(ex IN LISTS A_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "${ex}")
    endforeach()
    add_library(${name}_obj OBJECT ${srcs})
    target_compile_definitions(${name}_obj PRIVATE ZORVA_BUILDING_${name}=1)
endfunction()

# Writes the version script of NAME from the *.exports files of the given folders: C names
# under the suite's version node, or with CXX_API C++ name patterns (zplat::*) under the node
# NAME_PRIVATE, for an interface that only the suite's own libraries use.
function(zorva_version_script name out)
    cmake_parse_arguments(A "CXX_API" "" "" ${ARGN})
    set(dirs ${A_UNPARSED_ARGUMENTS})
    set(syms "")
    foreach(d IN LISTS dirs)
        file(GLOB lists CONFIGURE_DEPENDS ${d}/*.exports)
        list(SORT lists)
        foreach(f IN LISTS lists)
            # An edited export list reconfigures, so the version script follows it.
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
            file(STRINGS ${f} lines)
            foreach(l IN LISTS lines)
                string(REGEX REPLACE "#.*$" "" l "${l}")
                string(STRIP "${l}" l)
                if(NOT l STREQUAL "")
                    string(APPEND syms "    ${l};\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
    if(syms STREQUAL "")
        set(body "{\n  local: *;\n};\n")
    elseif(A_CXX_API)
        string(TOUPPER "${name}_PRIVATE" node)
        string(REPLACE "\n    " "\n      " syms "\n${syms}")
        set(body "${node} {\n  global:\n    extern \"C++\" {${syms}    };\n  local: *;\n};\n")
    else()
        set(body "ZORVA_${ZORVA_SOVERSION} {\n  global:\n${syms}  local: *;\n};\n")
    endif()
    file(CONFIGURE OUTPUT ${out} CONTENT "${body}")
endfunction()

# The names of the export lists in the given folders.
function(zorva_export_names out)
    set(names "")
    foreach(d IN LISTS ARGN)
        file(GLOB lists CONFIGURE_DEPENDS ${d}/*.exports)
        foreach(f IN LISTS lists)
            file(STRINGS ${f} lines)
            foreach(l IN LISTS lines)
                string(REGEX REPLACE "#.*$" "" l "${l}")
                string(STRIP "${l}" l)
                if(NOT l STREQUAL "")
                    list(APPEND names ${l})
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# The public headers (see above) of the export-list folders given.
function(zorva_public_headers out)
    set(found "")
    foreach(d IN LISTS ARGN)
        file(GLOB headers CONFIGURE_DEPENDS ${d}/*.h)
        list(FILTER headers EXCLUDE REGEX "_(internal|testing)\\.h$")
        foreach(h IN LISTS headers)
            file(STRINGS ${h} api REGEX "^[ \t]*ZORVA_API[ \t]" LIMIT_COUNT 1)
            if(api)
                list(APPEND found ${h})
            endif()
        endforeach()
        if(EXISTS ${d}/public.headers)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${d}/public.headers)
            file(STRINGS ${d}/public.headers lines)
            foreach(l IN LISTS lines)
                string(REGEX REPLACE "#.*$" "" l "${l}")
                string(STRIP "${l}" l)
                if(l STREQUAL "")
                    continue()
                endif()
                if(NOT EXISTS ${d}/${l})
                    message(FATAL_ERROR "${d}/public.headers names ${l}, which is not there")
                endif()
                list(APPEND found ${d}/${l})
            endforeach()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES found)
    list(SORT found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Installs libNAME.so with its public headers, its pkg-config file and its place in the CMake
# package.  DEPENDS: the suite's libraries it links.
# INTERNAL: a library for the suite's own libraries only (libzplatform.so): installed beside
# them, and in the CMake package as what the others need, but without headers or .pc file.
function(zorva_install_library name)
    cmake_parse_arguments(A "INTERNAL" "" "DEPENDS;EXPORT_DIRS" ${ARGN})
    set_target_properties(${name} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${ZORVA_SOVERSION} INSTALL_RPATH "${ZORVA_LIB_RPATH}")
    install(TARGETS ${name} EXPORT ZorvaTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    if(A_INTERNAL)
        set(ZORVA_INTERNAL_LIBS ${ZORVA_INTERNAL_LIBS} ${name} CACHE INTERNAL "")
        return()
    endif()
    target_include_directories(${name} INTERFACE
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zorva>)
    foreach(d IN LISTS A_EXPORT_DIRS)
        zorva_public_headers(headers ${d})
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${d})
        if(headers)
            install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorva/${folder})
        endif()
    endforeach()

    # The .pc file finds the prefix from its own place, so it stays right for any
    # `cmake --install --prefix`.
    file(RELATIVE_PATH up /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
    string(REGEX REPLACE "/$" "" up "${up}")
    set(requires "")
    foreach(dep IN LISTS A_DEPENDS)
        list(APPEND requires zorva-${dep})
    endforeach()
    list(JOIN requires ", " requires)
    # The comment that opens the library's CMakeLists.txt says what it is, in its first
    # sentence: "# NAME: what it is."
    set(description "The ${name} library of the Zorva suite")
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt lines LIMIT_COUNT 8)
    set(comment "")
    foreach(l IN LISTS lines)
        if(NOT l MATCHES "^#")
            break()
        endif()
        string(REGEX REPLACE "^# *" "" l "${l}")
        string(APPEND comment " ${l}")
    endforeach()
    if(comment MATCHES "^ ${name}: ([^.]+)")
        set(description "${CMAKE_MATCH_1}")
    endif()
    set(pc ${CMAKE_CURRENT_BINARY_DIR}/zorva-${name}.pc)
    file(CONFIGURE OUTPUT ${pc} @ONLY CONTENT [[prefix=${pcfiledir}/@up@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@/zorva

Name: zorva-@name@
Description: @description@
Version: @PROJECT_VERSION@
Requires: @requires@
Cflags: -I${includedir}
Libs: -L${libdir} -l@name@
]])
    install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# The platform layer is one shared library, libzplatform.so, loaded once per process: the
# thread's last error, the event and thread tables, the message-box route, the drive table and
# the named objects exist once, whichever library calls.  Every library, test and benchmark
# links it; naming platform_obj among OBJECTS or LINKS (as folders did while the layer was
# compiled into each library) means the same and is taken as zplatform.
set(ZORVA_PLATFORM_TARGET zplatform)
# Linked even by a library that does not call it yet (the compiler's default --as-needed would
# drop it), so that it is the first of the suite's libraries in every process.
set(CMAKE_LINK_LIBRARY_USING_ZORVA_ALWAYS
    "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_ZORVA_ALWAYS_SUPPORTED TRUE)
function(zorva_without_platform_objects out)
    set(items ${ARGN})
    list(REMOVE_ITEM items platform_obj)
    set(${out} ${items} PARENT_SCOPE)
endfunction()

# How every shared library of the suite is linked: exactly the exports of its version script,
# no undefined symbols, and its own calls bound to its own functions.
# Clang puts the sanitizer runtimes only into executables, so a sanitized library built by clang
# (the fuzz build) leaves the runtime's symbols to the program that loads it.
function(zorva_link_options name map)
    if(ZORVA_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(defs "")
    else()
        set(defs -Wl,-z,defs -Wl,--no-undefined)
    endif()
    target_link_options(${name} PRIVATE
        -Wl,--version-script=${map} -Wl,-Bsymbolic-functions ${defs})
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
endfunction()

# Writes a source that fails to compile unless every function of the export lists in the
# given folders is declared ZORVA_NOEXCEPT (platform/api.h): no C++ exception may leave an
# exported function, and a new export is held to that from its first build.
function(zorva_entry_check name out)
    set(dirs ${ARGN})
    set(includes "")
    set(checks "")
    foreach(d IN LISTS dirs)
        file(GLOB headers CONFIGURE_DEPENDS ${d}/*.h)
        list(SORT headers)
        foreach(h IN LISTS headers)
            file(STRINGS ${h} api REGEX "ZORVA_API|ZORVA_ENTRY_BODY")
            if(api)
                file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${h})
                string(APPEND includes "#include \"${rel}\"\n")
            endif()
        endforeach()
        file(GLOB lists CONFIGURE_DEPENDS ${d}/*.exports)
        list(SORT lists)
        foreach(f IN LISTS lists)
            file(STRINGS ${f} lines)
            foreach(l IN LISTS lines)
                # "NAME # declared-by HEADER": a system header declares NAME (see api.h); the
                # check includes it and holds NAME's body to the rule.
                set(declared_by "")
                if(l MATCHES "#[ \t]*declared-by[ \t]+([^ \t]+)")
                    set(declared_by ${CMAKE_MATCH_1})
                endif()
                string(REGEX REPLACE "#.*$" "" l "${l}")
                string(STRIP "${l}" l)
                if(l STREQUAL "")
                    continue()
                endif()
                if(declared_by)
                    string(APPEND includes "#include <${declared_by}>\n")
                    string(APPEND checks "static_assert(!may_throw<decltype(::${l}Body)>::value, \"${l} is exported and declared by ${declared_by}: it forwards to ${l}Body, declared ZORVA_ENTRY_BODY\");\n")
                else()
                    string(APPEND checks "static_assert(!may_throw<decltype(::${l})>::value, \"${l} is exported: declare and define it ZORVA_NOEXCEPT, catching what its body may throw\");\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
    file(CONFIGURE OUTPUT ${out} CONTENT "// Generated from the export lists of ${name}; see zorva_entry_check.
${includes}
namespace {
template <class T> struct may_throw { static constexpr bool value = false; }; // data
template <class R, class... A> struct may_throw<R(A...)> { static constexpr bool value = true; };
template <class R, class... A> struct may_throw<R(A..., ...)> { static constexpr bool value = true; };
} // namespace
${checks}")
endfunction()

# zorva_shared(NAME OBJECTS obj... [LINKS lib...] [EXPORT_DIRS dir...] [CXX_API])
# The shared library libNAME.so from the given object libraries, exporting exactly the
# symbols of the export lists in EXPORT_DIRS (default: this folder), installed with the SDK.
# CXX_API: the export lists hold C++ name patterns of an internal interface (see
# zorva_version_script); such a library gets no public headers and no pkg-config file.
function(zorva_shared name)
    cmake_parse_arguments(A "CXX_API" "" "OBJECTS;LINKS;EXPORT_DIRS" ${ARGN})
    if(NOT A_EXPORT_DIRS)
        set(A_EXPORT_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    if(NOT name STREQUAL ZORVA_PLATFORM_TARGET)
        zorva_without_platform_objects(A_OBJECTS ${A_OBJECTS})
        zorva_without_platform_objects(A_LINKS ${A_LINKS})
    endif()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    # The C++ interface of the platform layer has no C entry points to check.
    set(check "")
    if(A_CXX_API)
        zorva_version_script(${name} ${map} CXX_API ${A_EXPORT_DIRS})
    else()
        zorva_version_script(${name} ${map} ${A_EXPORT_DIRS})
        set(check ${CMAKE_CURRENT_BINARY_DIR}/${name}_entry_check.cpp)
        zorva_entry_check(${name} ${check} ${A_EXPORT_DIRS})
    endif()
    set(objs "")
    foreach(o IN LISTS A_OBJECTS)
        list(APPEND objs $<TARGET_OBJECTS:${o}>)
    endforeach()
    add_library(${name} SHARED ${objs} ${check})
    foreach(o IN LISTS A_OBJECTS)
        # Usage requirements (include paths, system libraries) of the object libraries.
        target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:$<TARGET_PROPERTY:${o},INTERFACE_LINK_LIBRARIES>>)
    endforeach()
    # The suite's own libraries are part of the interface (a caller of filecore frees with
    # basekit's Afree); anything else (system libraries, private static copies) is not.
    set(deps "")
    foreach(l IN LISTS A_LINKS)
        if(l IN_LIST ZORVA_LIB_TARGETS)
            list(APPEND deps ${l})
            target_link_libraries(${name} PUBLIC ${l})
        else()
            target_link_libraries(${name} PRIVATE ${l})
        endif()
    endforeach()
    if(NOT name STREQUAL ZORVA_PLATFORM_TARGET)
        target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:ZORVA_ALWAYS,${ZORVA_PLATFORM_TARGET}>")
    endif()
    zorva_link_options(${name} ${map})
    # A library still without export lists exports nothing, and the symbols test knows it.
    file(STRINGS ${map} exported REGEX "global:")
    if(NOT exported)
        set(ZORVA_LIBS_WITHOUT_EXPORTS ${ZORVA_LIBS_WITHOUT_EXPORTS} ${name} CACHE INTERNAL "")
    endif()
    if(A_CXX_API)
        zorva_install_library(${name} INTERNAL)
    else()
        zorva_install_library(${name} DEPENDS ${deps} EXPORT_DIRS ${A_EXPORT_DIRS})
    endif()
    set(ZORVA_LIB_TARGETS ${ZORVA_LIB_TARGETS} ${name} CACHE INTERNAL "")
endfunction()

# zorva_static(NAME OBJECTS obj...)
# A static, position-independent archive of the same objects, for deliverables that compile
# a library in.  Its symbols stay hidden in whatever links it.  The copy keeps its own state
# (a basekit copy its own heap) but calls the one libzplatform.so, as everything does.
function(zorva_static name)
    cmake_parse_arguments(A "" "" "OBJECTS" ${ARGN})
    zorva_without_platform_objects(A_OBJECTS ${A_OBJECTS})
    set(objs "")
    foreach(o IN LISTS A_OBJECTS)
        list(APPEND objs $<TARGET_OBJECTS:${o}>)
    endforeach()
    add_library(${name} STATIC ${objs})
    foreach(o IN LISTS A_OBJECTS)
        target_link_libraries(${name} PUBLIC $<TARGET_PROPERTY:${o},INTERFACE_LINK_LIBRARIES>)
    endforeach()
    target_link_libraries(${name} PUBLIC ${ZORVA_PLATFORM_TARGET})
    set(ZORVA_STATIC_TARGETS ${ZORVA_STATIC_TARGETS} ${name} CACHE INTERNAL "")
endfunction()

# zorva_test_library(NAME SOURCES src... [LINKS lib...] [EXPORT_DIRS dir...])
# A shared library for tests only, made as the deliverables are (its exports from the export
# lists of EXPORT_DIRS, default this folder; no undefined symbols; the one libzplatform.so)
# and never installed.  With EXPORT_DIRS it stands in for a deliverable: every exported name
# is taken from the objects and archives it links, as that deliverable takes it, even where
# nothing inside calls it (the run-time helpers a driver exports from its compiled-in copy).
function(zorva_test_library name)
    cmake_parse_arguments(A "" "" "SOURCES;LINKS;EXPORT_DIRS" ${ARGN})
    if(NOT ZORVA_TESTS AND NOT ZORVA_BENCH)
        return()
    endif()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
    if(A_EXPORT_DIRS)
        set(dirs ${A_EXPORT_DIRS})
    endif()
    zorva_version_script(${name} ${map} ${dirs})
    add_library(${name} SHARED ${A_SOURCES})
    zorva_without_platform_objects(A_LINKS ${A_LINKS})
    target_link_libraries(${name} PRIVATE ${A_LINKS} ${ZORVA_PLATFORM_TARGET})
    zorva_link_options(${name} ${map})
    if(A_EXPORT_DIRS)
        zorva_export_names(names ${A_EXPORT_DIRS})
        foreach(n IN LISTS names)
            target_link_options(${name} PRIVATE "LINKER:--undefined=${n}")
        endforeach()
    endif()
    set(ZORVA_TEST_LIB_TARGETS ${ZORVA_TEST_LIB_TARGETS} ${name} CACHE INTERNAL "")
endfunction()

# zorva_tests(NAME LINKS lib... [DIR dir] [PREFIX prefix] [ONE_PROCESS])
# One GoogleTest binary NAME of every *_test.cpp in DIR (default: this folder); with PREFIX,
# of those whose file name starts with it.  Each case is a CTest test of its own, run in a
# process of its own; with ONE_PROCESS the binary is one CTest test that runs all its cases in
# one process (a binary that makes a JVM, which a process can make only once and which takes
# seconds to start).
function(zorva_tests name)
    cmake_parse_arguments(A "ONE_PROCESS" "DIR;PREFIX" "LINKS" ${ARGN})
    if(NOT ZORVA_TESTS)
        return()
    endif()
    if(NOT A_DIR)
        set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/${A_PREFIX}*_test.cpp)
    if(NOT srcs)
        return()
    endif()
    add_executable(${name} ${srcs})
    zorva_without_platform_objects(A_LINKS ${A_LINKS})
    target_link_libraries(${name} PRIVATE ${A_LINKS} ${ZORVA_PLATFORM_TARGET} zorva_testing
                                          GTest::gtest GTest::gmock)
    if(A_ONE_PROCESS)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
endfunction()

# zorva_benchmarks(NAME LINKS lib... [DIR dir])
function(zorva_benchmarks name)
    cmake_parse_arguments(A "" "DIR" "LINKS" ${ARGN})
    if(NOT ZORVA_BENCH)
        return()
    endif()
    if(NOT A_DIR)
        set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*_bench.cpp)
    if(NOT srcs)
        return()
    endif()
    add_executable(${name} ${srcs})
    zorva_without_platform_objects(A_LINKS ${A_LINKS})
    target_link_libraries(${name} PRIVATE ${A_LINKS} ${ZORVA_PLATFORM_TARGET}
                                          zorva_bench_main)
endfunction()

# zorva_program(NAME ENTRY windowed|console [SOURCES src...] [OBJECTS obj...] [LINKS lib...]
#               [INSTALL_DIR dir] [TEST_ONLY])
# The program NAME with the start-up module's entry of the given form (its ProgramMain is in
# the sources or objects).  It links the platform layer first, as every library does, and is
# installed under bin/ (or INSTALL_DIR, relative to the prefix) with a run path that finds the
# suite's libraries.  TEST_ONLY: a program for tests, built with them and never installed.
function(zorva_program name)
    cmake_parse_arguments(A "TEST_ONLY" "ENTRY;INSTALL_DIR" "SOURCES;OBJECTS;LINKS" ${ARGN})
    if(A_TEST_ONLY AND NOT ZORVA_TESTS)
        return()
    endif()
    if(NOT A_ENTRY STREQUAL "windowed" AND NOT A_ENTRY STREQUAL "console")
        message(FATAL_ERROR "zorva_program(${name}): ENTRY is windowed or console")
    endif()
    zorva_without_platform_objects(A_OBJECTS ${A_OBJECTS})
    zorva_without_platform_objects(A_LINKS ${A_LINKS})
    set(objs "")
    foreach(o IN LISTS A_OBJECTS)
        list(APPEND objs $<TARGET_OBJECTS:${o}>)
    endforeach()
    add_executable(${name} ${A_SOURCES} ${objs})
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:ZORVA_ALWAYS,${ZORVA_PLATFORM_TARGET}>"
                                          progentry_${A_ENTRY})
    foreach(o IN LISTS A_OBJECTS)
        target_link_libraries(${name} PRIVATE $<TARGET_PROPERTY:${o},INTERFACE_LINK_LIBRARIES>)
    endforeach()
    target_link_libraries(${name} PRIVATE ${A_LINKS})
    if(A_TEST_ONLY)
        return()
    endif()
    if(A_INSTALL_DIR)
        file(RELATIVE_PATH to_lib /p/${A_INSTALL_DIR} /p/${CMAKE_INSTALL_LIBDIR})
        string(REGEX REPLACE "/$" "" to_lib "${to_lib}")
        if(to_lib STREQUAL "")
            set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
        else()
            set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
        endif()
        install(TARGETS ${name} RUNTIME DESTINATION ${A_INSTALL_DIR})
        if(A_INSTALL_DIR STREQUAL CMAKE_INSTALL_LIBDIR)
            set(ZORVA_LIB_PROGRAMS ${ZORVA_LIB_PROGRAMS} ${name} CACHE INTERNAL "")
        endif()
    else()
        install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endfunction()

# zorva_use_program(TARGET PROGRAM...): gives a test binary the path of each program as the
# compile definition <PROGRAM>_PROGRAM (upper case), and builds the programs first.
function(zorva_use_program target)
    foreach(p IN LISTS ARGN)
        string(TOUPPER "${p}" upper)
        target_compile_definitions(${target} PRIVATE "${upper}_PROGRAM=\"$<TARGET_FILE:${p}>\"")
        add_dependencies(${target} ${p})
    endforeach()
endfunction()

# The files of the given targets, joined with ':' for a test's compile definition.
function(zorva_target_files out)
    set(files "")
    foreach(t IN LISTS ARGN)
        list(APPEND files "$<TARGET_FILE:${t}>")
    endforeach()
    list(JOIN files ":" joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# Called once at the end: the CMake package of every library, and the tests that look at
# every shared library the project builds and at the installed SDK.
function(zorva_finish)
    # The public headers include it for ZORVA_API; the rest of the platform layer is internal.
    install(FILES ${CMAKE_SOURCE_DIR}/src/platform/api.h
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorva/platform)
    set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/Zorva)
    install(EXPORT ZorvaTargets NAMESPACE Zorva:: DESTINATION ${cmakedir})
    include(CMakePackageConfigHelpers)
    set(cfg ${CMAKE_BINARY_DIR}/ZorvaConfig.cmake)
    # What a program may link: every installed library with an interface of its own, the
    # driver facade included; the platform layer is only what the others need.
    set(ZORVA_SDK_LIBRARIES ${ZORVA_LIB_TARGETS} ${ZORVA_FORWARDER_LIBS})
    if(ZORVA_INTERNAL_LIBS)
        list(REMOVE_ITEM ZORVA_SDK_LIBRARIES ${ZORVA_INTERNAL_LIBS})
    endif()
    file(CONFIGURE OUTPUT ${cfg} @ONLY CONTENT [[# The Zorva suite's libraries: find_package(Zorva CONFIG [COMPONENTS lib...]) gives the
# imported targets Zorva::<lib> (Zorva::basekit, Zorva::taskgate, ...).
include("${CMAKE_CURRENT_LIST_DIR}/ZorvaTargets.cmake")
set(Zorva_LIBRARIES @ZORVA_SDK_LIBRARIES@)
foreach(_zorva_c IN LISTS Zorva_FIND_COMPONENTS)
    if(TARGET Zorva::${_zorva_c})
        set(Zorva_${_zorva_c}_FOUND TRUE)
    else()
        set(Zorva_${_zorva_c}_FOUND FALSE)
        if(Zorva_FIND_REQUIRED_${_zorva_c})
            set(Zorva_FOUND FALSE)
            set(Zorva_NOT_FOUND_MESSAGE "the Zorva suite has no library ${_zorva_c}")
        endif()
    endif()
endforeach()
unset(_zorva_c)
]])
    write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZorvaConfigVersion.cmake
        VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
    install(FILES ${cfg} ${CMAKE_BINARY_DIR}/ZorvaConfigVersion.cmake DESTINATION ${cmakedir})

    if(NOT ZORVA_TESTS)
        return()
    endif()
    zorva_target_files(joined ${ZORVA_LIB_TARGETS})
    zorva_target_files(unexported ${ZORVA_LIBS_WITHOUT_EXPORTS})
    zorva_target_files(archives ${ZORVA_STATIC_TARGETS})
    zorva_target_files(test_libs ${ZORVA_TEST_LIB_TARGETS})
    add_executable(symbols_test ${CMAKE_SOURCE_DIR}/testing/symbols_check.cpp)
    target_link_libraries(symbols_test PRIVATE zorva_testing GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
    target_compile_definitions(symbols_test PRIVATE "ZORVA_PROJECT_LIBS=\"${joined}\""
                                                    "ZORVA_UNEXPORTED_LIBS=\"${unexported}\""
                                                    "ZORVA_STATIC_ARCHIVES=\"${archives}\""
                                                    "ZORVA_TEST_LIBS=\"${test_libs}\"")
    add_dependencies(symbols_test ${ZORVA_LIB_TARGETS} ${ZORVA_STATIC_TARGETS} ${ZORVA_TEST_LIB_TARGETS})
    gtest_discover_tests(symbols_test DISCOVERY_TIMEOUT 60)

    # Installs into a temporary prefix and builds programs against it from outside the tree.
    # A sanitized build's libraries need the sanitizer runtime loaded first, which an outside
    # program does not do, so the test belongs to the plain build.
    if(NOT ZORVA_SANITIZE)
        list(JOIN ZORVA_LIB_TARGETS "," libs)
        if(ZORVA_FORWARDER_LIBS)
            list(JOIN ZORVA_FORWARDER_LIBS "," forwarders)
            string(APPEND libs ",${forwarders}")
        endif()
        list(JOIN ZORVA_INTERNAL_LIBS "," internal)
        list(JOIN ZORVA_LIB_PROGRAMS "," lib_programs)
        list(JOIN ZORVA_LOADER_STUBS "," loader_stubs)
        add_test(NAME sdk_install_and_consumers
                 COMMAND ${CMAKE_SOURCE_DIR}/testing/sdk/consumer_test.sh ${CMAKE_BINARY_DIR}
                         ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR} ${PROJECT_VERSION}
                         ${libs} "${internal}" "${lib_programs}" "${loader_stubs}")
        set_tests_properties(sdk_install_and_consumers PROPERTIES TIMEOUT 300
            ENVIRONMENT "CMAKE=${CMAKE_COMMAND};CMAKE_GENERATOR=${CMAKE_GENERATOR};CMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM};CC=${CMAKE_C_COMPILER};CXX=${CMAKE_CXX_COMPILER}")
    endif()
endfunction()
