# bash completion for quenmark: one movie file
_quenmark() {
    local cur prev words cword
    _init_completion || return
    _filedir '@(avi|mpg|mpeg|wmv|asf|mp4|mkv|AVI|MPG|MPEG|WMV|ASF|MP4|MKV)'
}
complete -F _quenmark quenmark
