#!/usr/bin/env python3
"""The archive recipes of docs/recipes, run end to end on this machine.

  recipes_test.py parallel CLI RECIPES   GNU parallel over ssh, through a private
                                         sshd on a loopback port with a throwaway key
  recipes_test.py slurm CLI RECIPES      a Slurm job array on a single-node Slurm
                                         (munged, slurmctld, slurmd) started here

Both split a small archive whose names collide (IMG_0001.MOV in several
folders, clip.mp4 beside clip.mov) into four shards and check that every video
ends with exactly one audio file holding its own tone, that a re-run skips them
all and that nothing partial is left anywhere. The Slurm run also cancels a
shard mid-run (scancel) and resubmits the array. Every daemon started here is
stopped by its PID. Exit status 77 (skipped) says why where the daemons can't
start: they need root, as in CI, and the packages scripts/setup installs.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP = 77

# (path under the archive, tone in Hz, seconds). Names collide across folders,
# and clip.mp4 sits beside clip.mov.
VIDEOS = [
    ("2023/a/IMG_0001.MOV", 300, 1), ("2023/b/IMG_0001.MOV", 360, 1), ("2024/a/IMG_0001.MOV", 420, 1),
    ("2024/c/IMG_0001.MOV", 480, 1), ("trip/clip.mp4", 540, 1), ("trip/clip.mov", 600, 1),
    ("home/clip.mp4", 660, 1), ("home/clip.mov", 720, 1), ("home/IMG_0002.MOV", 780, 1),
    ("x/IMG_0002.MOV", 840, 1), ("x/clip.m4v", 900, 1), ("y/My clip.mov", 960, 1),
]
# Long enough to be cancelled while they are being extracted.
LONG = [("long/IMG_0001.MOV", 1020, 150), ("long/IMG_0002.MOV", 1080, 150)]


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


class Daemons:
    """Processes started here, stopped by their PIDs whatever happens."""

    def __init__(self):
        self.started = []

    def start(self, name, args, log, **kwargs):
        with open(log, "w") as out:
            process = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, **kwargs)
        self.started.append((name, process))
        return process

    def stop(self):
        for name, process in reversed(self.started):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for name, process in reversed(self.started):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.started = []


def make_archive(root, videos):
    for name, tone, seconds in videos:
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        # The long ones carry PCM, quick to make however long they are.
        audio = ["-c:a", "pcm_s16le"] if seconds > 10 else ["-c:a", "aac"]
        container = "mov" if path.suffix.lower() == ".mov" else "mp4"
        made = run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency={tone}:duration={seconds}",
                    "-f", "lavfi", "-i", f"color=c=gray:s=32x32:r=2:d={seconds}", "-shortest", "-ac", "1",
                    "-c:v", "mpeg4", *audio, "-f", container, str(path)])
        check(made.returncode == 0, f"ffmpeg couldn't make {name}: {made.stderr}")


def shard_lists(folder, root, videos, shards=4):
    folder.mkdir(parents=True, exist_ok=True)
    lists = []
    for i in range(shards):
        # Round robin, so that videos of one name land in different shards.
        names = [str(root / name) for name, _, _ in videos[i::shards]]
        path = folder / f"{i:02d}.list"
        path.write_text("".join(n + "\n" for n in names))
        lists.append(path)
    return lists


def tone_of(audio):
    """The dominant frequency, from the zero crossings of the decoded middle."""
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", str(audio), "-f", "s16le", "-ac", "1", "-ar", "44100", "-"],
                             capture_output=True)
    check(decoded.returncode == 0, f"{audio} doesn't decode: {decoded.stderr.decode(errors='replace')}")
    samples = memoryview(decoded.stdout).cast("h")
    middle = samples[len(samples) // 10: len(samples) * 9 // 10]
    crossings = sum(1 for a, b in zip(middle, middle[1:]) if (a < 0) != (b < 0))
    return crossings / 2 / (len(middle) / 44100), len(samples) / 44100


def results_in(files):
    results = {}
    for f in files:
        if f.exists():
            for line in f.read_text().splitlines():
                entry = json.loads(line)
                results.setdefault(entry["path"], []).append(entry)
    return results


def check_outputs(root, out, videos, results):
    """Each video's last result names a complete file with its own tone, one
    file per video, nothing else anywhere under out."""
    outputs = set()
    for name, tone, seconds in videos:
        path = str(root / name)
        check(path in results, f"no result for {name}")
        last = results[path][-1]
        check(last["status"] in ("saved", "skipped"), f"{name}: {last['status']}: {last['issue']}")
        output = Path(last["output"])
        check(output.parent == (out / name).parent, f"{name} went to {output}, not under its own folder")
        heard, length = tone_of(output)
        check(abs(heard - tone) < 8, f"{output} holds {heard:.0f} Hz; {name} is {tone} Hz")
        check(abs(length - seconds) < 0.1, f"{output} holds {length:.2f} s of {name}'s {seconds} s")
        outputs.add(output)
    check(len(outputs) == len(videos), "two videos reported the same file")
    present = [p for p in out.rglob("*") if p.is_file() or p.is_symlink()]
    hidden = [p for p in out.rglob(".*")]
    check(not hidden, f"left behind: {hidden}")
    check(set(present) == outputs, f"files beyond the videos' own: {sorted(set(present) - outputs)}")


def statuses(results, root, videos):
    return [results[str(root / name)][-1]["status"] for name, _, _ in videos]


# --- GNU parallel over ssh ---------------------------------------------------

def run_parallel(cli, recipes, work):
    for tool in ("sshd", "ssh", "ssh-keygen", "parallel", "ffmpeg", "perl"):
        if not shutil.which(tool) and not Path("/usr/sbin", tool).exists():
            raise Skip(f"{tool} is missing (scripts/setup installs openssh-server and parallel)")
    sshd = shutil.which("sshd") or "/usr/sbin/sshd"
    if os.geteuid() == 0:
        # Privilege separation wants its empty folder, which a fresh package may not have made yet.
        Path("/run/sshd").mkdir(mode=0o755, exist_ok=True)
    keys = work / "ssh"
    keys.mkdir()
    for key in ("host", "user"):
        made = run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(keys / key)])
        check(made.returncode == 0, made.stderr)
    shutil.copy(keys / "user.pub", keys / "authorized_keys")
    port = free_port()
    (keys / "sshd_config").write_text(f"""Port {port}
ListenAddress 127.0.0.1
HostKey {keys / 'host'}
PidFile {keys / 'sshd.pid'}
AuthorizedKeysFile {keys / 'authorized_keys'}
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
""")
    user = run(["id", "-un"]).stdout.strip()
    (keys / "ssh_config").write_text(f"""Host loop
  HostName 127.0.0.1
  Port {port}
  User {user}
  IdentityFile {keys / 'user'}
  IdentitiesOnly yes
  UserKnownHostsFile {keys / 'known_hosts'}
  StrictHostKeyChecking accept-new
  BatchMode yes
  LogLevel ERROR
""")
    ssh = f"ssh -F {keys / 'ssh_config'}"
    daemons = Daemons()
    try:
        daemon = daemons.start("sshd", [sshd, "-D", "-e", "-f", str(keys / "sshd_config")], work / "sshd.log")
        deadline = time.time() + 20
        while True:
            if run(ssh.split() + ["loop", "true"]).returncode == 0:
                break
            if daemon.poll() is not None or time.time() > deadline:
                raise Skip("sshd didn't come up on 127.0.0.1:" + str(port) + ": "
                           + (work / "sshd.log").read_text().strip()[-400:])
            time.sleep(0.2)

        root, out = work / "arch", work / "out"
        out.mkdir()
        make_archive(root, VIDEOS)
        lists = shard_lists(work / "shards", root, VIDEOS)
        env = dict(os.environ, SSHLOGINS="1/loop", SSH=ssh, TOVOEXTRACT=cli, JOBLOG=str(work / "joblog"),
                   HOME=str(work))
        recipe = [str(recipes / "extract-over-ssh"), str(root), str(out)] + [str(p) for p in lists]
        jsonl = [Path(str(p) + ".jsonl") for p in lists]

        # A video not copied into the archive yet fails its shard; once it is,
        # running the same command again re-runs that shard alone.
        late = root / VIDEOS[2][0]
        late.rename(work / "late.mov")
        first = run(recipe, env=env, timeout=120)
        check(first.returncode == 1, f"the first run's exit status {first.returncode}, not 1 (one shard failed): "
                                     + first.stderr)
        (work / "late.mov").rename(late)
        second = run(recipe, env=env, timeout=120)
        check(second.returncode == 0, f"the resumed run failed: {second.stderr}")
        log = [line.split("\t") for line in (work / "joblog").read_text().splitlines()[1:]]
        check(len(log) == 5, f"the job log has {len(log)} jobs, not 4 and the one resumed")
        results = results_in(jsonl)
        check_outputs(root, out, VIDEOS, results)

        # A fresh job log runs every shard again: each video is skipped.
        env["JOBLOG"] = str(work / "joblog2")
        third = run(recipe, env=env, timeout=120)
        check(third.returncode == 0, third.stderr)
        results = results_in(jsonl)
        check(set(statuses(results, root, VIDEOS)) == {"skipped"}, "a re-run extracted again")
        check_outputs(root, out, VIDEOS, results)
    finally:
        daemons.stop()
    print(f"GNU parallel over ssh (127.0.0.1:{port}): {len(VIDEOS)} videos in 4 shards, resumed and re-run")


# --- Slurm ---------------------------------------------------------------------

def run_slurm(cli, recipes, work):
    if os.geteuid() != 0:
        raise Skip("a Slurm of its own needs root (slurmd runs jobs as their users, munged as munge)")
    for tool in ("munged", "slurmctld", "slurmd", "sbatch", "squeue", "scancel", "sinfo", "setpriv"):
        if not shutil.which(tool) and not Path("/usr/sbin", tool).exists():
            raise Failure(f"{tool} is missing: run scripts/setup (slurm-wlm munge)")
    if run(["id", "munge"]).returncode != 0 or not Path("/etc/munge/munge.key").exists():
        raise Failure("the munge user or /etc/munge/munge.key is missing: reinstall munge (scripts/setup)")
    sbin = lambda tool: shutil.which(tool) or str(Path("/usr/sbin", tool))
    os.chmod(work, 0o711)
    munge = work / "munge"
    munge.mkdir(mode=0o711)
    shutil.chown(munge, "munge", "munge")
    socket_path = munge / "munge.sock"
    daemons = Daemons()
    try:
        munged = daemons.start("munged", ["setpriv", "--reuid=munge", "--regid=munge", "--init-groups", sbin("munged"),
                                          "-F", "-f", f"--socket={socket_path}", f"--pid-file={munge / 'munged.pid'}",
                                          f"--log-file={munge / 'munged.log'}", f"--seed-file={munge / 'seed'}"],
                               work / "munged.out")
        deadline = time.time() + 10
        while not socket_path.exists():
            if munged.poll() is not None or time.time() > deadline:
                raise Failure("munged didn't start: " + (work / "munged.out").read_text()[-400:])
            time.sleep(0.1)

        hostname = socket.gethostname().split(".")[0]
        node = run([sbin("slurmd"), "-C"]).stdout.splitlines()[0].split()
        node = [f"NodeName={hostname}", "NodeAddr=127.0.0.1"] + [w for w in node[1:] if not w.startswith("UpTime")]
        for folder in ("state", "spool", "log", "work/logs", "work/results"):
            (work / folder).mkdir(parents=True)
        conf = work / "slurm.conf"
        conf.write_text(f"""ClusterName=tovo
SlurmctldHost={hostname}(127.0.0.1)
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={socket_path}
StateSaveLocation={work / 'state'}
SlurmdSpoolDir={work / 'spool'}
SlurmctldPidFile={work / 'slurmctld.pid'}
SlurmdPidFile={work / 'slurmd.pid'}
SlurmctldLogFile={work / 'log/slurmctld.log'}
SlurmdLogFile={work / 'log/slurmd.log'}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
MpiDefault=none
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
{' '.join(node)} State=UNKNOWN
PartitionName=tovo Nodes=ALL Default=YES MaxTime=INFINITE State=UP
""")
        env = dict(os.environ, SLURM_CONF=str(conf))
        ctld = daemons.start("slurmctld", [sbin("slurmctld"), "-D", "-i"], work / "slurmctld.out", env=env)
        slurmd = daemons.start("slurmd", [sbin("slurmd"), "-D"], work / "slurmd.out", env=env)
        deadline = time.time() + 30
        while run(["sinfo", "-h", "-o", "%t"], env=env).stdout.strip() != "idle":
            for name, process in (("slurmctld", ctld), ("slurmd", slurmd)):
                if process.poll() is not None:
                    raise Failure(f"{name} stopped: " + (work / f"{name}.out").read_text()[-600:])
            if time.time() > deadline:
                raise Failure("the node didn't come up: " + run(["sinfo"], env=env).stdout
                              + (work / "log/slurmctld.log").read_text()[-600:])
            time.sleep(0.3)

        root, out = work / "arch", work / "out"
        out.mkdir()
        videos = VIDEOS + LONG
        make_archive(root, videos)
        lists = shard_lists(work / "work/shards", root, VIDEOS)
        # The last shard also holds the long videos, after a short one.
        with open(lists[3], "a") as shard:
            shard.write("".join(str(root / name) + "\n" for name, _, _ in LONG))
        results = [work / f"work/results/{i:02d}.jsonl" for i in range(4)]
        submit = ["sbatch", "--parsable", "--array=0-3", f"--chdir={work / 'work'}",
                  f"--export=ALL,ARCHIVE={root},OUT={out},TOVOEXTRACT={cli}", str(recipes / "extract-array.sbatch")]

        def wait(job, seconds=120):
            deadline = time.time() + seconds
            while run(["squeue", "-h", "-j", job], env=env).stdout.strip():
                check(time.time() < deadline, f"job {job} is still running after {seconds} s")
                time.sleep(0.2)

        job = run(submit, env=env).stdout.strip().split(";")[0]
        check(job.isdigit(), "sbatch gave no job id")
        # Once the last shard has its first video, the long ones are being extracted.
        deadline = time.time() + 60
        while not (results[3].exists() and results[3].read_text().count("\n") >= 1):
            check(time.time() < deadline, "the last shard never reported its first video")
            time.sleep(0.05)
        cancelled = run(["scancel", f"{job}_3"], env=env)
        check(cancelled.returncode == 0, cancelled.stderr)
        wait(job)
        partial = results_in(results)
        check([e["status"] for name, _, _ in LONG for e in partial[str(root / name)]] == ["interrupted"] * len(LONG),
              "the cancelled shard's long videos weren't reported interrupted")
        check(not [p for p in out.rglob(".*")], "the cancelled shard left a file behind")
        for name, _, _ in LONG:
            check(not (out / name).with_suffix(".m4a").exists(), f"{name} has audio although its shard was cancelled")

        # Re-running is resubmitting: the cancelled shard completes, every other video is skipped.
        job = run(submit, env=env).stdout.strip().split(";")[0]
        wait(job)
        final = results_in(results)
        check_outputs(root, out, videos, final)
        # What the first submission saved is skipped; what it didn't get to is saved now.
        for name, _, _ in videos:
            before = partial[str(root / name)][-1]["status"]
            now = final[str(root / name)][-1]["status"]
            check(now == ("skipped" if before == "saved" else "saved"), f"{name}: {before}, then {now}")
    finally:
        daemons.stop()
    print(f"Slurm array of 4 on one node: {len(VIDEOS) + len(LONG)} videos, a shard cancelled and resubmitted")


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("parallel", "slurm"):
        sys.exit(__doc__)
    which, cli, recipes = sys.argv[1], os.path.abspath(sys.argv[2]), Path(sys.argv[3]).resolve()
    work = Path(tempfile.mkdtemp(prefix=f"tovo-recipe-{which}-"))
    try:
        (run_parallel if which == "parallel" else run_slurm)(cli, recipes, work)
    except Skip as why:
        print(f"SKIPPED: {why}")
        sys.exit(SKIP)
    except Failure as why:
        print(f"FAILED: {why}\n(the run's files are in {work})")
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
