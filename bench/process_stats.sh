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
