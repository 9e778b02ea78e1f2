# fish completion for quenmark: one movie file
complete -c quenmark -f -a '(__fish_complete_suffix .avi .mpg .mpeg .wmv .asf .mp4 .mkv)'
