#!/bin/sh
# Demo bulletin board #1: greets the caller by name, shows the node and the speed
# it was given, reads one line and hands the caller back to the front end.
# Arguments: $1 the node number, $2 the connect speed (0 for a logon at the console).
node=${1:-1}
speed=${2:-0}
here=$(dirname "$0")
config="$here/../QUORVEN.CFG"
case "$node" in
  1) ;;
  *[!0-9]*) node=1 ;;
  *) [ -r "$here/../NODE$node.CFG" ] && config="$here/../NODE$node.CFG" ;;
esac
name="the first demo board"
if [ -r "$config" ]; then
  configured=$(sed -n '10p' "$config" | tr -d '\r')
  [ -n "$configured" ] && name=$configured
fi
# A caller's line arrives raw, as on a serial port: no echo, CR stays CR, Ctrl-C and
# Ctrl-\ are plain keys. A shell `read` wants the terminal's line editing, so it is
# switched on first, before anything is shown (keys typed meanwhile keep their Enter);
# -isig keeps those two keys from stopping this file. Echo is on so the caller sees
# what is typed (a "+++" typed with pauses before and after is then echoed to the
# modem as if sent by this file, and puts it in command mode; add -echo where that
# matters). Programs that drive the line themselves (doors, file transfers) leave it
# raw. With the line editing on, each \n goes out as CR LF.
[ -t 0 ] && stty sane -isig
printf '\nWelcome to %s!\n' "$name"
if [ "$speed" = 0 ]; then
  printf 'Node %s, at the console.\n' "$node"
else
  printf 'Node %s, connected at %s bit/s.\n' "$node" "$speed"
fi
printf 'Type a line and press Enter to return: '
read -r answer || exit 0
printf '\nYou typed: %s\nBack to %s. Goodbye!\n' "$answer" "$name"
