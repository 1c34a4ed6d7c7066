// The desk rules' work in the worst case, beside the floors of the same reading, and a count of
// heap allocations made by the rules.
//
// The worst case: 64 desk windows; a passthrough text of 32767 characters with one line per
// window, the long polygon lines (1024 numbers each) first so that every other window's line lies
// as late as it can; an on-top list of 4095 characters that lists none of the windows.
//
// The tick keeps the shapes between changes of the text and reads a changed text once for all
// windows (lb_passthrough_update), and takes the on-top verdicts again only when the list
// changed: SteadyTick is its rule work when nothing changed; ReadOnChange the reading of a
// changed text, against MemchrText (one memchr pass over the same bytes) and FromCharsFloor
// (std::from_chars alone over the same numbers); ListedOnChange the verdicts of a changed list,
// against StrstrFloor (strstr of each window's handle digits in it). DeskTick is no tick's work
// but the rules read afresh for every window (lb_shape_for, lb_passes, lb_listed): the reference
// the tick's results are compared with.
//
// Run: <build>/bin/desk_bench --benchmark_repetitions=5   (allocations in the counters; the
// changed inputs against their floors in the last lines)
#include "lb_desk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <new>
#include <random>
#include <string>
#include <vector>

// ---- counting every call to the global allocator ------------------------------------------------

namespace {
unsigned long long allocations = 0; // calls to operator new and malloc/calloc/realloc
} // namespace

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

extern "C" void *malloc(size_t n) {
    ++allocations;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
    ++allocations;
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
    ++allocations;
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) {
    __libc_free(p);
}

void *operator new(size_t n) {
    ++allocations;
    if (void *p = __libc_malloc(n != 0 ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void *operator new[](size_t n) {
    return operator new(n);
}
void operator delete(void *p) noexcept {
    __libc_free(p);
}
void operator delete[](void *p) noexcept {
    __libc_free(p);
}
void operator delete(void *p, size_t) noexcept {
    __libc_free(p);
}
void operator delete[](void *p, size_t) noexcept {
    __libc_free(p);
}

namespace {

// The least of the repetitions besides their mean and median: on a shared machine the others'
// load only ever adds time.
void with_min(benchmark::internal::Benchmark *b) {
    b->ComputeStatistics(
        "min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

constexpr int windows = 64;
constexpr size_t passthrough_chars = 32767;
constexpr size_t on_top_chars = 4095;
constexpr int long_lines = 4; // polygons of 1024 numbers, at the front of the text

struct tick_input {
    std::vector<uintptr_t> handles; // in the order the tick visits them
    std::string passthrough;
    std::string on_top;
    std::vector<size_t> line_end; // per window: the offset of its own line's end
};

// A coordinate as the app writes it: pixels, sometimes with a fraction.
std::string coordinate(std::mt19937 &rng) {
    const unsigned v = rng() % 1920;
    if (rng() % 3 == 0) {
        return std::to_string(v) + "." + std::to_string(rng() % 100);
    }
    return std::to_string(v);
}

tick_input make_worst_case(bool slow_forms) {
    std::mt19937 rng(20261220);
    tick_input in;
    for (int i = 0; i < windows; ++i) {
        in.handles.push_back(static_cast<uintptr_t>(0x1A0000u + 0x10u * static_cast<unsigned>(i) +
                                                    (rng() % 8u) * 0x100000u));
    }
    // The short lines of the later windows, made first so that the long ones can fill the rest.
    std::vector<std::string> lines(windows);
    size_t short_total = 0;
    for (int i = long_lines; i < windows; ++i) {
        std::string &l = lines[static_cast<size_t>(i)];
        l = std::to_string(in.handles[static_cast<size_t>(i)]);
        switch (i % 3) {
        case 0:
            l += " pass";
            break;
        case 1:
            l += " catch";
            break;
        default:
            l += " poly";
            for (int k = 0; k < 8; ++k) {
                l += ' ';
                l += coordinate(rng);
            }
        }
        short_total += l.size() + 1;
    }
    // Long polygon lines: up to 1024 numbers each, as many characters as the text has left.
    const size_t long_budget = (passthrough_chars - short_total) / long_lines;
    for (int i = 0; i < long_lines; ++i) {
        std::string &l = lines[static_cast<size_t>(i)];
        l = std::to_string(in.handles[static_cast<size_t>(i)]) + " poly";
        int count = 0;
        for (;;) {
            std::string c = slow_forms && count % 7 == 3 ? std::string("0x1.8p3") : coordinate(rng);
            if (slow_forms && count % 11 == 5) {
                c = "1.00000005960464477539062";
            }
            if (count == 1024 || l.size() + 1 + c.size() + 1 > long_budget) {
                break;
            }
            l += ' ';
            l += c;
            ++count;
        }
    }
    for (int i = 0; i < windows; ++i) {
        in.passthrough += lines[static_cast<size_t>(i)];
        in.line_end.push_back(in.passthrough.size());
        in.passthrough += '\n';
    }
    in.passthrough.resize(passthrough_chars, ' '); // trailing blanks on a last, empty-numbered line
    in.passthrough.back() = '\n';

    // The on-top list: other windows' handles, none of ours.
    unsigned other = 0x2B0000u;
    while (in.on_top.size() + 9 < on_top_chars) {
        in.on_top += std::to_string(other) + ",";
        other += 0x10u;
    }
    in.on_top.resize(on_top_chars, ' ');
    return in;
}

// The rules read afresh for every window (DeskTick's reference work).
int rule_tick(const tick_input &in, desk_shape &shape) {
    int verdicts = 0;
    for (int i = 0; i < windows; ++i) {
        const uintptr_t h = in.handles[static_cast<size_t>(i)];
        lb_shape_for(in.passthrough.c_str(), h, &shape);
        verdicts += lb_passes(KIND_DESK, &shape, 100 + i, 60);
        verdicts += lb_listed(in.on_top.c_str(), h);
    }
    return verdicts;
}

// The same bytes scanned for line feeds with memchr: every window's walk from the start of the
// passthrough text to the end of its own line, and the whole on-top list.
size_t memchr_tick(const tick_input &in) {
    const char *text = in.passthrough.data();
    const size_t size = in.passthrough.size();
    size_t found = 0;
    for (int i = 0; i < windows; ++i) {
        const char *stop = text + in.line_end[static_cast<size_t>(i)];
        const char *p = text;
        while (p < stop) {
            const void *f = std::memchr(p, '\n', static_cast<size_t>(text + size - p));
            p = static_cast<const char *>(f) + 1;
            ++found;
        }
        found += std::memchr(in.on_top.data(), '\n', in.on_top.size()) != nullptr;
    }
    return found;
}

size_t bytes_per_tick(const tick_input &in) {
    size_t n = 0;
    for (int i = 0; i < windows; ++i) {
        n += in.line_end[static_cast<size_t>(i)] + in.on_top.size();
    }
    return n;
}

void check_worst_case(const tick_input &in) {
    desk_shape shape;
    int polys = 0;
    int numbers = 0;
    for (int i = 0; i < windows; ++i) {
        polys += lb_shape_for(in.passthrough.c_str(), in.handles[static_cast<size_t>(i)], &shape) ==
                 SHAPE_POLY;
        numbers += 2 * shape.points;
        if (lb_listed(in.on_top.c_str(), in.handles[static_cast<size_t>(i)])) {
            std::fprintf(stderr, "the on-top list must list none of the windows\n");
            std::exit(1);
        }
    }
    if (in.passthrough.size() != passthrough_chars || in.on_top.size() != on_top_chars ||
        polys < long_lines) {
        std::fprintf(stderr, "worst case is not what it should be\n");
        std::exit(1);
    }
    std::fprintf(stderr, "worst case: %zu + %zu characters, %d polygons, %d coordinates\n",
                 in.passthrough.size(), in.on_top.size(), polys, numbers);
}

void DeskTick(benchmark::State &state) {
    const tick_input in = make_worst_case(state.range(0) != 0);
    check_worst_case(in);
    static desk_shape shape;
    const unsigned long long before = allocations;
    benchmark::DoNotOptimize(rule_tick(in, shape));
    const unsigned long long during = allocations - before;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rule_tick(in, shape));
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_tick"] = static_cast<double>(during);
    state.counters["bytes_per_tick"] = static_cast<double>(bytes_per_tick(in));
    state.SetLabel(state.range(0) != 0 ? "with hex and long coordinates" : "plain coordinates");
}
BENCHMARK(DeskTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void MemchrFloor(benchmark::State &state) {
    const tick_input in = make_worst_case(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(memchr_tick(in));
        benchmark::ClobberMemory();
    }
    state.counters["bytes_per_tick"] = static_cast<double>(bytes_per_tick(in));
}
BENCHMARK(MemchrFloor)->Unit(benchmark::kMicrosecond);

// ---- the tick as it runs: shapes kept between changes of the text -------------------------------

// The rule work of a tick where nothing changed: the cache's check of every slot, then each
// window's verdict at its pixel under the cursor (the on-top verdicts are kept per slot and cost
// a comparison each). `inside_every_box`: the pixel lies inside every polygon's box, so every
// polygon is walked; otherwise the cursor is over one window and the others' pixels lie outside
// their boxes, as on a desk.
int steady_tick(const tick_input &in, desk_passthrough &cache, bool inside_every_box) {
    lb_passthrough_update(&cache, in.passthrough.c_str(), in.handles.data(), windows);
    int verdicts = 0;
    for (int i = 0; i < windows; ++i) {
        const bool near = inside_every_box || i == windows / 2;
        const int x = near ? 100 + i : -5000 - i;
        verdicts += lb_passes_bounded(KIND_DESK, &cache.shape[i], &cache.bounds[i], x, 60);
    }
    return verdicts;
}

desk_passthrough &filled_cache(const tick_input &in) {
    static desk_passthrough cache;
    std::memset(&cache, 0, sizeof(cache));
    lb_passthrough_new_text(&cache);
    lb_passthrough_update(&cache, in.passthrough.c_str(), in.handles.data(), windows);
    return cache;
}

void SteadyTick(benchmark::State &state) {
    const tick_input in = make_worst_case(false);
    desk_passthrough &cache = filled_cache(in);
    const bool every_box = state.range(0) != 0;
    // The verdicts are those of the rules read afresh.
    static desk_shape shape;
    for (int i = 0; i < windows; ++i) {
        const int x = every_box || i == windows / 2 ? 100 + i : -5000 - i;
        lb_shape_for(in.passthrough.c_str(), in.handles[static_cast<size_t>(i)], &shape);
        if (lb_passes(KIND_DESK, &shape, x, 60) !=
            lb_passes_bounded(KIND_DESK, &cache.shape[i], &cache.bounds[i], x, 60)) {
            state.SkipWithError("a kept verdict differs from the rules");
            return;
        }
    }
    const unsigned long long before = allocations;
    benchmark::DoNotOptimize(steady_tick(in, cache, every_box));
    const unsigned long long during = allocations - before;
    for (auto _ : state) {
        benchmark::DoNotOptimize(steady_tick(in, cache, every_box));
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_tick"] = static_cast<double>(during);
    state.SetLabel(every_box ? "pixel inside every polygon's box" : "cursor over one window");
}
BENCHMARK(SteadyTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A changed passthrough text: every shape read again, in one pass over the text. Arg 2: the
// same text with every polygon line made a pass line of the same length, so that only the
// finding of the lines and the reading of their handles remain.
void ReadOnChange(benchmark::State &state) {
    tick_input in = make_worst_case(state.range(0) == 1);
    if (state.range(0) == 2) {
        for (size_t at = in.passthrough.find(" poly "); at != std::string::npos;
             at = in.passthrough.find(" poly ", at)) {
            in.passthrough.replace(at, 6, " pass ");
        }
    }
    static desk_passthrough cache;
    std::memset(&cache, 0, sizeof(cache));
    const unsigned long long before = allocations;
    lb_passthrough_new_text(&cache);
    lb_passthrough_update(&cache, in.passthrough.c_str(), in.handles.data(), windows);
    const unsigned long long during = allocations - before;
    for (auto _ : state) {
        lb_passthrough_new_text(&cache);
        lb_passthrough_update(&cache, in.passthrough.c_str(), in.handles.data(), windows);
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = static_cast<double>(during);
    state.counters["bytes"] = static_cast<double>(in.passthrough.size());
    const char *labels[] = {"plain coordinates", "with hex and long coordinates",
                            "lines only (no polygon)"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(ReadOnChange)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Apply(with_min);

// The floor of one pass over the same bytes: memchr finding every line feed of the text.
void MemchrText(benchmark::State &state) {
    const tick_input in = make_worst_case(false);
    for (auto _ : state) {
        const char *p = in.passthrough.data();
        const char *end = p + in.passthrough.size();
        size_t lines = 0;
        while (const void *f = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
            p = static_cast<const char *>(f) + 1;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.counters["bytes"] = static_cast<double>(in.passthrough.size());
}
BENCHMARK(MemchrText)->Unit(benchmark::kMicrosecond);

// The floor of a changed text's numbers: std::from_chars alone over the coordinates that
// ReadOnChange's plain text holds, each found beforehand, with nothing else read.
void FromCharsFloor(benchmark::State &state) {
    const tick_input in = make_worst_case(false);
    std::vector<std::pair<const char *, const char *>> numbers; // [first, last) of each number
    for (size_t at = in.passthrough.find(" poly"); at != std::string::npos;
         at = in.passthrough.find(" poly", at + 1)) {
        const char *p = in.passthrough.c_str() + at + 5;
        while (*p == ' ') {
            const char *first = ++p;
            while (*p != ' ' && *p != '\n' && *p != '\0') {
                ++p;
            }
            numbers.emplace_back(first, p);
        }
    }
    static float sink[LB_SHAPE_CAPACITY];
    for (auto _ : state) {
        size_t k = 0;
        for (const auto &[first, last] : numbers) {
            std::from_chars(first, last, sink[k++ % LB_SHAPE_CAPACITY]);
        }
        benchmark::ClobberMemory();
    }
    state.counters["numbers"] = static_cast<double>(numbers.size());
}
BENCHMARK(FromCharsFloor)->Unit(benchmark::kMicrosecond)->Apply(with_min);

// A changed on-top list: every desk window's verdict taken again.
void ListedOnChange(benchmark::State &state) {
    const tick_input in = make_worst_case(false);
    for (auto _ : state) {
        int listed = 0;
        for (int i = 0; i < windows; ++i) {
            listed += lb_listed(in.on_top.c_str(), in.handles[static_cast<size_t>(i)]);
        }
        benchmark::DoNotOptimize(listed);
    }
    state.counters["bytes"] = static_cast<double>(in.on_top.size());
}
BENCHMARK(ListedOnChange)->Unit(benchmark::kMicrosecond)->Apply(with_min);

// The floor of a changed on-top list: a plain strstr of each window's handle digits in it.
void StrstrFloor(benchmark::State &state) {
    const tick_input in = make_worst_case(false);
    std::vector<std::string> digits;
    for (const uintptr_t h : in.handles) {
        digits.push_back(std::to_string(h));
    }
    for (auto _ : state) {
        int found = 0;
        for (const std::string &d : digits) {
            found += std::strstr(in.on_top.c_str(), d.c_str()) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["bytes"] = static_cast<double>(in.on_top.size());
}
BENCHMARK(StrstrFloor)->Unit(benchmark::kMicrosecond)->Apply(with_min);

// Every rule once, on inputs that take each path (hexadecimal and long coordinates, NaN payloads,
// negative and saturated handles), with the calls to the allocator counted.
int every_rule_once() {
    static desk_shape shape;
    static const char *const texts[] = {
        "394 poly 0x1.8p3 1.000000059604644775390625000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "1"
        " nan(0x12) -inf 1e-45 3.4028236e38 123456789012345678901234567890 5\n",
        "-394 pass\n+0394 catch\n99999999999999999999 poly 1 2 3 4 5 6\n",
    };
    static const uint64_t handles[] = {394, UINT64_MAX - 393, UINT64_MAX, 7};
    const int32_t window[4] = {0, 0, 1920, 1080};
    const uint32_t counts[4] = {UINT32_MAX, 1, 2, 3};
    char buf[96];
    int sum = lb_kind(0x8000000u, 0, 0) + static_cast<int>(lb_exstyle(0x40100u, KIND_DESK, 1, 0)) +
              static_cast<int>(lb_style(0x10000000u, 0)) +
              static_cast<int>(lb_insert_after(KIND_DESK, 0, 0, 1, 0)) +
              lb_close_goes_to_root(0, 1, 0) + lb_is_overlay_title(LB_OVERLAY_TITLE) +
              lb_flag_on("1") + lb_full_screen(0, 1, 0, 0, window, window) +
              lb_day_signals_text(counts, buf, sizeof(buf));
    for (const char *t : texts) {
        for (const uint64_t h : handles) {
            sum += lb_shape_for(t, static_cast<uintptr_t>(h), &shape);
            sum += lb_passes(KIND_DESK, &shape, 3, 4);
            sum += lb_point_in_polygon(shape.xy, shape.points, 1.5f, 2.5f);
            sum += lb_listed(t, static_cast<uintptr_t>(h));
        }
    }
    return sum;
}

// The counter itself sees allocations: a string of 100 characters takes one.
bool counting_works() {
    const unsigned long long before = allocations;
    std::string *s = new std::string(100, 'x');
    benchmark::DoNotOptimize(s->data());
    delete s;
    return allocations >= before + 2;
}

void EveryRuleOnce(benchmark::State &state) {
    if (!counting_works()) {
        state.SkipWithError("the allocation counter does not count");
        return;
    }
    const unsigned long long before = allocations;
    benchmark::DoNotOptimize(every_rule_once());
    const unsigned long long during = allocations - before;
    for (auto _ : state) {
        benchmark::DoNotOptimize(every_rule_once());
    }
    state.counters["allocs"] = static_cast<double>(during);
}
BENCHMARK(EveryRuleOnce)->Unit(benchmark::kMicrosecond);

// The parts of the tick on their own.
void ShapeForOnly(benchmark::State &state) {
    const tick_input in = make_worst_case(false);
    static desk_shape shape;
    for (auto _ : state) {
        for (int i = 0; i < windows; ++i) {
            benchmark::DoNotOptimize(
                lb_shape_for(in.passthrough.c_str(), in.handles[static_cast<size_t>(i)], &shape));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ShapeForOnly)->Unit(benchmark::kMicrosecond);

void ListedOnly(benchmark::State &state) {
    const tick_input in = make_worst_case(false);
    for (auto _ : state) {
        for (int i = 0; i < windows; ++i) {
            benchmark::DoNotOptimize(
                lb_listed(in.on_top.c_str(), in.handles[static_cast<size_t>(i)]));
        }
    }
}
BENCHMARK(ListedOnly)->Unit(benchmark::kMicrosecond);

// The standard conversions the rules are defined by, over the same texts, for comparison.
void StrtofLongLines(benchmark::State &state) {
    const tick_input in = make_worst_case(false);
    static float sink[1024];
    for (auto _ : state) {
        for (int i = 0; i < long_lines; ++i) {
            const size_t start = i == 0 ? 0 : in.line_end[static_cast<size_t>(i - 1)] + 1;
            const char *p = std::strstr(in.passthrough.c_str() + start, "poly") + 4;
            char *end = nullptr;
            for (int k = 0; k < 1024; ++k) {
                sink[k] = std::strtof(p, &end);
                if (end == p) {
                    break;
                }
                p = end;
            }
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(StrtofLongLines)->Unit(benchmark::kMicrosecond);

// The console's rows, then each changed input beside its floor, as measured in this run: the
// least CPU time of the repetitions when there are any, else of the one run.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            if (single || r.aggregate_name == "min") {
                cpu_us[r.run_name.str()] = r.GetAdjustedCPUTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        struct pair {
            const char *measured;
            const char *floor;
            double target; // the ratio the measured run is meant to stay within
        };
        const pair pairs[] = {
            {"ReadOnChange/0", "FromCharsFloor", 0.7},
            {"ListedOnChange", "StrstrFloor", 2.0},
        };
        for (const pair &p : pairs) {
            const auto m = cpu_us.find(p.measured);
            const auto f = cpu_us.find(p.floor);
            if (m != cpu_us.end() && f != cpu_us.end() && f->second > 0) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "%s %.1f us against %s %.1f us: %.2f x (target: at most %.1f x)\n",
                              p.measured, m->second, p.floor, f->second, m->second / f->second,
                              p.target);
                GetOutputStream() << line;
            }
        }
    }

  private:
    std::map<std::string, double> cpu_us;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
