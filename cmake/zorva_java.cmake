# The JDK of the Java natives and of their tests: OpenJDK 17 of Debian's
# openjdk-17-jdk-headless package, pinned, since a machine may carry other JDKs (a newer one on
# PATH would compile test classes for a class-file version the JVM under test refuses, and its
# jni.h would not be the one the natives run against).
#
# zorva_require_jdk(): finds it once (JAVA_HOME of the package, version checked) and gives
#   zorva_jni_headers   an interface target with the include path of jni.h only: the natives'
#                       libraries never link libjvm, they run inside a JVM that loaded them;
#   Java_JAVAC_EXECUTABLE and UseJava's add_jar, for the test classes.
# zorva_jvm_tests(NAME LINKS lib... [CLASSPATH jar-target...]): a GoogleTest binary that makes a
#   JVM in its own process (testing/jvm/jvm.h): registered as one CTest test, since a process
#   has one JVM, with the class path of the given jars as ZORVA_JVM_CLASSPATH.

set(ZORVA_JDK_VERSION 17)

macro(zorva_require_jdk)
    if(NOT DEFINED ZORVA_JAVA_HOME)
        # The package's own JAVA_HOME: /usr/lib/jvm/java-17-openjdk-<arch>.
        file(GLOB _zorva_jdks LIST_DIRECTORIES true
             /usr/lib/jvm/java-${ZORVA_JDK_VERSION}-openjdk-*)
        list(FILTER _zorva_jdks INCLUDE REGEX "/java-${ZORVA_JDK_VERSION}-openjdk-[a-z0-9_]+$")
        if(NOT _zorva_jdks)
            message(FATAL_ERROR "OpenJDK ${ZORVA_JDK_VERSION} not found in /usr/lib/jvm: install "
                                "openjdk-${ZORVA_JDK_VERSION}-jdk-headless (scripts/install-deps)")
        endif()
        list(GET _zorva_jdks 0 _zorva_jdk)
        set(ZORVA_JAVA_HOME ${_zorva_jdk} CACHE PATH "The JDK the Java natives are built and tested with")
    endif()
    set(JAVA_HOME ${ZORVA_JAVA_HOME})
    set(ENV{JAVA_HOME} ${ZORVA_JAVA_HOME})
    set(Java_JAVA_EXECUTABLE ${ZORVA_JAVA_HOME}/bin/java CACHE FILEPATH "" FORCE)
    set(Java_JAVAC_EXECUTABLE ${ZORVA_JAVA_HOME}/bin/javac CACHE FILEPATH "" FORCE)
    set(Java_JAR_EXECUTABLE ${ZORVA_JAVA_HOME}/bin/jar CACHE FILEPATH "" FORCE)
    find_package(Java ${ZORVA_JDK_VERSION} REQUIRED COMPONENTS Development)
    if(NOT Java_VERSION_MAJOR EQUAL ZORVA_JDK_VERSION)
        message(FATAL_ERROR "${Java_JAVAC_EXECUTABLE} is Java ${Java_VERSION}, not ${ZORVA_JDK_VERSION}")
    endif()
    find_package(JNI ${ZORVA_JDK_VERSION} REQUIRED)
    if(NOT JNI_INCLUDE_DIRS MATCHES "^${ZORVA_JAVA_HOME}/")
        message(FATAL_ERROR "jni.h found outside ${ZORVA_JAVA_HOME}: ${JNI_INCLUDE_DIRS}")
    endif()
    include(UseJava)
    if(NOT TARGET zorva_jni_headers)
        add_library(zorva_jni_headers INTERFACE)
        target_include_directories(zorva_jni_headers SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})
    endif()
    # libjvm itself, for the test binaries that make a JVM.
    find_library(ZORVA_LIBJVM jvm PATHS ${ZORVA_JAVA_HOME}/lib/server NO_DEFAULT_PATH REQUIRED)
endmacro()

function(zorva_jvm_tests name)
    cmake_parse_arguments(A "" "DIR" "LINKS;CLASSPATH" ${ARGN})
    if(NOT ZORVA_TESTS)
        return()
    endif()
    set(dir "")
    if(A_DIR)
        set(dir DIR ${A_DIR})
    endif()
    zorva_tests(${name} ONE_PROCESS ${dir} LINKS zorva_jvm ${A_LINKS})
    if(NOT TARGET ${name})
        return()
    endif()
    set(jars "")
    foreach(j IN LISTS A_CLASSPATH ITEMS zorva_jvm_classes)
        list(APPEND jars "$<TARGET_PROPERTY:${j},JAR_FILE>")
        add_dependencies(${name} ${j})
    endforeach()
    list(JOIN jars ":" classpath)
    target_compile_definitions(${name} PRIVATE "ZORVA_JVM_CLASSPATH=\"${classpath}\"")
    if(ZORVA_SANITIZE)
        # The JVM takes SIGSEGV for itself (null checks, safepoints), and what it keeps for the
        # life of the process is no leak.
        set_tests_properties(${name} PROPERTIES ENVIRONMENT
            "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:abort_on_error=1")
    endif()
endfunction()
