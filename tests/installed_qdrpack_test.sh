#!/usr/bin/env bash
# qdrpack as users get it.
#   install: cmake --install into a prefix, moved elsewhere; it finds its parts there and not in
#            the build tree, and builds the example installer, which runs under Wine.
#   package: the Debian package: its fields, its dependencies and, unpacked, the same layout.
# Usage: installed_qdrpack_test.sh install|package BUILD_DIR SOURCE_DIR
set -euo pipefail
mode=$1 build=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  printf 'FAIL: %b\n' "$*" >&2
  exit 1
}

# Each installed file (relative to the prefix) and the file of the build it must equal.
layout=(
  "bin/qdrpack|$build/host/installed/qdrpack"
  "share/qdrpack/qdrsetup.exe|$build/qdrsetup.exe"
  "share/qdrpack/qdrinst.dll|$build/qdrinst.dll"
  "share/qdrpack/qdrruntime.jar|$build/qdrruntime.jar"
  "share/doc/qdrpack/README.md|$source/tools/qdrpack/README.md"
)

# The files under PREFIX are exactly those of the layout, with the same bytes.
check_layout() {
  local prefix=$1 expected actual entry
  expected=$(for entry in "${layout[@]}"; do echo "${entry%%|*}"; done | sort)
  actual=$(cd "$prefix" && find . ! -type d | sed 's#^\./##' | sort)
  [ "$actual" = "$expected" ] || fail "files under $prefix:\n$actual\nexpected:\n$expected"
  for entry in "${layout[@]}"; do
    cmp -s "$prefix/${entry%%|*}" "${entry#*|}" || fail "$prefix/${entry%%|*} differs from ${entry#*|}"
  done
  [ -x "$prefix/bin/qdrpack" ] || fail "$prefix/bin/qdrpack is not executable"
}

# Runs a command that must succeed, showing its output only when it does not.
run_quietly() {
  local output
  output=$("$@" 2>&1) || fail "$* failed:\n$output"
}

test_install() {
  run_quietly cmake --install "$build" --prefix "$work/prefix"
  check_layout "$work/prefix"
  mv "$work/prefix" "$work/moved"
  local qdrpack="$work/moved/bin/qdrpack"

  # Without a part in its installation's share/qdrpack it cannot build, although the build tree's
  # stub and runtime jar are still there. Each part, and the message that names it:
  local missing=(
    "qdrruntime.jar|qdrruntime.jar, the Java side that the launcher calls, was not found"
    "qdrsetup.exe|no launcher stub found"
  )
  local entry part output status
  for entry in "${missing[@]}"; do
    part=${entry%%|*}
    mv "$work/moved/share/qdrpack/$part" "$work/hidden"
    status=0
    output=$("$qdrpack" build "$source/examples/hello/project.toml" -o "$work/unbuilt.exe" 2>&1) || status=$?
    [ $status -eq 2 ] || fail "without $part: exit code $status, not 2:\n$output"
    grep -qF "${entry#*|}" <<<"$output" || fail "without $part:\n$output"
    [ ! -e "$work/unbuilt.exe" ] || fail "without $part an installer was written"
    mv "$work/hidden" "$work/moved/share/qdrpack/$part"
  done

  run_quietly "$qdrpack" build "$source/examples/hello/project.toml" -o "$work/hello-setup.exe"
  output=$("$qdrpack" inspect "$work/hello-setup.exe") || fail "inspect:\n$output"
  grep -qF '"qdrruntime.jar"' <<<"$output" || fail "the installer lacks qdrruntime.jar:\n$output"
  # No Java on the machine is needed: the example bundles its runtime.
  status=0
  output=$(env -u JAVA_HOME "$build/wine-run.sh" "$work/hello-setup.exe" -q 2>&1) || status=$?
  [ $status -eq 0 ] || fail "the example installer ended with $status:\n$output"
  grep -qF "Hello, world from the example application" <<<"$output" ||
    fail "the example application did not run:\n$output"
}

test_package() {
  run_quietly cpack --config "$build/CPackConfig.cmake" -B "$work/packages"
  local debs=("$work/packages"/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one .deb in $work/packages: ${debs[*]}"
  local deb=${debs[0]} package architecture depends
  package=$(dpkg-deb -f "$deb" Package)
  [ "$package" = qdrpack ] || fail "package name $package"
  architecture=$(dpkg-deb -f "$deb" Architecture)
  [ "$architecture" = "$(dpkg --print-architecture)" ] || fail "architecture $architecture"
  dpkg -x "$deb" "$work/root"
  [ "$(ls -A "$work/root")" = usr ] || fail "the package installs outside /usr: $(ls -A "$work/root")"
  # Every library that qdrpack loads comes from a package that the .deb depends on.
  depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | awk '{ print $1 }')
  local library owner
  for library in $(ldd "$work/root/usr/bin/qdrpack" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }'); do
    owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(readlink -f "$library")") ||
      fail "no package owns $library"
    owner=${owner%%:*}
    grep -qxF "$owner" <<<"$depends" || fail "Depends lacks $owner, for $library: $(dpkg-deb -f "$deb" Depends)"
  done
  # The signer is recommended: without it everything but signing works.
  [ "$(dpkg-deb -f "$deb" Recommends)" = osslsigncode ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
  check_layout "$work/root/usr"
  local version
  version=$("$work/root/usr/bin/qdrpack" --version) || fail "qdrpack --version failed"
  [ "$version" = "qdrpack $(dpkg-deb -f "$deb" Version)" ] || fail "version $version in $(dpkg-deb -f "$deb" Version)"
}

"test_$mode"
echo "PASS: $mode"
