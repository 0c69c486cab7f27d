#version 430
// Shared vertex stage of both passes: the full-screen rectangle drawn with
// glRects arrives as attribute 0 and is passed through; p runs -1..1 across
// the viewport.

layout(location = 0) in vec2 inVer;

out vec2 p;

// Separable programs need the built-in output block declared explicitly.
out gl_PerVertex {
    vec4 gl_Position;
};

void main() {
    p = inVer;
    gl_Position = vec4(inVer, 0.0, 1.0);
}
