#!/bin/bash
# One shard of an archive per Slurm array task:
#
#   ls shards/              # 00.list 01.list … : the videos, one a line
#   sbatch --array=0-3 --export=ALL,ARCHIVE=/arch,OUT=/audio extract-array.sbatch
#
# Each task extracts the videos of shards/NN.list (NN its array index) into
# OUT, mirrored under ARCHIVE by --relative-to, so names follow the videos'
# paths whatever task runs them, and writes one JSON object a line to
# results/NN.jsonl. Re-running is resubmitting the same array: --skip-existing
# skips every video whose audio is already there (each audio file records its
# video), so a task cancelled, timed out or failed picks up where it stopped.
#
# Exit status: 0 done, 1 some video can't be extracted (retrying won't help,
# see results/NN.jsonl), 75 some video failed for the machine (a full disk, a
# share gone: resubmit), 143 cancelled (scancel, time limit: resubmit).
#
#SBATCH --job-name=tovoextract
#SBATCH --cpus-per-task=2
#SBATCH --output=logs/%x-%A_%a.log
set -euo pipefail
: "${ARCHIVE:?the folder the videos are in}" "${OUT:?the folder for the audio}"
task=$(printf '%02d' "${SLURM_ARRAY_TASK_ID:?submit as an array: sbatch --array=0-N}")
mkdir -p results
# -j 0: as many files at once as the task has CPUs (SLURM_CPUS_PER_TASK).
exec "${TOVOEXTRACT:-tovoextract-cli}" --quiet --skip-existing -j 0 \
    -o "$OUT" --relative-to "$ARCHIVE" \
    --files-from "shards/$task.list" --json-lines > "results/$task.jsonl"
