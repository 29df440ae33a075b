#!/usr/bin/env bash
# Reads back the Debian package that scripts/build makes, without installing it: it holds this
# build's two programs (and they run from it), the desktop entry and its icon in every size, the
# copyright notice and nothing else; its control fields; and a dependency on the package of every
# library the programs link, each of them met on this machine, where the programs were built.
#
#   deb_package_test.sh PACKAGE.deb VERSION BUILT_CLI BUILT_DESKTOP
set -uo pipefail
deb=$1 version=$2 built_cli=$3 built_desktop=$4

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if [ ! -f "$deb" ]; then
  echo "FAIL: no package at $deb (scripts/build makes it: cpack -G DEB -B dist in the build folder)"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb cannot unpack $deb"; exit 1; }

# --- Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = notewright ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Maintainer)" = "Halvard Studio" ] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ -n "$(field Description)" ] || fail "no Description"

# --- Contents: exactly these files, owned by root, with these modes.
icons=""
for size in 16 32 48 64 128 256; do icons+="./usr/share/icons/hicolor/${size}x${size}/apps/notewright.png"$'\n'; done
expected=$(sort <<EOF
-rwxr-xr-x ./usr/bin/notewright
-rwxr-xr-x ./usr/bin/notewright-desktop
-rw-r--r-- ./usr/share/applications/notewright.desktop
-rw-r--r-- ./usr/share/doc/notewright/copyright
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/notewright.svg
$(sed -n 's/^\(.\)/-rw-r--r-- \1/p' <<<"$icons")
EOF
)
listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 !~ /^d/ {print $1, $6}' <<<"$listing" | sort)
[ "$actual" = "$expected" ] || fail "the files differ from those expected:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
owners=$(awk '$2 != "root/root" {print $6}' <<<"$listing")
[ -z "$owners" ] || fail "not owned by root: $owners"
folders=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print $1, $6}' <<<"$listing")
[ -z "$folders" ] || fail "folders with other modes than drwxr-xr-x: $folders"

# --- The programs are this build's, stripped as a package has them, and they run.
for pair in "notewright:$built_cli" "notewright-desktop:$built_desktop"; do
  name=${pair%%:*} built=${pair#*:}
  strip -o "$work/$name.stripped" "$built"
  cmp -s "$work/$name.stripped" "$work/root/usr/bin/$name" || fail "usr/bin/$name is not the program of this build (package it again)"
done
out=$("$work/root/usr/bin/notewright" --version 2>&1)
[ "$out" = "notewright $version" ] || fail "the packaged notewright --version says '$out'"

# --- The icons have the sizes their folders name.
for size in 16 32 48 64 128 256; do
  png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/notewright.png"
  [ -f "$png" ] || continue
  signature=$(od -An -tx1 -N8 "$png" | tr -d ' \n')
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4)) height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  if [ "$signature" != 89504e470d0a1a0a ] || [ "$width" != "$size" ] || [ "$height" != "$size" ]; then
    fail "the ${size}x${size} icon is not a ${size} px PNG (${width}x${height})"
  fi
done
grep -q '<svg' "$work/root/usr/share/icons/hicolor/scalable/apps/notewright.svg" 2>/dev/null || fail "the scalable icon is no SVG"

# --- The desktop entry starts the installed window program and names the installed icon.
entry="$work/root/usr/share/applications/notewright.desktop"
key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
if [ -f "$entry" ]; then
  [ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the desktop entry does not open with [Desktop Entry]"
  [ "$(key Type)" = Application ] || fail "desktop entry Type is '$(key Type)'"
  [ "$(key Name)" = Notewright ] || fail "desktop entry Name is '$(key Name)'"
  exec_program=$(key Exec | awk '{print $1}')
  if [ -z "$exec_program" ] || [ ! -x "$work/root/usr/bin/$exec_program" ]; then
    fail "desktop entry Exec '$(key Exec)' is no program of the package"
  fi
  [ "$(key Icon)" = notewright ] || fail "desktop entry Icon is '$(key Icon)', the icons are named notewright"
  [[ "$(key Categories)" == *";" ]] || fail "desktop entry Categories must end with ';'"
fi

# --- Dependencies: the package of every library either program links, and the window's
# GStreamer plug-ins; each one installed here in a version the package accepts.
depends=$(field Depends)
declare -A wanted=()
for name in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav; do wanted[$name]="the window's audio"; done
needed=()
candidates=()
for program in "$built_cli" "$built_desktop"; do
  libraries=$(ldd "$program") || { fail "ldd cannot read $program"; continue; }
  for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(awk -v n="$soname" '$1 == n && $2 == "=>" {print $3}' <<<"$libraries")
    needed+=("$(basename "$program") $soname ${path:-unfound}")
    # Debian merged /lib into /usr/lib; the package database may know either spelling.
    candidates+=("$path" "${path#/usr}" "/usr$path")
  done
done
# One look-up for all: each dpkg -S reads the whole package database.
declare -A owner_of=()
while IFS= read -r line; do
  owner=${line%%: /*} path=/${line#*: /}
  owner=${owner%%,*}
  owner_of[$path]=${owner%%:*}
done < <(dpkg -S "${candidates[@]}" 2>/dev/null)
for item in "${needed[@]}"; do
  read -r program soname path <<<"$item"
  owner=${owner_of[$path]:-${owner_of[${path#/usr}]:-${owner_of[/usr$path]:-}}}
  if [ -z "$owner" ]; then
    fail "no Debian package holds $soname ($path), which $program links"
  else
    wanted[$owner]="$soname"
  fi
done
declare -A listed=() constraint_of=() installed=()
IFS=',' read -ra entries <<<"$depends"
for entry_text in "${entries[@]}"; do
  # One entry, "name (op version)", possibly with alternatives after "|": the first must be met.
  first=${entry_text%%|*}
  read -r name _ <<<"$first"
  listed[$name]=1
  constraint_of[$name]=$(sed -n 's/.*(\(.*\)).*/\1/p' <<<"$first")
done
while IFS=$'\t' read -r name status version; do
  [ "${status:0:2}" = ii ] && installed[$name]=$version
done < <(dpkg-query -W -f '${Package}\t${db:Status-Abbrev}\t${Version}\n' "${!listed[@]}" 2>/dev/null)
for name in "${!listed[@]}"; do
  constraint=${constraint_of[$name]}
  if [ -z "${installed[$name]:-}" ]; then
    fail "dependency $name is not installed on this machine"
  elif [ -n "$constraint" ]; then
    read -r op required <<<"$constraint"
    dpkg --compare-versions "${installed[$name]}" "$op" "$required" ||
      fail "dependency $name ($constraint): this machine has ${installed[$name]}"
  fi
done
for name in "${!wanted[@]}"; do
  [ -n "${listed[$name]:-}" ] || fail "Depends lacks $name (for ${wanted[$name]}): $depends"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed for $deb"
  exit 1
fi
echo "$deb: ${#wanted[@]} dependencies, $(wc -l <<<"$expected") files, all as expected"
