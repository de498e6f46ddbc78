# Reads Google Benchmark's JSON files and prints the figures table: each
# figure, its anchor from the same run, and the figure divided by the anchor.
# A figure whose benchmark did not run reads "missing".

# One "key": value pair a line, inside one object of "benchmarks" at a time.
/^ *"name": / {
    name = $0
    sub(/^ *"name": "/, "", name)
    sub(/",? *$/, "", name)
    if (!(name in seen)) { seen[name] = 1; order[++count] = name }
    next
}
/^ *"[a-z_A-Z0-9]+": / && name != "" {
    key = $0
    sub(/^ *"/, "", key)
    text = key
    sub(/".*/, "", key)
    sub(/^[^:]*: */, "", text)
    sub(/,? *$/, "", text)
    gsub(/"/, "", text)
    field[name, key] = text
}
/^ *}/ { name = "" }

# The run of a benchmark by its name: the median of repetitions where there
# are some, else its one run; names may carry suffixes such as
# "/iterations:500" or "/manual_time".
function run_of(base,    i, n, found) {
    found = ""
    for (i = 1; i <= count; i++) {
        n = order[i]
        if (n != base && index(n, base "/") != 1 && index(n, base "_") != 1) continue
        if (field[n, "aggregate_name"] == "median") return n
        if (found == "" && field[n, "run_type"] != "aggregate") found = n
    }
    return found
}

function ms(run) {
    unit = field[run, "time_unit"]
    scale = unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1
    return field[run, "real_time"] * scale
}

# value(run, what): "ms" the time in milliseconds, else a counter times scale.
function value(run, what, scale) {
    if (run == "") return ""
    if (what == "ms") return ms(run)
    if ((run, what) in field) return field[run, what] * scale
    return ""
}

function shown(v, unit) {
    if (v == "") return "missing"
    return sprintf(v >= 100 ? "%.0f %s" : v >= 10 ? "%.1f %s" : "%.2f %s", v, unit)
}

function row(label, v, unit, anchor_label, a) {
    printf "| %s | %s | %s | %s | %s |\n", label, shown(v, unit), anchor_label, shown(a, unit),
        v == "" || a == "" || a == 0 ? "missing" : sprintf("%.2f", v / a)
}

END {
    print "| Figure | Value | Anchor, same run | Anchor value | Figure / anchor |"
    print "|---|---|---|---|---|"
    split("4 12 24", radii, " ")
    for (i = 1; i <= 3; i++) {
        r = radii[i]
        row("frame, view radius " r, value(run_of("BM_Frame/" r), "ms"), "ms",
            "full per-cell pattern", value(run_of("BM_FullPattern/" r), "ms"))
    }
    clocked = "a clock read at every poll"
    row("key poll, amortised over a frame's 14,000", value(run_of("BM_PollsOfOneFrame/timer"), "per_poll_ns", 1e9), "ns",
        clocked, value(run_of("BM_PollsOfOneFrame/clock"), "per_poll_ns", 1e9))
    row("poll staleness after an XTest change, mean", value(run_of("BM_Staleness/timer"), "mean_us", 1), "us",
        clocked, value(run_of("BM_Staleness/clock"), "mean_us", 1))
    row("poll staleness after an XTest change, worst", value(run_of("BM_Staleness/timer"), "worst_us", 1), "us",
        clocked, value(run_of("BM_Staleness/clock"), "worst_us", 1))
    start = run_of("BM_Startup")
    row("start-up to the window mapped, median", value(start, "game_mapped_ms", 1), "ms",
        "bare GLX program", value(start, "bare_mapped_ms", 1))
    row("start-up to the first presented frame, median", value(start, "game_frame_ms", 1), "ms",
        "bare GLX program", value(start, "bare_frame_ms", 1))
}
