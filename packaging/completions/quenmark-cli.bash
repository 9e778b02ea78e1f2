# bash completion for quenmark-cli and quenmark
_quenmark_cli() {
    local cur prev words cword
    _init_completion || return
    local commands="hash session search fetch fit --version --help"
    local common="--config --endpoint --api-key"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    case $prev in
        --config | --file | -o)
            _filedir
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "html text" -- "$cur"))
            return
            ;;
        --endpoint | --api-key | --lang | --title | --imdb | --season | --episode | --repeat | --try-next)
            return
            ;;
    esac
    local options
    case ${words[1]} in
        search) options="--file --title --season --episode --imdb --lang --format -o --repeat $common" ;;
        fetch) options="--lang --force --dry-run --hi --json --no-fit --try-next $common" ;;
        fit) options="--dry-run --json --undo" ;;
        session) options="$common" ;;
        *) options="" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _filedir
    fi
}
complete -F _quenmark_cli quenmark-cli
