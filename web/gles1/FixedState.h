// The fixed-function state the page's GL layer keeps itself (matrices,
// lighting, material, current values, client arrays), for the kit's drawing
// context to tell whether a frame would come out as the last one: WebGL has
// no queries for it. Included ahead of the kit's drawing context in the
// page's build.
#pragma once
#include <cstdint>
#include <vector>

// Appends that state to `out`, as bytes.
void PLGles1State(std::vector<uint8_t>& out);

// Readies the page's WebGL context (`webglVersion` 1 or 2) when it is made:
// makes the shaders and has the browser's GL prepare the program's kind of
// draw while the program loads, rather than during its first picture.
void PLGles1Prime(int webglVersion);
