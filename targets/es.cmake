# This machine, drawing as the arm64 program draws: raylib on OpenGL ES 3.0
# through EGL instead of desktop OpenGL 3.3 through GLX. It runs at native
# speed, so the EGL path's faults and frame cost can be measured here.
set(VANTOREL_OPENGL "ES 3.0")
