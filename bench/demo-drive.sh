# The demo drive the benches run on, for them to source (run from the
# repository's top):
#   demo_drive DRIVE [GOOD_LIMIT]: drive C: at DRIVE with its directories,
#     a node directory, the sample DOOR.SYS (band ratio 11) and settings
#     whose Good band starts at GOOD_LIMIT (9999, no message, by default).
#   demo_door_drive DRIVE: the same, no message, as keldor-door runs it: the
#     drop file in the node's own directory, settings line 1 ".".
demo_drive() {  # $1: drive; $2: good limit
  mkdir -p "$1/SF/WORK" "$1/trash" "$1/tools" "$1/node"
  bash scripts/sample-door-sys.sh > "$1/SF/DOOR.SYS"
  printf '%s\r\n' 'C:\SF' 50 L "${2:-9999}" 'Good ratio' 9999 c 9999 s \
    'C:\SFEXTRAN.LST' > "$1/SF/WORK/Tarvine.CFG"
}

demo_door_drive() {  # $1: drive
  demo_drive "$1" 9999
  sed -i '1s/.*/.\r/' "$1/SF/WORK/Tarvine.CFG"
  bash scripts/sample-door-sys.sh > "$1/node/DOOR.SYS"
}
