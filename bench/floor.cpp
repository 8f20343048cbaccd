// The floor: the sketch's window and square straight on GLFW and OpenGL 3.3
// core, with nothing in between. Whatever the sketch costs beyond this is
// raylib's. Built only for the benchmark.
#define GLFW_INCLUDE_GLCOREARB
#include <GLFW/glfw3.h>

namespace {

// The square's corners in clip space: columns and rows 100 to 150 of 500, rows counted from the top.
const char* const vertexShader = R"(#version 330 core
const vec2 corner[4] = vec2[4](vec2(-0.6, 0.6), vec2(-0.4, 0.6), vec2(-0.6, 0.4), vec2(-0.4, 0.4));
void main() { gl_Position = vec4(corner[gl_VertexID], 0.0, 1.0); }
)";
const char* const fragmentShader = R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(190.0, 33.0, 55.0, 255.0) / 255.0; }
)";

// The few entry points the floor needs, looked up once the context is current.
struct Gl {
    PFNGLCREATESHADERPROC createShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGENVERTEXARRAYSPROC genVertexArrays;
    PFNGLBINDVERTEXARRAYPROC bindVertexArray;
    PFNGLDRAWARRAYSPROC drawArrays;
};

template <typename F> void load(F& f, const char* name) { f = reinterpret_cast<F>(glfwGetProcAddress(name)); }

}  // namespace

int main()
{
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(500, 500, "Vantorel", nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);

    Gl gl{};
    load(gl.createShader, "glCreateShader");
    load(gl.shaderSource, "glShaderSource");
    load(gl.compileShader, "glCompileShader");
    load(gl.createProgram, "glCreateProgram");
    load(gl.attachShader, "glAttachShader");
    load(gl.linkProgram, "glLinkProgram");
    load(gl.useProgram, "glUseProgram");
    load(gl.genVertexArrays, "glGenVertexArrays");
    load(gl.bindVertexArray, "glBindVertexArray");
    load(gl.drawArrays, "glDrawArrays");

    const GLuint program = gl.createProgram();
    const GLenum types[] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const char* const sources[] = {vertexShader, fragmentShader};
    for (int i = 0; i < 2; ++i) {
        const GLuint shader = gl.createShader(types[i]);
        gl.shaderSource(shader, 1, &sources[i], nullptr);
        gl.compileShader(shader);
        gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    gl.useProgram(program);
    // A core context draws nothing without a vertex array bound, even an empty one.
    GLuint vao = 0;
    gl.genVertexArrays(1, &vao);
    gl.bindVertexArray(vao);

    while (!glfwWindowShouldClose(window) && glfwGetKey(window, GLFW_KEY_ESCAPE) != GLFW_PRESS) {
        gl.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glfwSwapBuffers(window);
        // Idle while minimised, as the sketch does.
        if (glfwGetWindowAttrib(window, GLFW_ICONIFIED))
            glfwWaitEvents();
        else
            glfwPollEvents();
    }
    glfwTerminate();
    return 0;
}
