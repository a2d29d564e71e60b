#!/bin/sh
# Splits a library of scenes over a Slurm array job of four tasks, each
# running "scene2png --shard $SLURM_ARRAY_TASK_ID/4" into one shared
# directory, and checks that the pictures are those of one run on one
# machine. Slurm runs here as a cluster of one node on localhost, with its
# own configuration, munge key and socket in a temporary directory, and is
# stopped at the end. Skips (status 77) where the daemons cannot start.
#
# Environment (set by CTest): QMAYA_BIN_DIR, QMAYA_PLUGIN_MODULE.
set -u

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}

[ "$(id -u)" -eq 0 ] || skip "slurmctld and slurmd must run as root here"
for program in munged mungekey slurmctld slurmd sbatch sinfo; do
    command -v "$program" >/dev/null 2>&1 || skip "$program is not installed (Debian packages slurm-wlm and munge)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/slurm-array-XXXXXX") || fail "no temporary directory"
chmod 755 "$work"
pids=
stop() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null
    done
    for pid in $pids; do
        # Bounded: a daemon that does not go is killed.
        i=0
        while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

# A free TCP port on localhost, as the kernel hands one out.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The converter beside a plug-in directory of its own, drawing with the
# built preview renderer.
mkdir -p "$work/bin" "$work/plugins/imageformats" "$work/tmp" "$work/shared"
cp "$QMAYA_BIN_DIR/scene2png" "$work/bin/" || fail "no scene2png in QMAYA_BIN_DIR"
cp "$QMAYA_PLUGIN_MODULE" "$work/plugins/imageformats/" || fail "no plug-in module"
printf '<MayaRender>\n%s\n' "$QMAYA_BIN_DIR/mayapreview" > "$work/plugins/imageformats/mayaconfig.ini"
scene2png=$work/bin/scene2png

# 60 scenes in nested folders, names with blanks and letters beyond ASCII.
lib=$work/shared/library
for i in $(seq 0 59); do
    case $((i % 3)) in
        0) dir="$lib" ;;
        1) dir="$lib/props/small ones" ;;
        2) dir="$lib/Szenen/Gebäude" ;;
    esac
    mkdir -p "$dir"
    printf '//Maya ASCII 2020 scene\ncreateNode transform -n "pCube1";\n\tsetAttr ".r" -type "double3" %d %d 0;\ncreateNode mesh -n "pCubeShape1" -p "pCube1";\ncreateNode polyCube -n "polyCube1";\nconnectAttr "polyCube1.out" "pCubeShape1.i";\n' \
        $((i * 7)) $((i * 11)) > "$dir/scene $i.ma"
done
printf 'not a scene\n' > "$lib/broken.ma"

TMPDIR=$work/tmp "$scene2png" -r -s 32 -o "$work/single/%s.png" "$lib" > /dev/null 2>&1
[ -d "$work/single" ] || fail "the single-machine run wrote nothing"

# Munge with its own key and socket.
mungekey -c -k "$work/munge.key" >/dev/null 2>&1 || dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$work/munge.key"
mkdir -p "$work/munge"
chmod 700 "$work/munge"
munged --force --key-file="$work/munge.key" --socket="$work/munge/munge.socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
    --seed-file="$work/munge/munged.seed" >/dev/null 2>&1 || skip "munged does not start: $(tail -1 "$work/munge/munged.log" 2>/dev/null)"
pids="$(cat "$work/munge/munged.pid")"

host=$(hostname -s)
cpus=$(nproc)
mkdir -p "$work/state" "$work/spool" "$work/log"
export SLURM_CONF="$work/slurm.conf"
cat > "$SLURM_CONF" <<EOF
ClusterName=qmaya
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -i > "$work/log/slurmctld.out" 2>&1 &
pids="$pids $!"
slurmd -D > "$work/log/slurmd.out" 2>&1 &
pids="$pids $!"

# Up within 30 seconds, or Slurm cannot run here.
i=0
until sinfo -h -o %t 2>/dev/null | grep -qE '^(idle|mix|alloc)'; do
    i=$((i + 1))
    if [ $i -gt 60 ]; then
        reason=$(cat "$work/log/slurmd.out" "$work/log/slurmctld.out" "$work/log/slurmd.log" 2>/dev/null | grep -iE 'error|fatal' | tail -1)
        skip "Slurm's daemons do not start here: ${reason:-the node never became idle}"
    fi
    sleep 0.5
done

# The job script as the README gives it.
cat > "$work/convert.sbatch" <<EOF
#!/bin/sh
#SBATCH --job-name=scene2png
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --output=$work/log/task-%a.out
exec env TMPDIR=$work/tmp "$scene2png" -r -s 32 --shard "\$SLURM_ARRAY_TASK_ID/4" \\
    --report "$work/shared/report-\$SLURM_ARRAY_TASK_ID.csv" -o "$work/shared/thumbs/%s.png" "$lib"
EOF
timeout 180 sbatch --wait --chdir="$work" "$work/convert.sbatch" > "$work/log/sbatch.out" 2>&1
status=$?
# Each task fails for the broken scene in its shard only: status 1 there.
[ $status -eq 0 ] || [ $status -eq 1 ] || { cat "$work/log/sbatch.out" "$work"/log/task-*.out; fail "sbatch --wait ended with status $status"; }

tasks=$(ls "$work"/log/task-*.out 2>/dev/null | wc -l)
[ "$tasks" -eq 4 ] || fail "$tasks of 4 array tasks ran"
cat "$work"/log/task-*.out
diff -r "$work/single" "$work/shared/thumbs" || fail "the array job's pictures differ from one run's"
# Every file in exactly one shard's report: 61 rows and 4 headers.
rows=$(cat "$work"/shared/report-*.csv | wc -l)
[ "$rows" -eq 65 ] || fail "the shards' reports hold $rows lines, not 65"
[ "$(grep -c ',failed,' "$work"/shared/report-*.csv | awk -F: '{s += $2} END {print s}')" -eq 1 ] || fail "the broken scene is not failed in exactly one shard"
echo "PASS: 4 array tasks converted $(find "$work/shared/thumbs" -type f | wc -l) scenes as one run does"
