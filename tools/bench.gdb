# GDB commands for sessions with the bench (tools/debug.sh and the IDE
# configurations source this file).
#
# GDB keeps the registers it has read until the target runs; a `monitor`
# command (a `monitor reset halt`, a `monitor pend`) changes them behind its
# back, so after each one the cache is dropped and they are read afresh.
define hookpost-monitor
  maintenance flush register-cache
end
