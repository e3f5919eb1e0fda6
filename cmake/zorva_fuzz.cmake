# Fuzz targets.
#
# A reader of outside input gets a target <module>_fuzz.cpp beside it, defining
#   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
# with its seed corpus, a few small files, in the folder <module>_fuzz_corpus/ beside it.
# zorva_fuzzers() in the folder's CMakeLists.txt builds every such target:
#   - in the fuzz preset (ZORVA_FUZZ, clang) as a libFuzzer program, run by scripts/fuzz;
#   - in the other presets, when tests are built, with the replay main testing/fuzz_main.cpp,
#     run by CTest over its corpus, so the seeds and every input kept from a crash run each time.
# Either way the target starts with TMPDIR, HOME, APPDATA and the log in a directory of its own
# (testing/fuzz_env.cpp).

option(ZORVA_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)

if(ZORVA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZORVA_FUZZ needs clang (the fuzz preset)")
    endif()
    # Coverage for the fuzzer in every library (and room for the tables computed at compile
    # time).  ZORVA_FUZZ_BUILD: the suite heap takes its blocks from malloc, so that
    # AddressSanitizer sees every overrun and every leak, and log records carry no register
    # dump, which would take most of the run's time.  The sanitizer run time is linked into
    # programs only, so targets link the libraries' object libraries (basekit_obj ...), never the
    # shared libraries, and the fuzz preset builds the target "fuzzers" alone.
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link>
                        $<$<COMPILE_LANGUAGE:CXX>:-fconstexpr-steps=100000000>)
    add_compile_definitions(ZORVA_FUZZ_BUILD=1)
    # The list that scripts/fuzz runs: name, program, committed corpus, one target a line.
    set(ZORVA_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzzers.txt)
    file(WRITE ${ZORVA_FUZZ_LIST} "")
    add_custom_target(fuzzers)
endif()

# zorva_fuzzers(LINKS obj... [DIR dir])
# A target of every *_fuzz.cpp in DIR (default: this folder), linked with the object libraries
# given, e.g. zorva_fuzzers(LINKS basekit_obj platform_obj).
function(zorva_fuzzers)
    cmake_parse_arguments(A "" "DIR" "LINKS" ${ARGN})
    if(NOT ZORVA_FUZZ AND NOT ZORVA_TESTS)
        return()
    endif()
    if(NOT A_DIR)
        set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*_fuzz.cpp)
    # Object libraries are linked in reverse (platform_obj first): the constructors of one
    # program run in link order, and a library's constructors call the libraries below it, as
    # the shared libraries' load order lets them.  Other libraries keep their order.
    set(objects "")
    set(others "")
    foreach(l IN LISTS A_LINKS)
        if(TARGET ${l})
            get_target_property(type ${l} TYPE)
        else()
            set(type "")
        endif()
        if(type STREQUAL "OBJECT_LIBRARY")
            list(PREPEND objects ${l})
        else()
            list(APPEND others ${l})
        endif()
    endforeach()
    foreach(src IN LISTS srcs)
        get_filename_component(name ${src} NAME_WE)
        set(corpus ${A_DIR}/${name}_corpus)
        if(NOT IS_DIRECTORY ${corpus})
            message(FATAL_ERROR "${src}: its seed corpus ${corpus} is missing")
        endif()
        set(env ${CMAKE_SOURCE_DIR}/testing/fuzz_env.cpp)
        if(ZORVA_FUZZ)
            add_executable(${name} ${src} ${env})
            target_link_options(${name} PRIVATE -fsanitize=fuzzer)
            add_dependencies(fuzzers ${name})
            file(APPEND ${ZORVA_FUZZ_LIST} "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${corpus}\n")
        else()
            add_executable(${name} ${src} ${env} ${CMAKE_SOURCE_DIR}/testing/fuzz_main.cpp)
            add_test(NAME ${name} COMMAND ${name} ${corpus})
            set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
        endif()
        target_link_libraries(${name} PRIVATE ${objects} ${others})
    endforeach()
endfunction()
