#!/usr/bin/env bash
# The bash completion offers every command and, for each command, every option its --help
# lists: a new option shows here until the completion knows it. Usage: COMPLETION TARROW_CLI
set -u
completion=$1
cli=$2
source "$completion"
complete_words() {  # the words offered after the given command line, sorted, one a line
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tarrow_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort -u | grep -v '^$'
}
options_in_help() {  # the options --help lists, sorted
  LC_ALL=C.UTF-8 "$cli" "$@" --help | grep -E '^  -' | awk '{print $1}' | tr ',' '\n' | sort -u
}
status=0
commands=$(LC_ALL=C.UTF-8 "$cli" --help | awk '/^Subcommands:/{on=1; next} on && /^  [a-z]/{print $1} on && /^$/{on=0}' | sort)
offered=$(complete_words tarrow-cli "" | grep -v '^-')
if [ "$commands" != "$offered" ]; then echo "commands: --help lists [$commands], completion offers [$offered]"; status=1; fi
for command in $commands; do
  want=$(options_in_help "$command")
  got=$(complete_words tarrow-cli "$command" -)
  if [ "$want" != "$got" ]; then
    echo "$command: --help lists [$(echo $want)], completion offers [$(echo $got)]"; status=1
  fi
done
[ "$(complete_words tarrow-cli get -d /)" != "" ] || { echo "-d completes no folder"; status=1; }
[ $status -eq 0 ] && echo "ok: $(echo $commands)"
exit $status
