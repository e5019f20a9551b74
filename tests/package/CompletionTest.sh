#!/usr/bin/env bash
# The bash completion of zarvo-cli: asks it what it offers after a line typed so far.
#   CompletionTest.sh COMPLETION-FILE
set -uo pipefail
source "$1"
failures=0

# Completes the words given, the last being the one under the cursor; prints the offers.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zarvo_cli
  printf '%s\n' "${COMPREPLY[@]}"
}
# expect OFFER... -- WORD...: every OFFER is among the offers for the words
expect() {
  local wanted=() w
  while [ "$1" != -- ]; do wanted+=("$1"); shift; done
  shift
  local got
  got=$(offers "$@")
  for w in "${wanted[@]}"; do
    if ! grep -qxF -- "$w" <<<"$got"; then
      echo "FAIL: '$*' does not offer '$w'; it offers: $(tr '\n' ' ' <<<"$got")"
      failures=$((failures + 1))
    fi
  done
}
# none WORD...: nothing is offered
none() {
  local got
  got=$(offers "$@")
  if [ -n "$got" ]; then
    echo "FAIL: '$*' offers $(tr '\n' ' ' <<<"$got")"
    failures=$((failures + 1))
  fi
}

# options
expect --version -- zarvo-cli --ver
expect --dir --option --resume --list --quiet --help --version --split --max --limit -- zarvo-cli --
expect -d -s -j -q -h -- zarvo-cli -
# keys of every type and of the generated families, with their "=", matched by prefix
expect SplitParts= SmallestSplitSize= -- zarvo-cli --option S
expect ShowDesktopNotifications= DateFolders= HTTPProxyAddress= -- zarvo-cli -q --option ""
expect Zarvo_Color_Done= VDT_Downloads_ColVisible_kbps= -- zarvo-cli --option ""
expect RetryTimes= RetryDelay= -- zarvo-cli --option = Retry
# folders after -d
dir=$(mktemp -d)
mkdir "$dir/saved-here"
expect "$dir/saved-here" -- zarvo-cli -d "$dir/sav"
rm -r "$dir"
# no offers for numbers, or for words after "--"
none zarvo-cli -s ""
none zarvo-cli -- --
none zarvo-cli --option NoSuchKey
# the date-times cannot be set from the command line
none zarvo-cli --option StartT

exit $((failures > 0))
