# fish completion for quelvo-find

# The category names come from the program itself: they follow the system's
# MIME database.
function __quelvo_find_categories
    set -l program (commandline -opc)[1]
    command $program --list-categories 2>/dev/null
end

# LOCATION: folders only.
complete -c quelvo-find -f -a '(__fish_complete_directories)'

complete -c quelvo-find -s r -l recurse -d 'Walk subfolders (the default)'
complete -c quelvo-find -s n -l no-recurse -d 'Only the files directly in each location'
complete -c quelvo-find -s c -l category -x -a '(__quelvo_find_categories)' -d 'File category'
complete -c quelvo-find -l list-categories -d 'Print the categories a name can be'
complete -c quelvo-find -s m -l mask -x -d 'File-name mask such as *.mp3'
complete -c quelvo-find -l media -x -a '(__fish_append , artist song album year)' -d 'Compare ID3v1 tags instead of content'
complete -c quelvo-find -l keep-empty -d 'Media mode: key on all four tag texts'
complete -c quelvo-find -s f -l format -x -a 'list groups json' -d 'Output format'
complete -c quelvo-find -s o -l output -r -F -d 'Write the result to a file'
complete -c quelvo-find -s j -l threads -x -d 'Hashing threads (1-256)'
complete -c quelvo-find -s q -l quiet -d 'No progress display'
complete -c quelvo-find -l delete -x -a 'trash trash-link delete delete-link shred hardlink reflink' -d 'Remove the duplicates after the search'
complete -c quelvo-find -l keep -x -a 'first oldest newest shortest-path longest-path in: not-in:' -d 'Which copy of each group stays'
complete -c quelvo-find -l from -r -F -d 'Act on the groups of a JSON result instead of searching'
complete -c quelvo-find -l alt-folder -x -a '(__fish_complete_directories)' -d 'Copy the second file of each group into a folder'
complete -c quelvo-find -l dry-run -d 'List what would be removed or restored, touch nothing'
complete -c quelvo-find -l list-runs -d 'List the recorded removal runs'
complete -c quelvo-find -l restore -x -a "last (quelvo-find --list-runs 2>/dev/null | string split -f1 ' ')" -d 'Undo a recorded removal run'
complete -c quelvo-find -l exclude -x -d 'Leave out paths below a location matching a glob'
complete -c quelvo-find -l min-size -x -d 'Leave out smaller files (K, M, G)'
complete -c quelvo-find -l max-size -x -d 'Leave out larger files (K, M, G)'
complete -c quelvo-find -l one-file-system -d "Stay on each location's own mount"
complete -c quelvo-find -l cache -d 'Keep checksums between runs'
complete -c quelvo-find -l cache-prune -d 'Drop cached entries of files that are gone'
complete -c quelvo-find -s h -l help -d 'Show the help and exit'
complete -c quelvo-find -l version -d 'Show the version and exit'
