#!/usr/bin/env bash
# Installs the suite from a build tree into a temporary prefix, as a user does, and checks what
# the user gets: the versioned libraries with their soname and $ORIGIN run path, stripped;
# nothing installed beside them but the SDK's own files; every public header compiling alone
# as C and C++; and the consumer program built outside the source tree, once with the CMake
# package and once with pkg-config and plain cc, running without LD_LIBRARY_PATH.
#
# consumer_test.sh BUILD_DIR LIBDIR INCLUDEDIR VERSION LIB,LIB,... [INTERNAL,...] [PROGRAM,...]
#                  [STUB,...]
# The internal libraries (libzplatform.so) are installed like the others but have no .pc file.
# The programs named last are installed beside the libraries (a driver finds its host program
# in its own directory): executables with the run path $ORIGIN, stripped.  The loader stubs
# (STUB,...) are libraries that Java loads by their plain name: libSTUB.so alone, stripped,
# needing no library of the suite.
set -euo pipefail
build=$1 libdir=$2 incdir=$3 version=$4
IFS=, read -ra libs <<<"$5"
IFS=, read -ra internal <<<"${6:-}"
IFS=, read -ra lib_programs <<<"${7:-}"
IFS=, read -ra stubs <<<"${8:-}"
major=${version%%.*}
here=$(cd "$(dirname "$0")" && pwd)
cmake=${CMAKE:-cmake}
cc=${CC:-cc}
cxx=${CXX:-c++}

work=$(mktemp -d "${TMPDIR:-/tmp}/zorva-sdk.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
unset LD_LIBRARY_PATH

"$cmake" --install "$build" --prefix "$prefix" --strip >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install"; }

# The libraries: real file, soname link and development link; soname and run path.
lib=$prefix/$libdir
expected=(cmake pkgconfig)
for l in "${libs[@]}"; do
    f=$lib/lib$l.so.$version
    [ -f "$f" ] && [ ! -L "$f" ] || fail "no lib$l.so.$version"
    [ "$(readlink "$lib/lib$l.so.$major")" = "lib$l.so.$version" ] || fail "lib$l.so.$major"
    [ "$(readlink "$lib/lib$l.so")" = "lib$l.so.$major" ] || fail "lib$l.so"
    dyn=$(readelf -d "$f")
    grep -q "(SONAME).*\[lib$l\.so\.$major\]" <<<"$dyn" || fail "soname of lib$l: $dyn"
    grep -q '(RUNPATH).*\[\$ORIGIN\]' <<<"$dyn" || fail "run path of lib$l: $dyn"
    ! readelf -S "$f" | grep -qE '\.debug_info|\.symtab' || fail "lib$l is not stripped"
    expected+=("lib$l.so" "lib$l.so.$major" "lib$l.so.$version")
done
for p in "${lib_programs[@]}"; do
    f=$lib/$p
    [ -f "$f" ] && [ -x "$f" ] || fail "no program $p beside the libraries"
    grep -q '(RUNPATH).*\[\$ORIGIN\]' <<<"$(readelf -d "$f")" || fail "run path of $p"
    ! readelf -S "$f" | grep -qE '\.debug_info|\.symtab' || fail "$p is not stripped"
    expected+=("$p")
done
for s in "${stubs[@]}"; do
    f=$lib/lib$s.so
    [ -f "$f" ] && [ ! -L "$f" ] || fail "no loader stub lib$s.so"
    ! readelf -S "$f" | grep -qE '\.debug_info|\.symtab' || fail "lib$s.so is not stripped"
    ! readelf -d "$f" | grep -q '(NEEDED).*\[lib\(zplatform\|basekit\)' || fail "lib$s.so needs the suite"
    expected+=("lib$s.so")
done
extra=$(comm -23 <(ls "$lib" | sort) <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "installed beside the libraries: $extra"
for f in "$lib/cmake/Zorva/ZorvaConfig.cmake" "$lib/cmake/Zorva/ZorvaConfigVersion.cmake"; do
    [ -f "$f" ] || fail "no $f"
done
for l in "${libs[@]}"; do
    if printf '%s\n' "${internal[@]}" | grep -qx "$l"; then
        [ ! -e "$lib/pkgconfig/zorva-$l.pc" ] || fail "zorva-$l.pc for an internal library"
    else
        [ -f "$lib/pkgconfig/zorva-$l.pc" ] || fail "no zorva-$l.pc"
    fi
done

# The headers: only public ones, each one complete by itself with the installed headers.
inc=$prefix/$incdir/zorva
[ -f "$inc/basekit/heap.h" ] && [ -f "$inc/platform/api.h" ] || fail "headers not installed"
leaked=$(cd "$inc" && find . -type f \( -name '*_internal.h' -o -name '*_testing.h' -o ! -name '*.h' \))
[ -z "$leaked" ] || fail "not public: $leaked"
check_header() { # header, compiler, language, standard
    printf '#include "%s"\n' "$1" | "$2" -x "$3" "-std=$4" -fsyntax-only -Wall -Wextra -Werror \
        -I"$inc" - 2>&1 || echo "FAIL: $1 does not compile alone as $3"
}
export -f check_header
export inc
errors=$(cd "$inc" && find . -name '*.h' | sed 's|^\./||' | sort |
    xargs -P 4 -I{} bash -c "check_header {} '$cc' c c11; check_header {} '$cxx' c++ c++17")
[ -z "$errors" ] || fail "$errors"

src=$work/src
cp -r "$here/consumer" "$src"
expect="sum 42.25"

# pkg-config and plain cc, linked as Debian links (--as-needed), with a run path to the prefix
# only: libbasekit.so, which the program does not use itself, is found through
# libtaskgate.so's $ORIGIN.
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=$(pkg-config --cflags --libs zorva-taskgate zorva-decimath) || fail "pkg-config"
case "$flags" in *"$here"* | *"$(cd "$here/../.." && pwd)/src"*) fail "flags point into the tree: $flags" ;; esac
# shellcheck disable=SC2086
"$cc" -o "$work/pc_consumer" "$src/consumer.c" $flags -Wl,--as-needed -Wl,-rpath,"$lib" ||
    fail "cc build"
! readelf -d "$work/pc_consumer" | grep -q 'NEEDED.*libbasekit' ||
    fail "the program links basekit itself, so its run path is not tested"
out=$("$work/pc_consumer") || fail "pkg-config consumer exited with $?"
[ "$out" = "$expect" ] || fail "pkg-config consumer printed '$out'"

# CMake's find_package.
gen=()
[ -n "${CMAKE_GENERATOR:-}" ] && gen=(-G "$CMAKE_GENERATOR")
[ -n "${CMAKE_MAKE_PROGRAM:-}" ] && gen+=("-DCMAKE_MAKE_PROGRAM=$CMAKE_MAKE_PROGRAM")
(
    unset CMAKE_GENERATOR
    "$cmake" -S "$src" -B "$work/cm" "${gen[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_COMPILER="$cc" >"$work/cm.log" 2>&1 &&
        "$cmake" --build "$work/cm" >>"$work/cm.log" 2>&1
) || { cat "$work/cm.log"; fail "CMake consumer build"; }
# The package's list names exactly the libraries a program may link: all but the internal ones.
listed=$(sed -n 's/^-- Zorva_LIBRARIES=//p' "$work/cm.log" | tr ';' '\n' | sort)
linkable=$(for l in "${libs[@]}"; do
    printf '%s\n' "${internal[@]}" | grep -qx "$l" || echo "$l"
done | sort)
[ "$listed" = "$linkable" ] ||
    fail "Zorva_LIBRARIES differs from the installed libraries: $(diff <(echo "$listed") <(echo "$linkable") | grep '^[<>]' | tr '\n' ' ')"
out=$("$work/cm/consumer") || fail "CMake consumer exited with $?"
[ "$out" = "$expect" ] || fail "CMake consumer printed '$out'"
echo "SDK in $prefix: ${#libs[@]} libraries, $(cd "$inc" && find . -name '*.h' | wc -l) headers, both consumers print '$expect'"
