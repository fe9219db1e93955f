#!/usr/bin/env python3
"""Runs our benchmarks beside their references and prints one ratio table.

Each hot path pairs one of our benchmarks with a reference doing the same job on
the same input. Both run in the same process with Google Benchmark's repetitions
and random interleaving, so a burst of load on a shared machine falls on both
sides alike. Repetition i of ours is divided by repetition i of the reference;
the table shows the median of those ratios and their spread (the middle half:
the first to the third quartile, so that one repetition hit by a burst of load
does not decide the verdict). Ratios are ours / reference, higher is better (for times, the
reference's time over ours). A ratio whose spread crosses 1.0 reads "even".

Usage: bench-ratios.py BIN_DIR [AREA ...]   (no area: every area)
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

# area: (binary, repetitions, [rows]); a row is
# (label, ours prefix, reference prefix, metric, {argument suffix: label}).
# metric "cpu" compares the CPU time of an iteration (single-threaded code: time
# the process waits for a core on a loaded machine is left out), "real" the wall
# time (code that waits on other threads, such as the GL driver's); both lower is
# better. A counter name compares that counter (higher is better; Google
# Benchmark's rate counters are per CPU second). "pacer" shows the pacer's CPU
# seconds per wall second and lateness beside the sleeping reference, no ratio.
# "level" shows the level benchmark's own figures (it has no reference: None).
AREAS = {
    "mix": ("sonvale_bench", 10, [
        ("mix-down of 32 voices", "BM_Mix_Ours", "BM_Mix_OpenALSoft", "voices_per_core",
         {"/mode:2/voices:32": "stereo", "/mode:1/voices:32": "5.1", "/mode:4/voices:32": "7.1"}),
    ]),
    "nav": ("tovrel_bench", 10, [
        ("A* path search", "BM_NavMeshFindPath", "BM_DetourFindPath", "cpu",
         {"/1000": "1,000 triangles", "/10000": "10,000 triangles"}),
    ]),
    "math": ("tovrel_bench", 10, [
        ("4x4 matrix multiply", "BM_MatrixMultiply_KW", "BM_MatrixMultiply_glm", "cpu", {"": ""}),
        ("box transform", "BM_BoxTransform_KW", "BM_BoxTransform_glm", "cpu", {"": ""}),
        ("quaternion slerp", "BM_Slerp_KW", "BM_Slerp_glm", "cpu", {"": ""}),
    ]),
    "anim": ("tovrel_bench", 10, [
        ("SampleSinglePose", "BM_SampleSinglePose_KW", "BM_SampleSinglePose_glm", "cpu",
         {"/32/100": "32 bones, weight 1", "/64/100": "64 bones, weight 1", "/128/100": "128 bones, weight 1",
          "/32/50": "32 bones, weight 0.5", "/64/50": "64 bones, weight 0.5", "/128/50": "128 bones, weight 0.5"}),
        ("SampleTwoPoses", "BM_SampleTwoPoses_KW", "BM_SampleTwoPoses_glm", "cpu",
         {"/32/100": "32 bones, weight 1", "/64/100": "64 bones, weight 1", "/128/100": "128 bones, weight 1",
          "/32/50": "32 bones, weight 0.5", "/64/50": "64 bones, weight 0.5", "/128/50": "128 bones, weight 0.5"}),
        ("EvaluateAll, 128 bones", "BM_EvaluateAll_KW", "BM_EvaluateAll_glm", "cpu",
         {"/0": "all needed", "/1": "half needed"}),
        ("CPU skinning, 10,000 vertices, 4 bones", "BM_SkinVerticesCpu_KW", "BM_SkinVerticesCpu_glm", "cpu",
         {"": ""}),
        ("animator update, 2 x 2 controllers, 64 bones", "BM_AnimatorUpdate", "BM_AnimatorPlainLoop",
         "animators_per_ms", {"": ""}),
    ]),
    "display": ("tovrel_bench", 6, [
        # The device keeps the presented frame (back buffer 1) only while a window's
        # effect reads it: the bare frame keeps none, as its reference; with the effect
        # live both make the same copy.
        ("bare frame, device layer vs SDL2 + OpenGL", "BM_BareFrameThroughLayer", "BM_BareFrameSDLOpenGLNoCopy",
         "real", {"": ""}),
        ("bare frame with the presented copy (an effect reads it), device layer vs SDL2 + OpenGL",
         "BM_BareFrameThroughLayerEffectLive", "BM_BareFrameSDLOpenGL", "real", {"": ""}),
    ]),
    "pickups": ("tovrel_bench", 10, [
        ("500 pickups' collection checks vs a loop of their squared distances", "BM_PickupChecks",
         "BM_PickupDistanceLoop", "cpu", {"": ""}),
    ]),
    "watchbot": ("tovrel_bench", 10, [
        ("companion's collectable search, 200 blocked lines, vs 200 nearest-item walks and map rays",
         "BM_WatchBotFindTarget", "BM_WatchBotPlainWalkAndRays", "cpu", {"": ""}),
    ]),
    "particles": ("tovrel_bench", 10, [
        ("update, own pool vs plain array loop", "BM_ParticleUpdateOwnPool", "BM_PlainArrayIntegration", "cpu",
         {"": ""}),
        ("update, type 1 updater vs plain array loop", "BM_ParticleUpdateType1", "BM_PlainArrayIntegration", "cpu",
         {"": ""}),
        ("sprite quad writing vs memcpy of 144 bytes", "BM_ParticleQuadWrite", "BM_MemcpyQuadBytes", "cpu", {"": ""}),
    ]),
    "script": ("tovrel_bench", 10, [
        ("keyframe script update, 32 channels vs binary-search sampling", "BM_ScriptPlayback32Channels",
         "BM_PlainBinarySearchSampling", "cpu", {"": ""}),
        ("map ray queries, 200 zones and 2,000 objects vs brute-force object boxes", "BM_MapRayQuery",
         "BM_BruteForceObjectBoxes", "cpu", {"": ""}),
        ("HUD script frame, 20 elements of 60 bindings vs plain range tests and a virtual call per record",
         "BM_HudScriptFrame", "BM_PlainRangeTestsAndVirtualCalls", "cpu", {"": ""}),
    ]),
    "meshes": ("tovrel_bench", 5, [
        ("mesh ray cast, 10,000 rays on 20,000 faces vs plain ray-triangle loop", "BM_MeshRayCast",
         "BM_PlainRayTriangleLoop", "cpu", {"/0": "a game's mix of hits and misses", "/1": "ground probes"}),
        ("instance batch draw, 64 x 199 on the recording device vs glm matrices", "BM_InstanceBatchDraw",
         "BM_GlmInstanceMatrices", "cpu", {"": ""}),
        ("queueing 5,000 mesh entities vs memcpy of their records", "BM_QueueMeshRecords",
         "BM_QueueMeshRecordsMemcpy", "cpu", {"": ""}),
        ("1,000 mesh records through the shader executor vs raw OpenGL strips", "BM_ExecuteMeshRecords",
         "BM_ExecuteMeshRecordsRawGL", "draws_per_s", {"": ""}),
    ]),
    "world": ("tovrel_bench", 10, [
        ("world update, 2,000 idle items vs a virtual call per item", "BM_WorldUpdate", "BM_VirtualCallLoop", "cpu",
         {"": ""}),
        ("nearest item, 1,000 list nodes vs a position array scan", "BM_FindNearestItem",
         "BM_NearestInPositionArray", "cpu", {"": ""}),
        ("trigger update, 2,000 triggers in 64 zone groups vs a flat band loop", "BM_TriggerManagerUpdate",
         "BM_TriggerBandsFlatLoop", "cpu", {"": ""}),
        ("spline walk by distance, 100,000 calls on 50 points vs evaluating the parameters",
         "BM_SplineAdvanceByDistance", "BM_SplineEvaluateLoop", "cpu", {"": ""}),
        ("spline nearest parameter, 100,000 calls on 50 points vs evaluating the parameters",
         "BM_SplineFindNearestParameter", "BM_SplineEvaluateLoop", "cpu", {"": ""}),
        ("item-versus-item collision in a 60 x 60 area vs std::sort and a window sweep",
         "BM_ResolveItemCollisions", "BM_ItemCollisionSortAndSweep_Reference", "cpu",
         {"/items:140": "140 items", "/items:400": "400 items"}),
        ("item physics update and collision step on a 10,000-face floor vs the collision-list calls alone",
         "BM_ItemPhysicsStep", "BM_ItemPhysicsStep_CollisionListAlone", "cpu", {"": ""}),
        ("floor-reflection step over 1,000 main-list items vs the cylinder test over a position array",
         "BM_FloorReflectionDormantStep", "BM_FloorReflectionPlainLoop", "cpu", {"": ""}),
        ("ball track, 8 lanes x 40 balls a frame (no floor probe) vs advancing 320 lane parameters",
         "BM_BallTrackFrame", "BM_BallTrackPlainLoop", "cpu", {"": ""}),
        ("dog bot spawn (factory, reset, builder, spawn step, deletion) vs allocating and freeing its blocks",
         "BM_MonsterSpawn", "BM_MonsterSpawnAllocations", "cpu", {"": ""}),
    ]),
    "ball": ("tovrel_bench", 10, [
        ("ball contacts, 500 items of 2 shapes, both passes vs the 2,000 overlap tests on made shapes",
         "BM_BallCollideWithItems", "BM_BallShapeOverlapPlainLoop", "cpu", {"": ""}),
        ("chase guide search, 50 paths of 200 points vs a nearest-point scan of arrays",
         "BM_ChaseGuideSearch", "BM_GuideNearestPointPlainScan", "cpu", {"": ""}),
    ]),
    "holds": ("tovrel_bench", 10, [
        ("rail catch, 500 rails of path list 4 vs the same point-to-segment distances over an array",
         "BM_CatchRail", "BM_PlainRailDistances", "cpu", {"": ""}),
    ]),
    "text": ("tovrel_bench", 10, [
        ("HUD text layout and draw, 2 KB wrapped at 400 px vs a greedy word wrap", "BM_HudTextLayoutDraw",
         "BM_GreedyWrapReference", "glyphs_per_s", {"": ""}),
    ]),
    "pacer": ("tovrel_bench", 3, [
        ("idle frames at 60 fps", "BM_PacerPolling", "BM_ReferenceNanosleep", "pacer", {"": ""}),
    ]),
    "level": ("tovrel_bench", 3, [
        ("120 frames standing and 600 walking", "BM_LevelFrames", None, "level",
         {"/level:0/width:640": "test level, 640 x 480", "/level:0/width:1024": "test level, 1024 x 768",
          "/level:1/width:640": "draw-heavy level, 640 x 480", "/level:1/width:1024": "draw-heavy level, 1024 x 768"}),
    ]),
}


def run(bin_dir, binary, repetitions, rows):
    names = [re.escape(r[1]) for r in rows] + [re.escape(r[2]) for r in rows if r[2]]
    pattern = "^(" + "|".join(names) + ")(/|$)"
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        out = f.name
    try:
        cmd = [os.path.join(bin_dir, binary), "--benchmark_filter=" + pattern,
               "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true",
               "--benchmark_display_aggregates_only=true", "--benchmark_out_format=json",
               "--benchmark_out=" + out]
        print("+ " + " ".join(cmd), flush=True)
        subprocess.run(cmd, check=True)
        with open(out) as f:
            return json.load(f)["benchmarks"]
    finally:
        os.unlink(out)


def plain_name(run_name):
    # Drops the options Google Benchmark appends to a run's name.
    return re.sub(r"(/(min_time|iterations|repeats):[^/]*|/(real|manual)_time)+$", "", run_name)


def repetitions_of(benchmarks, name):
    runs = [b for b in benchmarks
            if plain_name(b.get("run_name", "")) == name and b.get("run_type") == "iteration"]
    runs.sort(key=lambda b: b.get("repetition_index", 0))
    return runs


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def to_ns(b, field):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b[field] * scale


def quartiles(values):
    if len(values) < 4:
        return min(values), max(values)
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def row_figures(label, metric, ours, ref):
    if metric == "level":
        if not ours or any(b.get("error_occurred") for b in ours):
            return [label, "-", "-", "not run", "-"]
        med = lambda key: statistics.median(b[key] for b in ours)
        return [label, "%.1f fps, median %.2f ms, p99 %.2f ms; update %.2f, draw %.2f, wait %.2f ms; "
                "peak RSS %.0f MB" % (med("fps"), med("median_ms"), med("p99_ms"), med("update_ms"),
                                      med("draw_ms"), med("wait_ms"), med("peak_rss_mb")),
                "-", "-", "%d reps" % len(ours)]
    n = min(len(ours), len(ref))
    if n == 0 or any(b.get("error_occurred") for b in ours + ref):
        return [label, "-", "-", "not run", "-"]
    ours, ref = ours[:n], ref[:n]
    if metric == "pacer":
        def describe(runs):
            cpu = statistics.median(b["cpu_per_wall"] for b in runs)
            p99 = statistics.median(b["late_p99_us"] for b in runs)
            return "%.3f CPU s/s, p99 late %.0f us" % (cpu, p99)
        return [label, describe(ours), describe(ref), "-", "-"]
    if metric in ("cpu", "real"):
        field = metric + "_time"
        o = [to_ns(b, field) for b in ours]
        r = [to_ns(b, field) for b in ref]
        ratios = [rr / oo for oo, rr in zip(o, r)]
        shown = (fmt_time(statistics.median(o)), fmt_time(statistics.median(r)))
    else:
        o = [b[metric] for b in ours]
        r = [b[metric] for b in ref]
        ratios = [oo / rr for oo, rr in zip(o, r)]
        shown = ("%.4g %s" % (statistics.median(o), metric), "%.4g %s" % (statistics.median(r), metric))
    median = statistics.median(ratios)
    lo, hi = quartiles(ratios)
    verdict = "even" if lo <= 1.0 <= hi else "%.2f" % median
    return [label, shown[0], shown[1], verdict,
            "%.2f-%.2f (%d reps)" % (lo, hi, n)]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bin_dir = sys.argv[1]
    areas = sys.argv[2:] or list(AREAS)
    unknown = [a for a in areas if a not in AREAS]
    if unknown:
        sys.exit("unknown area %s; areas: %s" % (", ".join(unknown), " ".join(AREAS)))
    table = []
    for area in areas:
        binary, repetitions, rows = AREAS[area]
        if not os.path.exists(os.path.join(bin_dir, binary)):
            table += [[r[0], "-", "-", "not built", "-"] for r in rows]
            continue
        benchmarks = run(bin_dir, binary, repetitions, rows)
        for label, ours, ref, metric, suffixes in rows:
            for suffix, what in suffixes.items():
                name = label + (" (" + what + ")" if what else "")
                table.append(row_figures(name, metric, repetitions_of(benchmarks, ours + suffix),
                                         repetitions_of(benchmarks, ref + suffix) if ref else []))
    header = ["hot path", "ours", "reference", "median ratio", "spread"]
    widths = [max(len(str(r[i])) for r in table + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print()
    print("Ratios are ours / reference (higher is better), per repetition; spread: first to third quartile;")
    print("a spread that crosses 1.0 reads \"even\".")
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in table:
        print(line(r))


if __name__ == "__main__":
    main()
