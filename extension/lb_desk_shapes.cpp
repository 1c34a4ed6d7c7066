// lb_desk_shapes: the passthrough shapes of lb_desk: a window's line of the passthrough text read
// into a shape, the even-odd point test, and whether a click passes. Pure functions of their
// arguments: no state, no window-system call, no allocation.
#include "lb_desk.h"
#include "lb_desk_numbers.h"

#include <string.h>

using namespace lb_numbers;

namespace {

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

// The line after the one p lies in, or nullptr when there is none (or it is empty and last).
const char *next_line(const char *p) {
    const char *feed = strchr(p, '\n');
    return feed == nullptr || feed[1] == '\0' ? nullptr : feed + 1;
}

// Reads a window's line from p, just after its handle, into shape; returns shape->kind. A line
// end (line feed or NUL) never equals a letter, so the word tests stop there.
int read_line_shape(const char *p, desk_shape *shape) {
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
    p += 4;
    const char *feed = strchr(p, '\n');
    const char *line_end = feed != nullptr ? feed : p + strlen(p);
    const int count = read_coordinates(p, line_end, shape->xy, LB_SHAPE_CAPACITY);
    shape->points = count / 2;
    shape->kind = count >= 6 ? SHAPE_POLY : SHAPE_PASS;
    return shape->kind;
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
        uint64_t value = 0;
        const char *p = line_handle(line, &value);
        if (p != nullptr && value == handle) {
            return read_line_shape(p, shape);
        }
        line = next_line(p != nullptr ? p : line);
    }
    return SHAPE_NONE;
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

} // extern "C"
