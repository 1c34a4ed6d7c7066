// lb_desk: the passthrough shapes: a window's line of the passthrough text read
// into a shape, the even-odd point test, and whether a click passes. Pure functions of their
// arguments: no state, no window-system call, no allocation.
#include "lb_desk.h"
#include "number_reader.h"

#include <algorithm>

#include <math.h>
#include <string.h>

using namespace lb_numbers;

namespace {

// The end of the line that starts at `line`: its line feed, or the terminating NUL.
const char *line_end_of(const char *line) {
    const char *feed = strchr(line, '\n');
    return feed != nullptr ? feed : line + strlen(line);
}

// The line after the one that ends at `end`, or nullptr when there is none (or it is empty and
// last).
const char *next_line(const char *end) {
    return *end == '\n' && end[1] != '\0' ? end + 1 : nullptr;
}

// The handle a passthrough line starts with (after blanks and the white space strtoull skips),
// read as strtoull reads it. Returns the end of the number, or nullptr when the line does not
// start with one: a line feed in that white space would make any number found end on a later
// line, so such a line has none.
const char *line_handle(const char *line, uint64_t *value) {
    const char *p = line;
    while (is_space_in_line(*p)) {
        ++p;
    }
    return read_handle(p, value);
}

// Reads a window's line from p, just after its handle, into shape; returns shape->kind. The line
// ends at line_end. A line end (line feed or NUL) never equals a letter, so the word tests stop
// there.
int read_line_shape(const char *p, const char *line_end, desk_shape *shape) {
    while (is_blank(*p)) {
        ++p;
    }
    if (p[0] == 'p' && p[1] == 'a' && p[2] == 's' && p[3] == 's') {
        shape->kind = SHAPE_PASS;
        return SHAPE_PASS;
    }
    if (p[0] == 'c' && p[1] == 'a' && p[2] == 't' && p[3] == 'c' && p[4] == 'h') {
        shape->kind = SHAPE_CATCH;
        return SHAPE_CATCH;
    }
    if (!(p[0] == 'p' && p[1] == 'o' && p[2] == 'l' && p[3] == 'y')) {
        return SHAPE_NONE;
    }
    const int count = read_coordinates(p + 4, line_end, shape->xy, LB_SHAPE_CAPACITY);
    shape->points = count / 2;
    shape->kind = count >= 6 ? SHAPE_POLY : SHAPE_PASS;
    return shape->kind;
}

// Clears a shape as lb_shape_for does first, and marks it pending (kind -1) when the text may
// hold a line for the handle; returns 1 when it is pending.
int mark_pending(const char *text, uintptr_t handle, desk_shape *shape) {
    shape->points = 0;
    const bool readable = text != nullptr && handle != 0 && *text != '\0';
    shape->kind = readable ? -1 : SHAPE_NONE;
    return readable ? 1 : 0;
}

// The pending windows sorted by handle, so that a line's handle finds its windows in a few
// steps instead of a look at every window.
struct pending_index {
    static constexpr int capacity = LB_PASSTHROUGH_WINDOWS; // more pending: a look at each
    struct entry {
        uintptr_t handle; // a pending window's handle
        int slot;         // the window
    };
    entry e[capacity]; // e[0 .. count), ascending by handle once sorted
    int count;

    void add(uintptr_t h, int i) { e[count++] = entry{h, i}; }
    void sort() {
        std::sort(e, e + count, [](const entry &a, const entry &b) { return a.handle < b.handle; });
    }
    // The first position whose handle is not below h.
    [[nodiscard]] int lower_bound(uint64_t h) const {
        return static_cast<int>(
            std::lower_bound(e, e + count, h,
                             [](const entry &a, uint64_t v) { return a.handle < v; }) -
            e);
    }
};

// Gives a pending shape (kind -1) the line whose handle ends at p and which ends at line_end;
// returns 1 when it was pending.
int take_line(const char *p, const char *line_end, desk_shape *shape) {
    if (shape->kind != -1) {
        return 0; // an earlier line decided
    }
    shape->kind = SHAPE_NONE; // no longer pending, whatever the line holds
    read_line_shape(p, line_end, shape);
    return 1;
}

// One pass over the lines for every pending shape (kind -1; `pending` of them): each line's
// handle is read once and gives its shape to every pending window of that handle, the first line
// for a handle deciding. Shapes left pending at the end have no line. Others are not touched.
void read_pending_shapes(const char *text, const uintptr_t *handles, int count, desk_shape *shapes,
                         int pending) {
    pending_index index;
    index.count = 0;
    const bool indexed = pending <= pending_index::capacity;
    for (int i = 0; indexed && i < count; ++i) {
        if (shapes[i].kind == -1) {
            index.add(handles[i], i);
        }
    }
    index.sort();
    for (const char *line = pending > 0 ? text : nullptr; line != nullptr;) {
        const char *end = line_end_of(line);
        uint64_t value = 0;
        const char *p = line_handle(line, &value);
        if (p != nullptr) {
            if (indexed) {
                for (int k = index.lower_bound(value);
                     k < index.count && index.e[k].handle == value; ++k) {
                    pending -= take_line(p, end, &shapes[index.e[k].slot]);
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    if (handles[i] == value) {
                        pending -= take_line(p, end, &shapes[i]);
                    }
                }
            }
            if (pending == 0) {
                return;
            }
        }
        line = next_line(end);
    }
    for (int i = 0; i < count; ++i) {
        if (shapes[i].kind == -1) {
            shapes[i].kind = SHAPE_NONE;
        }
    }
}

} // namespace

extern "C" {

int lb_shape_for(const char *text, uintptr_t hwnd, desk_shape *shape) {
    shape->kind = SHAPE_NONE;
    shape->points = 0;
    if (text == nullptr || hwnd == 0 || *text == '\0') {
        return SHAPE_NONE;
    }
    const uint64_t handle = hwnd;
    // The first line whose number equals the handle decides.
    for (const char *line = text; line != nullptr;) {
        const char *end = line_end_of(line);
        uint64_t value = 0;
        const char *p = line_handle(line, &value);
        if (p != nullptr && value == handle) {
            return read_line_shape(p, end, shape);
        }
        line = next_line(end);
    }
    return SHAPE_NONE;
}

void lb_shapes_for(const char *text, const uintptr_t *handles, int count, desk_shape *shapes) {
    int pending = 0;
    for (int i = 0; i < count; ++i) {
        pending += mark_pending(text, handles[i], &shapes[i]);
    }
    read_pending_shapes(text, handles, count, shapes, pending);
}

int lb_point_in_polygon(const float *xy, int points, float x, float y) {
    if (points < 1) {
        return 0;
    }
    int inside = 0;
    float xj = xy[2 * (points - 1)];
    float yj = xy[2 * (points - 1) + 1];
    for (int i = 0; i < points; ++i) {
        const float xi = xy[2 * i];
        const float yi = xy[2 * i + 1];
        if ((yi > y) != (yj > y)) {
            const float cx = (xj - xi) * (y - yi) / (yj - yi) + xi;
            if (x < cx) {
                inside = !inside;
            }
        }
        xj = xi;
        yj = yi;
    }
    return inside;
}

int lb_passes(int kind, const desk_shape *shape, int x, int y) {
    if (kind == KIND_OVERLAY) {
        return 1;
    }
    switch (shape->kind) {
    case SHAPE_PASS:
        return 1;
    case SHAPE_POLY:
        return lb_point_in_polygon(shape->xy, shape->points, static_cast<float>(x) + 0.5f,
                                   static_cast<float>(y) + 0.5f)
                   ? 0
                   : 1;
    default:
        return 0;
    }
}

// A polygon's crossing of a pixel row lies within its x range up to the rounding of the edge
// crossing (x_j - x_i) * (y - y_i) / (y_j - y_i) + x_i: a few units in the last place of the
// width, and of the result. For numbers of at most 2^24 in magnitude the margin below is more
// than 16 times that. Beyond it, on the right no crossing is right of the pixel, and on the left
// every one is, which an even-odd count of a closed polygon's crossings makes outside.
constexpr float bounds_limit = 16777216.0f; // 2^24

void lb_bounds(const desk_shape *shape, desk_bounds *bounds) {
    *bounds = desk_bounds{0, 0.0f, 0.0f, 0.0, 0.0};
    if (shape->kind != SHAPE_POLY || shape->points < 1) {
        return;
    }
    // One pass: the extremes by plain comparisons, which hold once every number is finite (a
    // zero's sign changes no box). No branch depends on the numbers, and the even and the odd
    // points keep extremes of their own, so that the comparisons do not wait for each other.
    struct extremes {
        float x0, x1, y0, y1;
        int beyond; // numbers that are NaN, infinite or too large
        void take(float x, float y) {
            beyond += static_cast<int>(!(fabsf(x) <= bounds_limit)) +
                      static_cast<int>(!(fabsf(y) <= bounds_limit));
            x0 = x < x0 ? x : x0;
            x1 = x > x1 ? x : x1;
            y0 = y < y0 ? y : y0;
            y1 = y > y1 ? y : y1;
        }
    };
    const float *xy = shape->xy;
    const int n = shape->points;
    extremes even{xy[0], xy[0], xy[1], xy[1], 0};
    extremes odd = even;
    int i = 0;
    for (; i + 1 < n; i += 2) {
        even.take(xy[2 * i], xy[2 * i + 1]);
        odd.take(xy[2 * i + 2], xy[2 * i + 3]);
    }
    if (i < n) {
        even.take(xy[2 * i], xy[2 * i + 1]);
    }
    if (even.beyond + odd.beyond != 0) {
        return; // NaN, infinite or too large: the polygon test decides everywhere
    }
    const float x0 = std::min(even.x0, odd.x0), x1 = std::max(even.x1, odd.x1);
    const float y0 = std::min(even.y0, odd.y0), y1 = std::max(even.y1, odd.y1);
    const double margin = 2.0 + (static_cast<double>(x1) - static_cast<double>(x0)) / 1048576.0;
    *bounds =
        desk_bounds{1, y0, y1, static_cast<double>(x0) - margin, static_cast<double>(x1) + margin};
}

int lb_passes_bounded(int kind, const desk_shape *shape, const desk_bounds *bounds, int x, int y) {
    if (kind != KIND_OVERLAY && shape->kind == SHAPE_POLY && bounds->usable) {
        // The pixel's centre, converted as lb_passes converts it. Above the top every vertex is
        // below the row and at or below the bottom none is: no edge crosses the row.
        const float cx = static_cast<float>(x) + 0.5f;
        const float cy = static_cast<float>(y) + 0.5f;
        if (cy < bounds->top || cy >= bounds->bottom || static_cast<double>(cx) < bounds->left ||
            static_cast<double>(cx) > bounds->right) {
            return 1;
        }
    }
    return lb_passes(kind, shape, x, y);
}

void lb_passthrough_new_text(desk_passthrough *cache) {
    cache->generation += 1;
    if (cache->generation == 0) {
        cache->generation = 1; // 0 stands for "never read"
    }
}

void lb_passthrough_update(desk_passthrough *cache, const char *text, const uintptr_t *handles,
                           int count) {
    if (count > LB_PASSTHROUGH_WINDOWS) {
        count = LB_PASSTHROUGH_WINDOWS;
    }
    int pending = 0;
    for (int i = 0; i < count; ++i) {
        if (cache->read_at[i] != cache->generation || cache->handle[i] != handles[i] ||
            cache->generation == 0) {
            pending += mark_pending(text, handles[i], &cache->shape[i]);
            cache->read_at[i] = 0; // read below, then given its bounds
        }
    }
    read_pending_shapes(text, handles, count, cache->shape, pending);
    for (int i = 0; i < count; ++i) {
        if (cache->read_at[i] == 0 || cache->generation == 0) {
            lb_bounds(&cache->shape[i], &cache->bounds[i]);
            cache->handle[i] = handles[i];
            cache->read_at[i] = cache->generation;
        }
    }
}

} // extern "C"
