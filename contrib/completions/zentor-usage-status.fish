# fish completion for zentor-usage-status
set -l c zentor-usage-status
complete -c $c -f
complete -c $c -o background -d 'make a due request in a detached child'
complete -c $c -o cache-dir -x -a '(__fish_complete_directories)' -d 'directory of the shared cache'
complete -c $c -o colors -x -d 'colours of the levels: ok=#rrggbb,warn=#rrggbb,crit=#rrggbb'
complete -c $c -o crit -x -d 'percent from which a window is at the crit level'
complete -c $c -o days -x -a '1 7 30 90 400' -d 'with -history, how many days back'
complete -c $c -o format -x -n 'not __fish_seen_argument -o history' -a 'plain tmux swiftbar json waybar i3blocks polybar none' -d 'output form'
complete -c $c -o format -x -n '__fish_seen_argument -o history' -a 'csv json svg heatmap accuracy accuracy-json' -d 'form of the history'
complete -c $c -o h -d 'print the options and exit'
complete -c $c -o history -d 'print the history of the figures'
complete -c $c -o max-age -x -d 'seconds before cached figures are refreshed'
complete -c $c -o notify -d 'send a desktop notification at a level of -notify-at'
complete -c $c -o notify-at -x -d 'levels for -notify, comma-separated'
complete -c $c -o notify-command -r -F -d 'program that shows a notice'
complete -c $c -o notify-unused -x -d 'hours before the 7-day reset to tell what is left'
complete -c $c -o pace -d "add each window's projected figure at its reset"
complete -c $c -o program -r -F -d 'path of the zentor-usage to run'
complete -c $c -o refresh -d 'ask now, unless a rate limit is running'
complete -c $c -o show -x -a 'used remaining binding used,binding remaining,binding' -d "each window's figure"
complete -c $c -o timeout -x -d 'time limit of a request in milliseconds'
complete -c $c -o version -d 'print the version and exit'
complete -c $c -o wait -d 'wait until every window stands below -wait-below'
complete -c $c -o wait-below -x -a '50 80 90 100' -d 'with -wait, the percent every window must stand below'
complete -c $c -o wait-max -x -d 'with -wait, give up after so many seconds'
complete -c $c -o warn -x -d 'percent from which a window is at the warn level'
