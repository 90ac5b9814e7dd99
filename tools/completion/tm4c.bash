# Bash completion of tm4c-sim and tm4c-coverage. The options come from the
# command's own --help, so they follow the command that is installed; the
# values are completed from what each option takes.

_tm4c_options() {
  "$1" --help 2>/dev/null | grep -oE -- '(^|[ ,])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u
}

_tm4c_files() {  # files ending in $1 (an extension without its dot), and folders
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -X "!*.$1" -- "$cur") $(compgen -d -S / -- "$cur"))
  compopt -o nospace -o filenames 2>/dev/null
}

_tm4c_sim() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    --outputs) COMPREPLY=($(compgen -W "wav vcd json html none" -- "$cur")); return ;;
    --out) COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --expect) _tm4c_files toml; return ;;
    --junit) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --pend) COMPREPLY=($(compgen -W "nmi@ systick@ pendsv@ svcall@" -- "$cur")); compopt -o nospace 2>/dev/null; return ;;
    --clock-hz) COMPREPLY=($(compgen -W "16MHz 40MHz 50MHz 80MHz" -- "$cur")); return ;;
    --seconds | --passes | --stall-cycles | --gdb) return ;;  # a value to type
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_tm4c_options "${COMP_WORDS[0]}")" -- "$cur"))
  else
    _tm4c_files elf
  fi
}

_tm4c_coverage() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    --ranges | --source-root) COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --lcov | --apart | --unrun) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --test-name) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_tm4c_options "${COMP_WORDS[0]}")" -- "$cur"))
  else
    _tm4c_files elf
  fi
}

complete -F _tm4c_sim tm4c-sim
complete -F _tm4c_coverage tm4c-coverage
