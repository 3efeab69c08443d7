# fish completion for zentor-usage
complete -c zentor-usage -f
complete -c zentor-usage -o h -d 'print the options and exit'
complete -c zentor-usage -o json -d 'emit normalized usage as JSON (default)'
complete -c zentor-usage -o timeout -x -d 'HTTP timeout in milliseconds'
