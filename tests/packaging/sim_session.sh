# kestrum-sim as the peer of a packaging test; sourced.
#   sim_session PROGRAM ARGS...   starts it, reads its ready line into $ready
#                                 and keeps its id in $sim_pid
#   sim_end                       closes its input (it ends) and waits for it
sim_pid=
sim_session() {
    coproc SIM { exec "$@" 2>&1; }
    sim_pid=$SIM_PID
    sim_in=${SIM[1]}
    read -r -t 20 ready <&"${SIM[0]}" || ready=
}
sim_end() {
    eval "exec $sim_in>&-"
    wait "$sim_pid" 2>/dev/null
    sim_pid=
}
