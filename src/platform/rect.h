#pragma once
// A rectangle in pixels; right and bottom lie outside it.

struct Rect {
    int left, top, right, bottom;
};
