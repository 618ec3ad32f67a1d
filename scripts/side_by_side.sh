# Sourced by the scripts that run independent commands at once.
#
# side_by_side <jobs> <command> <item>...: runs "<command> <item>" for each item, at most
# <jobs> at once, and waits for them all. The command records its own outcome (each runs
# in the background, so its status is not this function's).
side_by_side() {
  local jobs=$1 command=$2 running=0 item
  shift 2
  for item in "$@"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    "$command" "$item" &
    running=$((running + 1))
  done
  wait
}
