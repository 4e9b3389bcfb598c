#!/usr/bin/env bash
# Every option a program's --help names is described in its manual page:
# each appears there in bold (*--option* in the scdoc source). And its
# --version prints its name and the project's version.
#   man_options_test.sh PROGRAM PAGE.scd VERSION
set -euo pipefail
program=$1
page=$2
version=$3

printed=$("$program" --version)
name=$(basename "$program")
if [[ $printed != "$name $version" && $printed != "$name $version (git "*")" ]]; then
  echo "FAIL: $name --version printed \"$printed\", not $name $version"
  exit 1
fi

help=$("$program" --help)
# Options are words that start with one or two dashes (not inside a word),
# and @FILE.
mapfile -t options < <(grep -oP '(?<![\w-])--?[A-Za-z][A-Za-z0-9-]*|@FILE' <<<"$help" | sort -u)
if [ ${#options[@]} -lt 2 ]; then
  echo "FAIL: found only ${#options[@]} options in the help of $program"
  exit 1
fi

missing=0
for option in "${options[@]}"; do
  bold="*${option}*"
  [ "$option" = "@FILE" ] && bold="*@*_FILE_"
  if ! grep -qF -- "$bold" "$page"; then
    echo "FAIL: $(basename "$page") does not describe $option"
    missing=1
  fi
done
[ $missing -eq 0 ] && echo "$(basename "$page"): all ${#options[@]} options of $(basename "$program") --help described"
exit $missing
