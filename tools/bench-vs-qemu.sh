#!/usr/bin/env bash
# The bench against QEMU (qemu-system-arm -M mps2-an386: a Cortex-M4F, plain
# TCG) on the same images, measured in one run; prints figures and ratios.
# The two are timed alternately, best of 7 each, so that load from other jobs
# on the machine falls on both alike.
#   busy-wait: instructions per second on an image that loops `subs`/`bne` in
#     flash between ROM calls, FPU granted and not. Each side runs the image in
#     two lengths (20 and 100 rounds of 10^6 iterations); the rate is the
#     difference in instructions over the difference in wall time, so process
#     start-up cancels out. The bench runs such a countdown loop in closed
#     form, which leaves too little to time that way: its figure is then the
#     long image's instructions over its whole wall time, start-up included (a
#     lower bound). With --step-loops it executes every iteration: the figure
#     for code that really computes.
#   hook ceiling: the same long image on the bench's own core with no hook of
#     ours, with one empty block hook, with the bench's hooks, and on the
#     whole bench stepped (tools/hook_ceiling), against QEMU's rate above: how
#     near per-block accounting can come to QEMU on this emulator at all.
#   kernels: seven images that compute (tests/fixtures/kernels: CRC-32, sort
#     in SRAM, integer matrix product, float FIR, doubles through libgcc,
#     LDM/STM copy, TBB switch; and the switch on a remainder, a UDIV per
#     step, which the bench times from its operands), each in two lengths, on the bench at 80 MHz,
#     on QEMU and on QEMU -icount shift=0,sleep=off (deterministic, as the
#     bench is); the rate is the difference in instructions (counted on the
#     bench's core, hook_ceiling --count) over the difference in wall time,
#     best of 5 alternated runs; the bench's multiple of real time is the
#     difference in device time over the same wall time.
#   one pass: the product from reset through one pass of the tune, the bench
#     writing every output, QEMU executing every delay as the ROM's 3-cycle
#     loop (a ROM stand-in in its block RAM at the ROM's address), whole
#     processes timed.
set -euo pipefail
build=${1:-build}
fixtures="$build/firmware/tests/fixtures"
sim="$build/sim/cli/tm4c-sim"
melody="$build/firmware/app/melody.elf"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

qemu=(qemu-system-arm -M mps2-an386 -nographic -monitor none -serial none
      -semihosting-config enable=on,target=native -device "loader,file=$fixtures/qemu_rom_standin.elf")
bench_run=("$sim" --seconds 100000 --outputs none --quiet --stall-cycles 1000000000000)

wall_us() {  # command... -> wall time in microseconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || [ $? -eq 3 ]  # the bench ends busy-wait images in an end state (3)
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

# Times each command of a list alternately, 7 rounds; prints the best of each.
best_alternating() {
  local -a best=()
  local round i us
  for round in 1 2 3 4 5 6 7; do
    for i in "${!commands[@]}"; do
      # shellcheck disable=SC2086
      us=$(wall_us ${commands[$i]})
      if [ -z "${best[$i]:-}" ] || [ "$us" -lt "${best[$i]}" ]; then best[$i]=$us; fi
    done
  done
  echo "${best[@]}"
}

# Instructions of one round: 4 for the ROM call, 1 to load the count, 2 per
# loop iteration, 2 to count rounds (the ROM call's own code is not counted).
per_round=$(( 4 + 1 + 2 * 1000000 + 2 ))

qemu_rate_fpu=""
for variant in "" no_fpu_; do
  short="$fixtures/bench_busy_wait_${variant}20.elf"
  long="$fixtures/bench_busy_wait_${variant}100.elf"
  commands=("${bench_run[*]} $short" "${bench_run[*]} $long"
            "${bench_run[*]} --step-loops $short" "${bench_run[*]} --step-loops $long"
            "${qemu[*]} -kernel $short" "${qemu[*]} -kernel $long")
  read -r b_short b_long s_short s_long q_short q_long < <(best_alternating)
  if [ -z "$variant" ]; then qemu_rate_fpu=$(awk -v qs="$q_short" -v ql="$q_long" -v n=$(( 80 * per_round )) \
      'BEGIN { printf "%.0f", n / ((ql - qs) / 1e6) }'); fi
  awk -v bs="$b_short" -v bl="$b_long" -v ss="$s_short" -v sl="$s_long" -v qs="$q_short" -v ql="$q_long" \
      -v n=$(( 80 * per_round )) -v total=$(( 100 * per_round )) -v what="${variant:+FPU not granted}" 'BEGIN {
    if (what == "") what = "FPU granted"
    q = n / ((ql - qs) / 1e6); s = n / ((sl - ss) / 1e6)
    b = total / (bl / 1e6)
    if (bl - bs > bl / 4) b = n / ((bl - bs) / 1e6)
    printf "busy-wait (%s): bench %.0f M instructions/s with loops in closed form, %.0f M/s with --step-loops; QEMU %.0f M/s; ratios %.2f and %.2f\n", \
           what, b / 1e6, s / 1e6, q / 1e6, b / q, s / q
  }'
done

# Each mode's figure is the best of 7 runs inside one process, start-up apart.
"$build/tools/hook_ceiling/hook_ceiling" "$fixtures/bench_busy_wait_100.elf" 7 | awk -v q="$qemu_rate_fpu" '
  $1 == "instructions" { next }
  { rate[$1] = $2 }
  END {
    printf "hook ceiling (FPU granted, M instructions/s, ratio to QEMU): bare core %.0f (%.2f), one empty block hook %.0f (%.2f), the bench'"'"'s hooks %.0f (%.2f), the bench stepped %.0f (%.2f)\n", \
           rate["unicorn"], rate["unicorn"] * 1e6 / q, rate["block_hook"], rate["block_hook"] * 1e6 / q, \
           rate["block_rom_hooks"], rate["block_rom_hooks"] * 1e6 / q, rate["bench"], rate["bench"] * 1e6 / q
  }'

# The kernels, side by side.
kernel_run=("$sim" --clock-hz 80000000 --seconds 100000 --outputs none --quiet --stall-cycles 1000000000000)
device_seconds() {  # image -> device seconds of the bench's run at 80 MHz (which ends in an end state, 3)
  local summary
  summary=$("$sim" "$1" --clock-hz 80000000 --seconds 100000 --outputs none --stall-cycles 1000000000000 2>/dev/null) ||
    [ $? -eq 3 ]
  sed -n 's/.*run ended at \([0-9.]*\) s.*/\1/p' <<<"$summary"
}
best_alternating_5() {
  local -a best=()
  local round i us
  for round in 1 2 3 4 5; do
    for i in "${!commands[@]}"; do
      # shellcheck disable=SC2086
      us=$(wall_us ${commands[$i]})
      if [ -z "${best[$i]:-}" ] || [ "$us" -lt "${best[$i]}" ]; then best[$i]=$us; fi
    done
  done
  echo "${best[@]}"
}
printf "kernels (M instructions/s; bench at 80 MHz; long run minus short run, best of 5):\n"
printf "  %-8s %8s %8s %8s %8s %8s %10s\n" kernel bench QEMU icount "/QEMU" "/icount" "x realtime"
for kernel in crc32 sort matmul fir doubles copy switch remainder; do
  short="$fixtures/bench_kernel_${kernel}_short.elf"
  long="$fixtures/bench_kernel_${kernel}_long.elf"
  n_short=$("$build/tools/hook_ceiling/hook_ceiling" --count "$short" | cut -d' ' -f2)
  n_long=$("$build/tools/hook_ceiling/hook_ceiling" --count "$long" | cut -d' ' -f2)
  d_short=$(device_seconds "$short")
  d_long=$(device_seconds "$long")
  commands=("${kernel_run[*]} $short" "${kernel_run[*]} $long"
            "${qemu[*]} -kernel $short" "${qemu[*]} -kernel $long"
            "${qemu[*]} -icount shift=0,sleep=off -kernel $short" "${qemu[*]} -icount shift=0,sleep=off -kernel $long")
  read -r b_short b_long q_short q_long i_short i_long < <(best_alternating_5)
  awk -v k="$kernel" -v n=$(( n_long - n_short )) -v bs="$b_short" -v bl="$b_long" -v qs="$q_short" -v ql="$q_long" \
      -v is="$i_short" -v il="$i_long" -v ds="$d_short" -v dl="$d_long" 'BEGIN {
    b = n / (bl - bs); q = n / (ql - qs); i = n / (il - is)
    printf "  %-8s %8.0f %8.0f %8.0f %8.2f %8.2f %10.1f\n", k, b, q, i, b / q, b / i, (dl - ds) * 1e6 / (bl - bs)
  }'
done

commands=("$sim $melody --passes 1 --out $out --quiet" "${qemu[*]} -kernel $melody")
read -r b_pass q_pass < <(best_alternating)
awk -v b="$b_pass" -v q="$q_pass" 'BEGIN {
  printf "one pass from reset: bench %.1f ms (every output), QEMU %.1f ms (delays executed), bench %.1fx faster\n", b / 1e3, q / 1e3, q / b
}'
