# Sourced by the whole-process measurements: CPU time and resident memory of a running process,
# and the median of numbers on standard input.

cpu_ms() {  # CPU time of a process so far, in milliseconds (all its threads, kernel time too)
  local total=0 ns
  for task in /proc/"$1"/task/*; do
    read -r ns _ <"$task/schedstat"
    total=$((total + ns))
  done
  echo $((total / 1000000))
}
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# running PID NAME: fails (exits the script, or the subshell it runs in) unless the process is
# still running; a process that has ended but not yet been waited for counts as ended.
running() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || state=
  case $state in
    "" | Z | X) echo "$2 (pid $1) died during the run" >&2; exit 1 ;;
  esac
}
