# bash completion for quelvo-find                          -*- shell-script -*-

_quelvo_find() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -c | --category)
            # The names come from the program itself: they follow the
            # system's MIME database.
            local categories
            categories=$("$1" --list-categories 2>/dev/null)
            COMPREPLY=($(compgen -W "$categories" -- "$cur"))
            return
            ;;
        -f | --format)
            COMPREPLY=($(compgen -W 'list groups json' -- "$cur"))
            return
            ;;
        --delete)
            COMPREPLY=($(compgen -W 'trash trash-link delete delete-link shred hardlink
                reflink' -- "$cur"))
            return
            ;;
        --media)
            # A comma-separated list: complete the item after the last comma.
            local done_part="" item=$cur
            if [[ $cur == *,* ]]; then
                done_part=${cur%,*},
                item=${cur##*,}
            fi
            local IFS=$'\n'
            COMPREPLY=($(compgen -P "$done_part" -W $'artist\nsong\nalbum\nyear' -- "$item"))
            compopt -o nospace
            return
            ;;
        --alt-folder)
            _filedir -d
            return
            ;;
        --keep)
            # The rules; in: and not-in: take a folder after the colon.
            if [[ $cur == in:* || $cur == not-in:* ]]; then
                local rule=${cur%%:*}: folder=${cur#*:}
                COMPREPLY=($(compgen -P "$rule" -d -- "$folder"))
                compopt -o nospace
            else
                COMPREPLY=($(compgen -W 'first oldest newest shortest-path longest-path in:
                    not-in:' -- "$cur"))
                [[ ${COMPREPLY-} == *: ]] && compopt -o nospace
            fi
            return
            ;;
        --from)
            _filedir json
            return
            ;;
        -o | --output)
            _filedir
            return
            ;;
        --restore)
            # The recorded runs' ids, and "last".
            local runs
            runs=$("$1" --list-runs 2>/dev/null | cut -d' ' -f1)
            COMPREPLY=($(compgen -W "last $runs" -- "$cur"))
            return
            ;;
        -m | --mask | -j | --threads)
            return
            ;;
        --exclude | --min-size | --max-size)
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-r --recurse -n --no-recurse -c --category
            --list-categories -m --mask --media --keep-empty -f --format
            -o --output -j --threads -q --quiet --delete --alt-folder --dry-run
            --list-runs --restore --keep --from -h --help --version
            --exclude --min-size --max-size --one-file-system --cache
            --cache-prune' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # LOCATION: folders to search.
    _filedir -d
} &&
    complete -F _quelvo_find quelvo-find
