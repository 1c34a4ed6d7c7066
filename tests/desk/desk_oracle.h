// Straightforward models of lb_listed and lb_shape_for, written the plain way: strtoull and strtof
// called on the text where it lies, each result checked against the line end afterwards. They are
// slow (a conversion may run into the next line and is then thrown away) but easy to read against
// the rules, which makes them the oracle for the randomized and fuzz comparisons.
#pragma once

#include "lb_desk.h"

#include <cstdlib>
#include <cstring>

namespace desk_oracle {

inline bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

inline int listed(const char *list, uint64_t handle) {
    if (list == nullptr || handle == 0 || *list == '\0') {
        return 0;
    }
    const char *p = list;
    for (;;) {
        char *end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 10);
        if (end == p) { // no digit here: one character on
            ++p;
            if (*p == '\0') {
                return 0;
            }
            continue;
        }
        if (v == handle) {
            return 1;
        }
        p = end;
        if (*p == '\0') {
            return 0;
        }
    }
}

inline int shape_for(const char *text, uint64_t handle, desk_shape *shape) {
    shape->kind = SHAPE_NONE;
    shape->points = 0;
    if (text == nullptr || handle == 0 || *text == '\0') {
        return SHAPE_NONE;
    }
    const char *line = text;
    for (;;) {
        const char *feed = std::strchr(line, '\n');
        const char *line_end = feed != nullptr ? feed : line + std::strlen(line);
        const char *p = line;
        while (blank(*p)) {
            ++p;
        }
        char *end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 10);
        const bool has_number = end != p && end <= line_end;
        if (!has_number || v != handle) {
            if (*line_end == '\n' && line_end[1] != '\0') {
                line = line_end + 1;
                continue;
            }
            return SHAPE_NONE;
        }
        p = end;
        while (blank(*p)) {
            ++p;
        }
        const size_t rest = static_cast<size_t>(line_end - p);
        if (rest < 4) {
            return SHAPE_NONE;
        }
        if (std::strncmp(p, "pass", 4) == 0) {
            return shape->kind = SHAPE_PASS;
        }
        if (rest >= 5 && std::strncmp(p, "catch", 5) == 0) {
            return shape->kind = SHAPE_CATCH;
        }
        if (std::strncmp(p, "poly", 4) != 0) {
            return SHAPE_NONE;
        }
        p += 4;
        int count = 0;
        for (;;) {
            while (blank(*p)) {
                ++p;
            }
            if (p == line_end) {
                break;
            }
            const float f = std::strtof(p, &end);
            if (end == p || end > line_end) {
                break;
            }
            shape->xy[count++] = f;
            if (end == line_end || count == LB_SHAPE_CAPACITY) {
                break;
            }
            p = end;
        }
        shape->points = count / 2;
        return shape->kind = count >= 6 ? SHAPE_POLY : SHAPE_PASS;
    }
}

} // namespace desk_oracle
