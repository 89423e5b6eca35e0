#!/usr/bin/env bash
# The bash completion: it registers for kapsul, completes the options (those --help
# names), and offers the network numbers and the packet files of the current directory
# and of the chosen network's directory, as kapsul --complete finds them, on a WWIV 4
# board (the fixture library's demo board) and a WWIV 5 board.
# completion_test.sh COMPLETION_FILE MKPKT KAPSUL
set -u
completion=${1:?usage: completion_test.sh COMPLETION_FILE MKPKT KAPSUL}
mkpkt=${2:?usage: completion_test.sh COMPLETION_FILE MKPKT KAPSUL}
kapsul=${3:?usage: completion_test.sh COMPLETION_FILE MKPKT KAPSUL}
# shellcheck source=tests/packaging/lib.sh
. "$(dirname "$0")/lib.sh"

# The completion runs the kapsul it finds on PATH.
mkdir "$tmp/bin" && ln -s "$kapsul" "$tmp/bin/kapsul" || exit 1
PATH=$tmp/bin:$PATH

# shellcheck source=/dev/null
source "$completion"
[[ $(complete -p kapsul 2>&1) == "complete -F _kapsul kapsul" ]] || bad "complete -p kapsul: $(complete -p kapsul 2>&1)"

# complete WORD... : the sorted candidates for the last word, on one line.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _kapsul
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}
expect() {  # "what the line is" "expected" words...
    local what=$1 want=$2
    shift 2
    local got
    got=$(complete_words "$@")
    [[ $got == "$want" ]] || bad "$what: [$*] gave '$got', expected '$want'"
}

# The WWIV 4 demo board: network 0 Big Net in BIGNET\, network 1 Demonet in DEMONET\.
"$mkpkt" board "$tmp/board4" || exit 1
cd "$tmp/board4" || exit 1
touch here.net notes.txt
# The options as --help names them (kapsul --complete answers from the same table).
expect "options" "--bbsdir --compact --copy --delete --discard-journal --help --list --match --move --readdress --requeue --summary --version --wait" kapsul --
expect "the short help" "-h" kapsul -h
expect "options after others" "--match --move" kapsul --list --m
expect "a directory after --bbsdir" "DATA DEMONET" kapsul --bbsdir D
expect "one option" "--list" kapsul --l
expect "network 0 by default" "S7.NET here.net" kapsul ""
expect "network 1" "DEMO.NET here.net" kapsul .1 ""
expect "after an option" "DEMO.NET" kapsul --list .1 D
expect "network after the name" "S7.NET here.net" kapsul x .0 ""
WWIV_NET=1 expect "WWIV_NET" "DEMO.NET here.net" kapsul ""
expect "a network that is not there" "here.net" kapsul .9 ""
expect "a path" "DEMONET/DEMO.NET" kapsul DEMONET/
expect "nothing after --version" "" kapsul --version ""
expect "the network numbers" ".0 .1" kapsul .
expect "network numbers after an option" ".1" kapsul --list .1
touch S1.NET
expect "a prefix, any case of .NET" "S1.NET S7.NET" kapsul S

# A WWIV 5 board: config.json and data/networks.json, lower-case files, one network
# directory absolute and one a drive path of the board's own.
mkdir -p "$tmp/board5/data" "$tmp/board5/net/wwivnet" "$tmp/drive/BBS/NET" && cd "$tmp/board5" || exit 1
printf '{"version":1,"config":{"systemname":"Board","datadir": "data","msgsdir":"msgs"}}\n' >config.json
printf '{"networks":[{"type":"wwivnet","name":"wwivnet","dir":"%s/net/wwivnet/","sysnum":1},\n {"type":"wwivnet","name":"other","dir":"C:\\\\BBS\\\\net","sysnum":2}]}\n' \
    "$tmp/board5" >data/networks.json
touch net/wwivnet/local.net net/wwivnet/s1.net net/wwivnet/p1.001 net/wwivnet/notes.txt \
    "$tmp/drive/BBS/NET/dead.net"
expect "WWIV 5, network 0" "local.net p1.001 s1.net" kapsul ""
expect "WWIV 5, the board's p1.001" "p1.001" kapsul p
expect "WWIV 5, the network numbers" ".0 .1" kapsul .
expect "WWIV 5, a relative path" "net/wwivnet/local.net" kapsul net/wwivnet/l
KAPSUL_DRIVE_C=$tmp/drive expect "WWIV 5, a drive path found regardless of case" "dead.net" kapsul .1 ""
expect "WWIV 5, the drive not set" "" kapsul .1 ""
exit $fail
