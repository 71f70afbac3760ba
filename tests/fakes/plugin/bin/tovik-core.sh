#!/bin/sh
# Shared core of the stand-in plugin program.
#
# Arguments: the launcher or script path the program was started with ($1), then what the plugin program receives:
# Script form: tovik.js --data DIR WORDS...; Node form: --data DIR WORDS...; the launcher's own
# check mode: --check --data DIR (its words are "--check").
#
# Every call is appended to DIR/calls.log:
#   call <form>
#   arg <one argument>   (one line each: the launcher or script path, then what it received)
#   path <PATH>
#   pid <pid>  pgid <process group>  stdin <what standard input is>
#   end
#
# What a call does comes from DIR/scenario: sections headed "[WORDS]" (the command words joined
# by single spaces), "[WORDS ...]" (any command that begins with those words) or "[*]" (any
# command); the first matching section runs. Its lines:
#   out TEXT | err TEXT         a line on standard output / standard error
#   outn TEXT | errn TEXT       the same without the line feed
#   sleep SECONDS               wait
#   trap-term CODE              on SIGTERM, exit with CODE
#   ignore-term                 ignore SIGTERM
#   grandchild                  start a background child in this process group that ignores
#                               SIGTERM; its pid goes to DIR/grandchild.pid
#   hang                        wait for a long time (until stopped)
#   install                     install this copy into the data home (below)
#   exit CODE                   end with CODE
# Without a scenario (or a matching section) "app install" and "app install --zip ARCHIVE" install
# this copy, print "installed VERSION" and exit 0; every other call prints "ok" and exits 0.
#
# Installing this copy: its root (the folder above bin) must hold VERSION; the data home
# (TOVIK_HOME, else $HOME/.tovik) gets app/VERSION/{bin,VERSION}, this copy's bin files in its own
# bin (so that DATA_HOME/bin/tovik-run starts it) and "current" naming VERSION.
set -u

started_as=$1
shift
form=${TOVIK_FAKE_FORM:-script}

# What the program received, for the log.
received_args=$(for a in "$@"; do printf 'arg %s\n' "$a"; done)

if [ "${1:-}" = "--check" ] && [ "${2:-}" = "--data" ] && [ $# -eq 3 ]; then
    data=$3
    words="--check"
else
    [ "${1:-}" = "tovik.js" ] && shift
    if [ "${1:-}" != "--data" ] || [ $# -lt 2 ]; then
        echo "usage: tovik.js --data DIR COMMAND..." >&2
        exit 64
    fi
    data=$2
    shift 2
    words="$*"
fi

install_copy() {
    root=$(cd "$(dirname "$started_as")/.." && pwd)
    if [ ! -f "$root/VERSION" ]; then
        echo "stand-in: no VERSION in $root" >&2
        exit 1
    fi
    version=$(cat "$root/VERSION")
    home=${TOVIK_HOME:-$HOME/.tovik}
    mkdir -p "$home/app/$version" "$home/bin" || exit 1
    cp -R "$root/bin" "$root/VERSION" "$home/app/$version/" || exit 1
    if [ "$root" != "$(cd "$home" && pwd)" ]; then
        cp "$root"/bin/* "$home/bin/" || exit 1
    fi
    printf '%s\n' "$version" >"$home/current"
}

mkdir -p "$data"
stdin_is=$(readlink /proc/$$/fd/0 2>/dev/null || echo unknown)
pgid=$(cut -d' ' -f5 /proc/$$/stat)
# One write per call: runs the program starts together must not interleave their lines.
entry="call $form
arg $started_as
$received_args
path ${PATH:-}
pid $$
pgid $pgid
stdin $stdin_is
end
"
printf '%s' "$entry" >>"$data/calls.log"

scenario="$data/scenario"
section=""
if [ -f "$scenario" ]; then
    section=$(awk -v words="$words" '
        /^\[.*\]$/ {
            name = substr($0, 2, length($0) - 2)
            if (found) exit
            on = (name == words || name == "*")
            if (!on && name ~ / \.\.\.$/) {
                prefix = substr(name, 1, length(name) - 3)
                on = (words == substr(prefix, 1, length(prefix) - 1) || substr(words, 1, length(prefix)) == prefix)
            }
            if (on) found = 1
            next
        }
        on { print }
    ' "$scenario")
fi

if [ -z "$section" ]; then
    case $words in
        "app install" | "app install --zip "*)
            install_copy
            echo "installed $version"
            ;;
        *) echo ok ;;
    esac
    exit 0
fi

# A here-document keeps the loop in this shell, so traps and exit apply to the program itself.
while IFS= read -r line; do
    verb=${line%% *}
    rest=${line#* }
    [ "$rest" = "$line" ] && rest=""
    case $verb in
        out) printf '%s\n' "$rest" ;;
        err) printf '%s\n' "$rest" >&2 ;;
        outn) printf '%s' "$rest" ;;
        errn) printf '%s' "$rest" >&2 ;;
        sleep) sleep "$rest" ;;
        hang) sleep 3600 ;;
        exit) exit "$rest" ;;
        install) install_copy ;;
        trap-term) trap "exit $rest" TERM ;;
        ignore-term) trap '' TERM ;;
        grandchild)
            (trap '' TERM; exec sleep 3600) &
            echo $! >"$data/grandchild.pid"
            ;;
        '') ;;
        *) echo "stand-in: unknown scenario line: $line" >&2; exit 70 ;;
    esac
done <<SCENARIO
$section
SCENARIO
