#!/usr/bin/env bash
# check_completion.sh: the bash completion offers every command and option that `korvelux COMMAND --help` lists,
# and no option the tool does not have. Arguments: the tool, the completion file.
set -euo pipefail
tool=$1
completion=$2

# What the completion offers after "korvelux [COMMAND] ", with bash-completion's helpers stubbed.
offered() {
    bash -c '
        _init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}
                             words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
        _filedir() { :; }
        . "$1"; shift
        COMP_WORDS=(korvelux "$@" ""); COMP_CWORD=$(($# + 1))
        _korvelux
        printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort -u
}
# The options a help text lists: the first word of its option lines, names separated by commas, without the
# default a flag shows in braces (--no-reconnect{false}).
listed() {
    "$tool" "$@" --help | awk '/^ +--?[a-z]/ { print $1 }' | tr ',' '\n' | sed 's/{.*}$//' | grep -v '^-h$' | sort -u
}

problems=0
compare() { # what, listed, offered
    if [ "$2" != "$3" ]; then
        echo "$1: the help lists and the completion offers different words:" >&2
        diff <(echo "$2") <(echo "$3") >&2 || true
        problems=$((problems + 1))
    fi
}
commands="info capture guide"
# live is there where the build has the live view; the completion offers it always.
# (Asked by name, a tool without it would print its own help and succeed: its list of subcommands says.)
if "$tool" --help | grep -qE '^ +live( |$)'; then
    commands="$commands live"
    compare "commands" "$(printf '%s\n' --help $commands | sort)" "$(offered)"
else
    compare "commands" "$(printf '%s\n' --help $commands live | sort)" "$(offered)"
fi
for command in $commands; do
    compare "$command" "$(listed "$command")" "$(offered "$command")"
done
[ $problems -eq 0 ] || exit 1
echo "the completion offers every command and option of the tool"
