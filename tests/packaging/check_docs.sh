#!/usr/bin/env bash
# Checks the man page and the bash completion against what the command's own
# --help lists, so that a command or option added without its documentation
# fails here:
#   - the man page renders with `man -l` without a warning; it has a
#     subsection per command, headed by the command's synopsis, that names
#     each of the command's options and positionals; the global options are
#     under OPTIONS;
#   - the completion, run as bash runs it, offers every command, every global
#     option, every option of each command, nothing after an option that takes
#     a value, and file names where a volume or an output file goes.
#
#   check_docs.sh TOOL MAN_PAGE COMPLETION
set -euo pipefail
tool=$(realpath "$1")
manPage=$(realpath "$2")
completion=$(realpath "$3")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The lines of a --help section ("Options:", "Subcommands:", "Positionals:"),
# up to the blank line that ends it.
help_section() {
  local text=$1 heading=$2
  sed -n "/^$heading\$/,/^\$/p" <<<"$text" | sed '1d;/^$/d'
}

# "NAME VALUED" per option of a --help text: each name of "-h,--help", and
# whether the option takes a value ("--top UINT:INT in [0 - 1000000]=10").
# An option's description starts after two blanks or on the next line.
options_of() {
  local line spec names valued name
  while IFS= read -r line; do
    [[ $line =~ ^\ \ (-[^ ]*)(.*)$ ]] || continue
    names=${BASH_REMATCH[1]}
    spec=${BASH_REMATCH[2]}
    spec=${spec%%  *}
    valued=0
    [[ -n $spec ]] && valued=1
    IFS=, read -ra name <<<"$names"
    for n in "${name[@]}"; do echo "$n $valued"; done
  done < <(help_section "$1" "Options:")
}

# A word of the help's sections: the first word of each line.
first_words() {
  help_section "$1" "$2" | sed -n 's/^  \([^ ]*\).*/\1/p'
}

# True when text holds word as a whole word ("--top", not "--topmost").
has_word() {
  local text=$1 word=$2
  grep -Eq -- "(^|[^-[:alnum:]_])${word}([^-[:alnum:]_]|\$)" <<<"$text"
}

topHelp=$("$tool" --help)
mapfile -t commands < <(first_words "$topHelp" "Subcommands:")
[[ ${#commands[@]} -gt 0 ]] || fail "no commands in: $tool --help"
declare -A global=()
while read -r name _; do global[$name]=1; done < <(options_of "$topHelp")
[[ ${#global[@]} -gt 0 ]] || fail "no global options in: $tool --help"

# ------------------------------------------------------------- man page --

warnings=$(LC_ALL=C MANWIDTH=200 man --warnings -E ascii -l "$manPage" 2>&1 >/dev/null) ||
  fail "man -l $manPage failed"
[[ -z $warnings ]] || fail "man -l $manPage warns: $warnings"
rendered=$(LC_ALL=C MANWIDTH=200 man -E ascii -l "$manPage" 2>/dev/null)

# The rendered text from a line that starts with pattern up to the next line
# of the same or a lesser indent: a section ("OPTIONS") or a subsection.
man_block() {
  local start=$1 stop=$2
  awk -v start="$start" -v stop="$stop" '
    inside && $0 ~ stop { exit }
    $0 ~ start { inside = 1; next }
    inside { print }' <<<"$rendered"
}

for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" <<<"$rendered" || fail "the man page has no $section section"
done
optionsBlock=$(man_block '^OPTIONS$' '^[^ ]')
for name in "${!global[@]}"; do
  has_word "$optionsBlock" "$name" || fail "man page: $name is not under OPTIONS"
done

declare -A commandOptions=() commandValued=()
for command in "${commands[@]}"; do
  help=$("$tool" "$command" --help)
  heading=$(grep -E "^   fatextents $command( |\$)" <<<"$rendered" || true)
  block=$(man_block "^   fatextents $command( |\$)" '^(   fatextents |[^ ])')
  if [[ -z $heading ]]; then
    fail "man page: no subsection for '$command' under COMMANDS"
    continue
  fi
  while read -r positional; do
    has_word "$heading" "$positional" || fail "man page: $command's synopsis lacks $positional"
  done < <(first_words "$help" "Positionals:")
  while read -r name valued; do
    commandOptions[$command]+="$name "
    [[ $valued == 1 ]] && commandValued[$command]+="$name "
    [[ -n ${global[$name]+set} ]] && continue
    has_word "$heading" "$name" || fail "man page: $command's synopsis lacks $name"
    has_word "$block" "$name" || fail "man page: $command's subsection does not describe $name"
  done < <(options_of "$help")
done

# ----------------------------------------------------------- completion --

# COMPREPLY for the words of a command line, the last one being completed,
# one per line; run in a fresh bash with only the completion file loaded,
# inside a directory that holds one file.
complete_words() {
  local scratch
  scratch=$(mktemp -d)
  : >"$scratch/volume.img"
  (
    cd "$scratch"
    bash --norc --noprofile -c '
      source "$1"; shift
      COMP_WORDS=("$@")
      COMP_CWORD=$(($# - 1))
      COMP_LINE="$*"
      COMP_POINT=${#COMP_LINE}
      _fatextents fatextents "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@"
  )
  rm -rf "$scratch"
}

bash -n "$completion" || fail "$completion is not valid bash"
bash --norc --noprofile -c 'source "$1" && complete -p fatextents' completion "$completion" \
  >/dev/null || fail "$completion registers no completion for fatextents"

offered() {
  local reply=$1 word=$2
  grep -qxF -- "$word" <<<"$reply"
}

reply=$(complete_words fatextents "")
for command in "${commands[@]}"; do
  offered "$reply" "$command" || fail "completion: 'fatextents <TAB>' does not offer $command"
done
reply=$(complete_words fatextents -)
for name in "${!global[@]}"; do
  offered "$reply" "$name" || fail "completion: 'fatextents -<TAB>' does not offer $name"
done
for command in "${commands[@]}"; do
  reply=$(complete_words fatextents "$command" -)
  for name in ${commandOptions[$command]:-}; do
    offered "$reply" "$name" || fail "completion: 'fatextents $command -<TAB>' does not offer $name"
  done
  for name in ${commandValued[$command]:-}; do
    reply=$(complete_words fatextents "$command" "$name" "")
    [[ -z $reply ]] || fail "completion: 'fatextents $command $name <TAB>' offers '$reply' for a value"
  done
  reply=$(complete_words fatextents "$command" "")
  offered "$reply" volume.img || fail "completion: 'fatextents $command <TAB>' offers no file"
done

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "man page and completion cover ${#commands[@]} commands: ${commands[*]}"
