/* Forced into each of raylib's files when it is built for the web.
 * Debian's emscripten speaks GLFW 3.2, and raylib's web platform calls two
 * functions of 3.3 that it lacks; the page's canvas is a fixed 500 x 500, so
 * neither has anything to do, and these stand-ins do nothing. */
#ifndef VANTOREL_GLFW_COMPAT_H
#define VANTOREL_GLFW_COMPAT_H
typedef struct GLFWwindow GLFWwindow;
typedef void (*GLFWwindowcontentscalefun)(GLFWwindow*, float, float);
static inline void glfwSetWindowAttrib(GLFWwindow* window, int attrib, int value)
{
    (void)window;
    (void)attrib;
    (void)value;
}
static inline GLFWwindowcontentscalefun glfwSetWindowContentScaleCallback(GLFWwindow* window,
                                                                          GLFWwindowcontentscalefun callback)
{
    (void)window;
    (void)callback;
    return 0;
}
#endif
