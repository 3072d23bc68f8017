#!/usr/bin/env bash
# Runs the cross-built DLL inside a real Win32 host under Wine, against FAT
# volumes made by mkfs.fat and mtools, and checks every list against
# mshowfat's. One script, longer than most: ctest runs its cases one by one
# against the prefix and the images that its setup makes, so they share it.
#
#   wine_tests.sh setup       make the Wine prefix, the images and the drives
#   wine_tests.sh CASE        run one case (see the cases below)
#   wine_tests.sh teardown    stop the prefix's wineserver and remove the
#                             prefix, check the images
#
# Environment: FATEXTENTS_WIN_DIR, the cross build holding fatextents.dll,
# fatextents.lib and tests/win32/host/fatextents_host.exe; FATEXTENTS_WIN_ARCH,
# its architecture (x86_64, the default, or i686: the 32-bit DLL and host run
# in the same 64-bit prefix as 32-bit programs do on 64-bit Windows);
# FATEXTENTS_WINE_WORK, a directory of its own for the prefix and the images
# (setup empties it).
#
# Drives in the prefix: each is a raw device, the image (dosdevices/x::), and
# a directory that holds the image's tree under the same 8.3 names
# (dosdevices/x:), so that GetShortPathNameA answers for its paths.
#   D: FAT16   E: FAT32   F: FAT12   G: FAT32 of 5 GiB, data beyond 4 GiB
#   Q: none
#
# Exit code 77 means skipped: setup found that Wine cannot start at all, or
# cannot run a program of the DLL's architecture (a 32-bit one needs
# Debian's wine32:i386), and every case then says why and skips.
set -euo pipefail

readonly kSkip=77
: "${FATEXTENTS_WIN_DIR:?the cross build directory}"
: "${FATEXTENTS_WINE_WORK:?a work directory}"
readonly work="$FATEXTENTS_WINE_WORK"
readonly arch="${FATEXTENTS_WIN_ARCH:-x86_64}"
readonly dll="$FATEXTENTS_WIN_DIR/fatextents.dll"
readonly host="$FATEXTENTS_WIN_DIR/tests/win32/host/fatextents_host.exe"
readonly skipReason="$work/skip-reason"

export WINEPREFIX="$work/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer, no menu entries, no window; and what Wine would
# still put in the user's XDG directories stays in the work directory.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_CONFIG_HOME="$work/xdg/config" XDG_DATA_HOME="$work/xdg/data" XDG_CACHE_HOME="$work/xdg/cache"
unset DISPLAY WAYLAND_DISPLAY
export MTOOLS_SKIP_CHECK=1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The Windows form of an absolute Unix path, through Wine's Z: drive.
windows_path() {
  local path="$1"
  printf 'Z:%s' "${path//\//\\}"
}

# Runs the host with the DLL and the given commands; its output without the
# carriage returns of the console. Wine's own chatter goes to a log. A host
# whose own checks failed (a changed variable after a failed request, a list
# that differs when the first cluster is passed back) fails the case.
run_host() {
  local status=0 log="$work/host-stderr-$$.log"
  timeout 120 wine "$host" "$(windows_path "$dll")" "$@" 2>"$log" | tr -d '\r' || status=$?
  if [[ $status -ne 0 ]]; then
    grep -v -e 'wine32 is missing' -e 'multiarch needs' -e 'dpkg --add-architecture' \
      -e 'apt-get install wine32' "$log" >&2 || true
    fail "the host exited with status $status: $*"
  fi
}

# ---------------------------------------------------------------- setup --

# Fills an image with the tree that every drive's test walks: files of one
# cluster, of none and of several; a directory that grows into three
# clusters with files allocated between them; a chain of directories; a
# file written across the holes that deleted files left; enough root
# entries that a FAT32 root directory needs more than one cluster.
populate() {
  local image="$1" scratch="$work/scratch"
  mkdir -p "$scratch"
  head -c 1 /dev/zero >"$scratch/one"
  : >"$scratch/empty"
  head -c 512 /dev/zero >"$scratch/cluster"
  head -c 1025 /dev/zero >"$scratch/three"
  head -c 1500 /dev/zero >"$scratch/fill"
  head -c 5000 /dev/zero >"$scratch/leaf"
  head -c 20000 /dev/zero >"$scratch/big"

  mmd -i "$image" ::/SUBDIR ::/SUBDIR/DEEP ::/SUBDIR/DEEP/DEEPER ::/GAPS ::/MANY
  mcopy -i "$image" "$scratch/one" ::/README.TXT
  mcopy -i "$image" "$scratch/empty" ::/EMPTY.TXT
  mcopy -i "$image" "$scratch/three" ::/lower.txt
  mcopy -i "$image" "$scratch/cluster" ::/NOEXT
  mcopy -i "$image" "$scratch/three" ::/ABCDEFGH.XYZ
  mcopy -i "$image" "$scratch/leaf" ::/SUBDIR/DEEP/DEEPER/LEAF.DAT
  mcopy -i "$image" "$scratch/empty" ::/SUBDIR/DEEP/NOTHING
  local i
  for i in $(seq -w 1 40); do
    mcopy -i "$image" "$scratch/one" "::/MANY/F0$i.DAT"
  done
  for i in $(seq -w 1 12); do
    mcopy -i "$image" "$scratch/fill" "::/GAPS/FILL$i.BIN"
  done
  for i in 01 03 05 07 09 11; do
    mdel -i "$image" "::/GAPS/FILL$i.BIN"
  done
  # On FAT32 mtools allocates from the FSInfo next-free hint; "unknown"
  # makes it search from the start, into the holes, as on FAT16.
  if [[ $(od -An -c -j82 -N5 "$image" | tr -d ' ') == FAT32 ]]; then
    set_next_free_hint "$image" 0xFFFFFFFF
  fi
  mcopy -i "$image" "$scratch/big" ::/BIG.BIN
  for i in $(seq -w 1 20); do
    mcopy -i "$image" "$scratch/one" "::/ROOT$i.TXT"
  done
  mcopy -i "$image" "$scratch/three" ::/LAST.TXT
  # A chain of 29 directories: the file at depth 28 has a path of 259
  # characters, the longest that GetShortPathNameA takes; the deepest
  # directory's path is longer than that.
  local deep="::" deepDirs=()
  for i in $(seq -w 1 29); do
    deep="$deep/DIRECT$i"
    deepDirs+=("$deep")
  done
  mmd -i "$image" "${deepDirs[@]}"
  mcopy -i "$image" "$scratch/three" "${deepDirs[27]}/AB.C"
  rm -rf "$scratch"
}

# Sets FSI_Nxt_Free, the FAT32 FSInfo sector's hint of where mtools starts
# looking for a free cluster (512-byte sectors).
set_next_free_hint() {
  local image="$1" value="$2" fsInfoSector
  fsInfoSector=$(od -An -tu2 -j48 -N2 "$image" | tr -d ' ')
  printf '%b' "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((value & 0xFF)) $(((value >> 8) & 0xFF)) \
    $(((value >> 16) & 0xFF)) $(((value >> 24) & 0xFF)))" |
    dd of="$image" bs=1 seek=$((fsInfoSector * 512 + 492)) conv=notrunc status=none
}

# A sparse FAT32 volume of 5 GiB whose FARDIR and its files lie beyond the
# first 4 GiB, so every read of them needs the high word of the offset. Files
# added to FARDIR afterwards land near the start, and its chain jumps back
# from the far end of the volume to its first clusters.
readonly kFarCluster=1200000
populate_far() {
  local image="$1" scratch="$work/scratch"
  mkdir -p "$scratch"
  head -c 9000 /dev/zero >"$scratch/far"
  head -c 1 /dev/zero >"$scratch/one"
  mcopy -i "$image" "$scratch/one" ::/NEAR.TXT
  set_next_free_hint "$image" "$kFarCluster"
  mmd -i "$image" ::/FARDIR
  mcopy -i "$image" "$scratch/far" ::/FARDIR/FAR.BIN
  local i
  # ".", "..", FAR.BIN and these fill FARDIR's first cluster of 128 entries.
  for i in $(seq -w 1 125); do
    mcopy -i "$image" "$scratch/one" "::/FARDIR/F$i.DAT"
  done
  set_next_free_hint "$image" 0xFFFFFFFF
  for i in $(seq -w 1 10); do
    mcopy -i "$image" "$scratch/one" "::/FARDIR/LATE$i.DAT"
  done
  rm -rf "$scratch"
}

# What the images are compared by after the tests. The far volume is 5 GiB
# of mostly holes: its first 16 MiB (boot sector, FATs, root directory) and
# the 16 MiB around its far clusters stand for it.
checksum_images() {
  local farOffset=$((kFarCluster * 8 * 512 / 1048576 - 1))
  cd "$work"
  sha256sum fat16.img fat32.img fat12.img efi.img
  printf '%s  far.img:head\n' "$(head -c 16M far.img | sha256sum | cut -d' ' -f1)"
  printf '%s  far.img:far\n' \
    "$(dd if=far.img bs=1M skip="$farOffset" count=16 status=none | sha256sum | cut -d' ' -f1)"
}

# Mirrors an image's tree as empty files and directories under the same
# names, and writes the list of its paths on drive letter and the lines the
# host must print for them, taken from mshowfat.
mirror_and_expect() {
  local image="$1" letter="$2" tree="$3"
  local paths="$work/paths-$letter.txt" expected="$work/expected-$letter.txt"
  mkdir -p "$tree"
  : >"$paths"
  : >"$expected"
  local entry relative windows line runs first
  while IFS= read -r entry; do
    relative="${entry#::/}"
    relative="${relative%/}"
    [[ -n $relative ]] || continue
    if [[ $entry == */ ]]; then
      mkdir -p "$tree/$relative"
    else
      mkdir -p "$(dirname "$tree/$relative")"
      : >"$tree/$relative"
    fi
    windows="$letter:\\${relative//\//\\}"
    printf '%s\n' "$windows" >>"$paths"
    # A path of MAX_PATH characters or more is refused by GetShortPathNameA,
    # and so the request fails.
    if [[ ${#windows} -ge 260 ]]; then
      printf '%s FAIL\n' "$windows" >>"$expected"
      continue
    fi
    line=$(mshowfat -i "$image" "::/$relative" | head -n 1)
    runs="${line#"::/$relative"}"
    runs="${runs# }"
    # An empty file's first cluster is 0, and its list is the one record
    # (0, 1): the chain walk counts the cluster it starts at before it finds
    # that cluster is not a data cluster.
    if [[ $runs == "Root directory or empty file" ]]; then
      printf '%s 0 <0>\n' "$windows" >>"$expected"
    elif [[ $runs =~ ^\<([0-9]+) ]]; then
      first="${BASH_REMATCH[1]}"
      printf '%s %s %s\n' "$windows" "$first" "$runs" >>"$expected"
    else
      fail "mshowfat said '$line' for ::/$relative"
    fi
  done < <(mdir -/ -b -i "$image" ::/)
}

# A file whose 8.3 name has letters above 0x7F, added to D: after its lists
# were made, whose paths are ASCII: in code page 850, mtools' default, it
# writes RÉSUMÉ.TXT as the one entry "R\x90SUM\x90  TXT", with no long name,
# as a system whose OEM code page is 850 or 437 writes it. The tree holds the
# name in UTF-8.
add_oem_name() {
  local image="$1" tree="$2"
  local -x LC_ALL=C.UTF-8
  head -c 1025 /dev/zero >"$work/three"
  mmd -i "$image" ::/NAMES
  mcopy -i "$image" "$work/three" '::/NAMES/RÉSUMÉ.TXT'
  rm -f "$work/three"
  mkdir -p "$tree/NAMES"
  : >"$tree/NAMES/RÉSUMÉ.TXT"
  LC_ALL=C grep -qaF $'R\x90SUM\x90  TXT' "$image" ||
    fail "no 8.3 entry R\\x90SUM\\x90 TXT in $image: $(mdir -i "$image" ::/NAMES)"
}

# The fixture is only worth its name if it holds what it was made for.
require_fragmentation() {
  local letter="$1" expected="$work/expected-$1.txt"
  grep -q "^$letter:\\\\BIG.BIN [0-9]* <[^>]*> <" "$expected" ||
    fail "BIG.BIN on $letter: is not fragmented: $(grep BIG.BIN "$expected")"
  grep -q "^$letter:\\\\MANY [0-9]* <[^>]*> <" "$expected" ||
    fail "MANY on $letter: does not span separate clusters: $(grep '\\MANY ' "$expected")"
  grep -q "^$letter:\\\\EMPTY.TXT 0 <0>$" "$expected" || fail "EMPTY.TXT on $letter: is not empty"
  grep -Eq "^.{259} [0-9]+ <" "$expected" || fail "no request of 259 characters on $letter:"
  grep -Eq "^.{260,} FAIL$" "$expected" || fail "no request of 260 characters or more on $letter:"
}

make_drive() {
  local letter="$1" image="$2" tree="$3"
  local lower="${letter,,}"
  ln -sfn "$image" "$WINEPREFIX/dosdevices/$lower::"
  ln -sfn "$tree" "$WINEPREFIX/dosdevices/$lower:"
}

setup() {
  rm -rf "$work"
  mkdir -p "$work"
  [[ -f $dll ]] || fail "no DLL at $dll"
  [[ -f $host ]] || fail "no host at $host"

  # Wine that cannot start at all, or cannot start a program of the DLL's
  # architecture, skips every case, visibly. Wine's own cmd.exe of that
  # architecture tells, before anything of ours is involved.
  local why="" cmd=cmd
  [[ $arch == i686 ]] && cmd='C:\windows\syswow64\cmd.exe'
  if ! command -v wine >/dev/null; then
    why="wine is not installed"
  elif ! timeout 240 wineboot -i >"$work/wineboot.log" 2>&1; then
    why="wineboot -i failed: $(tail -n 3 "$work/wineboot.log" | tr '\n' ' ')"
  elif ! timeout 120 wine "$cmd" /c echo wine-started 2>"$work/wine-cmd.log" | tr -d '\r' |
    grep -q wine-started; then
    why="wine cannot run a $arch program: $(tail -n 3 "$work/wine-cmd.log" | tr '\n' ' ')"
  fi
  if [[ -n $why ]]; then
    echo "$why" >"$skipReason"
    echo "SKIPPED: Wine cannot start: $why"
    exit "$kSkip"
  fi
  # One server for the prefix, kept while the cases run in parallel (the
  # teardown stops it): a server that exits between cases leaves the next
  # ones to start one at the same moment.
  wineserver -p600 || true

  mkfs.fat -C -F 16 -s 1 -S 512 -n FAT16VOL "$work/fat16.img" 4096 >/dev/null
  mkfs.fat -C -F 32 -s 1 -S 512 -n FAT32VOL "$work/fat32.img" 40000 >/dev/null
  mkfs.fat -C -F 12 -n FAT12VOL "$work/fat12.img" 1440 >/dev/null
  mkfs.fat -C -F 32 -s 8 -S 512 -n FARVOL "$work/far.img" $((5 * 1024 * 1024)) >/dev/null
  # An EFI System Partition: labelled EFI, holding the directory \EFI, whose
  # type text a formatter left blank (the type is the cluster count's).
  mkfs.fat -C -F 32 -s 1 -S 512 -n EFI "$work/efi.img" 40000 >/dev/null
  mmd -i "$work/efi.img" ::/EFI ::/EFI/BOOT
  head -c 3000 /dev/zero >"$work/bootx64"
  mcopy -i "$work/efi.img" "$work/bootx64" ::/EFI/BOOT/BOOTX64.EFI
  printf '        ' | dd of="$work/efi.img" bs=1 seek=82 conv=notrunc status=none
  populate "$work/fat16.img"
  populate "$work/fat32.img"
  populate_far "$work/far.img"
  printf 'x' >"$work/one"
  mcopy -i "$work/fat12.img" "$work/one" ::/README.TXT

  mirror_and_expect "$work/fat16.img" D "$work/tree16"
  mirror_and_expect "$work/fat32.img" E "$work/tree32"
  mirror_and_expect "$work/fat12.img" F "$work/tree12"
  mirror_and_expect "$work/far.img" G "$work/treefar"
  mirror_and_expect "$work/efi.img" H "$work/treeefi"
  add_oem_name "$work/fat16.img" "$work/tree16"
  require_fragmentation D
  require_fragmentation E
  mshowfat -i "$work/fat32.img" ::/ | grep -Eq '^::/ <[0-9]+-[0-9]+>|^::/ <[^>]*> <' ||
    fail "the FAT32 root directory has one cluster: $(mshowfat -i "$work/fat32.img" ::/)"
  grep -Eq '^G:\\FARDIR\\FAR.BIN 12[0-9]{5} ' "$work/expected-G.txt" ||
    fail "FAR.BIN does not lie beyond 4 GiB: $(grep FAR.BIN "$work/expected-G.txt")"
  grep -Eq '^G:\\FARDIR 12[0-9]{5} (<[^>]*> )+<[1-9][0-9]?>' "$work/expected-G.txt" ||
    fail "FARDIR does not jump back to the start: $(grep 'FARDIR ' "$work/expected-G.txt")"

  make_drive D "$work/fat16.img" "$work/tree16"
  make_drive E "$work/fat32.img" "$work/tree32"
  make_drive F "$work/fat12.img" "$work/tree12"
  make_drive G "$work/far.img" "$work/treefar"
  make_drive H "$work/efi.img" "$work/treeefi"
  rm -f "$WINEPREFIX/dosdevices/q:" "$WINEPREFIX/dosdevices/q::"

  (checksum_images >"$work/images.sha256")
  echo "Wine prefix and drives ready in $work ($(wc -l <"$work/paths-D.txt") paths on D:," \
    "$(wc -l <"$work/paths-E.txt") on E:)"
}

teardown() {
  # The prefix is some 700 MB of Wine's own files; the images, the trees and
  # the transcripts stay for a look after the run.
  if command -v wineserver >/dev/null && [[ -d $WINEPREFIX ]]; then
    wineserver -k || true
  fi
  rm -rf "$WINEPREFIX"
  [[ -f $skipReason ]] && { echo "SKIPPED: Wine cannot start: $(cat "$skipReason")"; exit "$kSkip"; }
  [[ -f $work/images.sha256 ]] || { echo "SKIPPED: setup did not finish, no images to check"; exit "$kSkip"; }
  # The library opens the volume for reading and writing but must never
  # write to it.
  (checksum_images | diff -u "$work/images.sha256" -) || fail "an image changed under the library"
  echo "images unchanged"
}

# ---------------------------------------------------------------- cases --

# Compares the host's transcript with the expected one.
check_transcript() {
  local name="$1" actual="$2" expected="$3"
  if ! diff -u "$expected" "$actual" >"$work/$name.diff"; then
    cat "$work/$name.diff" >&2
    fail "$name: the host's lists differ from mshowfat's"
  fi
  echo "$name: $(grep -c . "$expected") lines as expected"
}

# Every file and directory of a drive, opened by its upper-case letter.
case_every_entry() {
  local letter="$1" name="$2"
  local list expected="$work/$name.expected" actual="$work/$name.actual"
  list=$(windows_path "$work/paths-$letter.txt")
  { echo "open $letter 1"; cat "$work/expected-$letter.txt"; echo close; } >"$expected"
  run_host open "$letter" files "$list" close >"$actual"
  check_transcript "$name" "$actual" "$expected"
}

# A path on a drive that is not the open one: never answered from the open
# volume, whatever it holds under the same name; the open drive's own path
# in lower case is.
case_another_drive() {
  local expected="$work/another.expected" actual="$work/another.actual" own
  own=$(grep -m1 '^D:\\README.TXT ' "$work/expected-D.txt")
  {
    echo "open D 1"
    echo 'E:\README.TXT FAIL'
    echo 'E:\SUBDIR FAIL'
    printf 'd:\\README.TXT %s\n' "${own#* }"
    echo close
  } >"$expected"
  run_host open D path 'E:\README.TXT' path 'E:\SUBDIR' path 'd:\README.TXT' close >"$actual"
  check_transcript another_drive "$actual" "$expected"
}

case_lower_case() {
  local expected="$work/lower.expected" actual="$work/lower.actual"
  tr '[:upper:]' '[:lower:]' <"$work/paths-D.txt" >"$work/paths-lower.txt"
  {
    echo "open d 1"
    while read -r path rest; do
      printf '%s %s\n' "${path,,}" "$rest"
    done <"$work/expected-D.txt"
    echo close
  } >"$expected"
  run_host open d files "$(windows_path "$work/paths-lower.txt")" close >"$actual"
  check_transcript lower_case "$actual" "$expected"
}

case_missing_drive() {
  local actual="$work/missing.actual"
  run_host trace on open Q trace off close open D path 'D:\SUBDIR\DEEP\DEEPER\LEAF.DAT' close \
    >"$actual"
  grep -q '^open Q 0$' "$actual" || fail "drive Q: opened: $(cat "$actual")"
  grep -Eq '^trace 4 [1-9][0-9]* InitializeGetFATFile - CreateFile$' "$actual" ||
    fail "no CreateFile error report with the system's code: $(cat "$actual")"
  grep -q '^open D 1$' "$actual" || fail "D: did not open after the failed opening"
  grep -qxF "$(grep -F 'LEAF.DAT' "$work/expected-D.txt")" "$actual" ||
    fail "LEAF.DAT after the failed opening: $(cat "$actual")"
  echo "missing drive refused with the system's code; the next opening works"
}

case_fat12_refused() {
  local actual="$work/fat12.actual"
  run_host trace on open F close trace off >"$actual"
  grep -q '^open F 0$' "$actual" || fail "the FAT12 volume opened: $(cat "$actual")"
  grep -q '^trace 3 0 InitializeGetFATFile - InitializeVolData$' "$actual" ||
    fail "no InitializeVolData status line: $(cat "$actual")"
  grep -q 'CreateFile' "$actual" && fail "the raw device did not open: $(cat "$actual")"
  grep -q 'InitGlobals' "$actual" && fail "a FAT block was reserved: $(cat "$actual")"
  echo "FAT12 volume refused by the geometry"
}

# Open, close, open another; then an opening over one still open.
case_open_close_open_another() {
  local expected="$work/reopen.expected" actual="$work/reopen.actual"
  local list16 list32
  list16=$(windows_path "$work/paths-D.txt")
  list32=$(windows_path "$work/paths-E.txt")
  {
    echo "open D 1"; cat "$work/expected-D.txt"; echo close
    echo "open E 1"; cat "$work/expected-E.txt"; echo close
    echo "open D 1"; echo "open E 1"; cat "$work/expected-E.txt"; echo close
  } >"$expected"
  run_host open D files "$list16" close open E files "$list32" close \
    open D open E files "$list32" close >"$actual"
  check_transcript open_close_open_another "$actual" "$expected"
}

# A drive alone, and paths that name nothing. The FAT16 root directory has
# no cluster, so a drive alone fails there; on FAT32 it gives the root
# directory's chain from BPB_RootClus, as mshowfat shows it for "::/".
case_edge_paths() {
  local expected="$work/edge.expected" actual="$work/edge.actual" root runs
  root=$(mshowfat -i "$work/fat32.img" ::/ | head -n 1)
  runs="${root#::/ }"
  [[ $runs =~ ^\<([0-9]+) ]] || fail "mshowfat said '$root' for ::/"
  {
    echo "open D 1"
    echo 'D:\ FAIL'
    echo 'D:\NOPE.TXT FAIL'
    echo 'D:\SUBDIR\NOPE\LEAF.DAT FAIL'
    echo close
    echo "open E 1"
    printf 'E:\\ %s %s\n' "${BASH_REMATCH[1]}" "$runs"
    echo 'E:\NOPE.TXT FAIL'
    echo close
  } >"$expected"
  run_host open D path 'D:\' path 'D:\NOPE.TXT' path 'D:\SUBDIR\NOPE\LEAF.DAT' close \
    open E path 'E:\' path 'E:\NOPE.TXT' close >"$actual"
  check_transcript edge_paths "$actual" "$expected"
}

# RÉSUMÉ.TXT in D:\NAMES (add_oem_name). The command line in UTF-8 reaches
# the host in Wine's ANSI code page, 1252 for this locale, É = 0xC9; the walk
# must find the entry by CharToOemA's byte for it, 0x90. Where the system
# answers the name itself as its short form, the runs must be mshowfat's.
# Wine answers a short name of its own for any name with a character above
# 0x7F, made from a hash of the long name (D:\NAMES\R_SU~XRO.TXT): that name
# is not on the volume, the request must fail, and the case says what Wine
# answered and skips.
case_oem_short_name() {
  local -x LC_ALL=C.UTF-8
  local name='D:\NAMES\RÉSUMÉ.TXT' expected="$work/oem.expected" actual="$work/oem.actual"
  local line runs first answer walked
  line=$(mshowfat -i "$work/fat16.img" ::/NAMES/RÉSUMÉ.TXT | head -n 1)
  runs="${line#::/NAMES/RÉSUMÉ.TXT }"
  [[ $runs =~ ^\<([0-9]+) ]] || fail "mshowfat said '$line' for ::/NAMES/RÉSUMÉ.TXT"
  first="${BASH_REMATCH[1]}"
  # The host prints in the ANSI code page; the transcript is read in UTF-8.
  run_host short "$name" open D path "$name" close | iconv -f WINDOWS-1252 -t UTF-8 >"$actual"
  read -r _ answer walked < <(grep '^short ' "$actual")
  [[ $answer != FAIL ]] || fail "GetShortPathNameA failed for $name: $(cat "$actual")"
  if [[ $answer != "$name" ]]; then
    grep -qx 'open D 1' "$actual" || fail "D: did not open: $(cat "$actual")"
    grep -qxF "$name FAIL" "$actual" ||
      fail "the request for $name found what the short form $answer names: $(cat "$actual")"
    echo "SKIPPED: Wine's GetShortPathNameA answers $answer for $name, a name of its own" \
      "that is not on the volume, and the request fails; the walk would match the bytes $walked"
    exit "$kSkip"
  fi
  # D: \ N A M E S \ R É S U M É . T X T, É in the OEM code page.
  [[ $walked == 443A5C4E414D45535C529053554D902E545854 ]] ||
    fail "the short form $answer walks as the bytes $walked, not as the volume holds it"
  printf 'short %s %s\nopen D 1\n%s %s %s\nclose\n' "$name" "$walked" "$name" "$first" "$runs" \
    >"$expected"
  check_transcript oem_short_name "$actual" "$expected"
}

# A program linked the MSVC way, by lld-link against fatextents.lib alone,
# asks for one file through the DLL that the loader found by the import
# library's names (msvc_linked_program.c).
case_msvc_import_library() {
  local tool
  for tool in clang lld-link; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool not found (Debian packages clang and lld)"
      exit "$kSkip"
    fi
  done
  local dir="$work/msvc" src line first runs
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  mkdir -p "$dir"
  # BIG.BIN is fragmented (require_fragmentation).
  line=$(grep -F 'D:\BIG.BIN ' "$work/expected-D.txt")
  read -r _ first runs <<<"$line"
  runs=$(grep -o '<' <<<"$runs" | wc -l)
  clang --target="$arch-pc-windows-msvc" -ffreestanding -fno-stack-protector -O1 \
    -Wall -Wextra -Werror -I"$src/../../include" "-DDRIVE='D'" \
    '-DFILE_PATH="D:\\BIG.BIN"' -DFIRST_CLUSTER="$first" -DRUNS="$runs" \
    -c "$src/msvc_linked_program.c" -o "$dir/program.obj"
  lld-link /nologo /entry:Start /subsystem:console /nodefaultlib /out:"$dir/program.exe" \
    "$dir/program.obj" "$FATEXTENTS_WIN_DIR/fatextents.lib"
  cp "$dll" "$dir/"
  local status=0
  timeout 120 wine "$dir/program.exe" >"$dir/out.log" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    # What Wine said, for a status other than the program's own.
    cat "$dir/out.log" >&2 || true
    fail "the program linked with fatextents.lib exited with $status" \
      "(10 open, 11 request, 12 first cluster, 13 runs; anything else: it did not start)"
  fi
  echo "linked with lld-link against fatextents.lib: BIG.BIN at cluster $first in $runs runs"
}

# Every entry of a drive through EnumerateFATEntries: each path's line is the
# one mshowfat gives it (as the "files" case prints it), the count is mdir's,
# and the host holds each entry's runs against a request for its 8.3 path.
case_enumeration() {
  local letter="$1" image="$2" name="$3"
  local actual="$work/$name.actual" missing="$work/$name.missing" entries
  run_host open "$letter" entries close >"$actual"
  grep -q "^open $letter 1$" "$actual" || fail "$letter: did not open: $(head -3 "$actual")"
  # As the image is now: D: gained files after its lists were made.
  entries=$(mdir -/ -b -i "$image" ::/ | grep -vcx '::/')
  grep -qx "entries 1 $entries" "$actual" ||
    fail "$name: the walk says $(grep '^entries' "$actual"), mdir lists $entries entries"
  # Paths of MAX_PATH characters or more fail as requests, not in the walk.
  grep -v ' FAIL$' "$work/expected-$letter.txt" | grep -vxF -f "$actual" >"$missing" || true
  if [[ -s $missing ]]; then
    head -5 "$missing" >&2
    fail "$name: $(grep -c . "$missing") lines of mshowfat's are not the walk's"
  fi
  echo "$name: $entries entries, each with mshowfat's runs and those of its 8.3 path" \
    "($(grep -c '^unchecked ' "$actual" || true) non-ASCII 8.3 paths that Wine cannot ask for)"
}

# The facts and the free runs of the FAT16 and FAT32 drives against fsck.fat:
# the type, the cluster count, the clusters in use, and free runs that add up
# to the free clusters.
case_facts_and_free_runs() {
  local letter image actual fsck bits total used free
  for letter in D E; do
    image=$work/fat16.img
    [[ $letter == E ]] && image=$work/fat32.img
    actual="$work/facts-$letter.actual"
    run_host open "$letter" facts free close >"$actual"
    fsck=$(fsck.fat -n -v "$image" 2>&1) || fail "fsck.fat finds fault with $image: $fsck"
    bits=$(sed -n 's/.*FATs, \([0-9]*\) bit entries.*/\1/p' <<<"$fsck")
    total=$(sed -n 's/.* files, [0-9]*\/\([0-9]*\) clusters$/\1/p' <<<"$fsck")
    used=$(sed -n 's/.* files, \([0-9]*\)\/[0-9]* clusters$/\1/p' <<<"$fsck")
    free=$((total - used))
    grep -q "^facts 1 type=$bits clusters=$total free=$free used=$used bad=0 fats=1 backup=[01] dirty=0 cut=0 " \
      "$actual" || fail "$letter: $(grep '^facts' "$actual"); fsck.fat: FAT$bits, $used/$total clusters"
    grep -q "^free 1 $free <" "$actual" || fail "$letter: $(grep '^free' "$actual" | cut -c1-80); $free free"
  done
  echo "facts and free runs of D: and E: as fsck.fat counts them"
}

main() {
  local what="${1:?setup, teardown or a case}"
  case "$what" in
    setup) setup; return ;;
    teardown) teardown; return ;;
  esac
  if [[ -f $skipReason ]]; then
    echo "SKIPPED: Wine cannot start: $(cat "$skipReason")"
    exit "$kSkip"
  fi
  [[ -f $work/images.sha256 ]] || fail "setup has not run"
  case "$what" in
    fat16_every_entry) case_every_entry D fat16_every_entry ;;
    fat32_every_entry) case_every_entry E fat32_every_entry ;;
    fat32_beyond_4gib_every_entry) case_every_entry G fat32_beyond_4gib_every_entry ;;
    efi_label_and_blank_type_every_entry) case_every_entry H efi_label_and_blank_type_every_entry ;;
    another_drive) case_another_drive ;;
    lower_case_letter_and_path) case_lower_case ;;
    missing_drive) case_missing_drive ;;
    fat12_refused) case_fat12_refused ;;
    open_close_open_another) case_open_close_open_another ;;
    edge_paths) case_edge_paths ;;
    oem_short_name) case_oem_short_name ;;
    msvc_import_library) case_msvc_import_library ;;
    fat16_enumeration) case_enumeration D "$work/fat16.img" fat16_enumeration ;;
    fat32_enumeration) case_enumeration E "$work/fat32.img" fat32_enumeration ;;
    fat32_beyond_4gib_enumeration)
      case_enumeration G "$work/far.img" fat32_beyond_4gib_enumeration ;;
    facts_and_free_runs) case_facts_and_free_runs ;;
    *) fail "unknown case $what" ;;
  esac
}

main "$@"
