# fish completion for zentor-usage-top
set -l c zentor-usage-top
complete -c $c -f
complete -c $c -o cache-dir -x -a '(__fish_complete_directories)' -d 'directory of the shared cache'
complete -c $c -o colors -x -d 'colours of the levels: ok=#rrggbb,warn=#rrggbb,crit=#rrggbb'
complete -c $c -o crit -x -d 'percent from which a window is at the crit level'
complete -c $c -o h -d 'print the options and exit'
complete -c $c -o max-age -x -d 'seconds before cached figures are refreshed'
complete -c $c -o notify -d 'send a desktop notification at a level of -notify-at'
complete -c $c -o notify-at -x -d 'levels for -notify, comma-separated'
complete -c $c -o notify-command -r -F -d 'program that shows a notice'
complete -c $c -o notify-unused -x -d 'hours before the 7-day reset to tell what is left'
complete -c $c -o once -d 'print one frame as text and exit'
complete -c $c -o pace -d 'show the pace'
complete -c $c -o program -r -F -d 'path of the zentor-usage to run'
complete -c $c -o show -x -a 'used remaining binding used,binding remaining,binding' -d "each window's figure"
complete -c $c -o timeout -x -d 'time limit of a request in milliseconds'
complete -c $c -o version -d 'print the version and exit'
complete -c $c -o warn -x -d 'percent from which a window is at the warn level'
