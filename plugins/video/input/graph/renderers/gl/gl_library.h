// OpenGL ES 2 through EGL, reached through libepoxy, opened when the EVR
// slot's renderer is first made on a desktop. libepoxy keeps each entry as a
// pointer it resolves on first call; the table binds those pointers, so a
// call reads GL(Clear)(mask).
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "platform/system/shared_library.h"

namespace graph {

struct epoxy_api {
    platform::shared_library library{"libepoxy.so.0", "Video through OpenGL"};
    TAM_LIBRARY_ENTRY(epoxy_eglBindAPI)
    TAM_LIBRARY_ENTRY(epoxy_eglChooseConfig)
    TAM_LIBRARY_ENTRY(epoxy_eglCreateContext)
    TAM_LIBRARY_ENTRY(epoxy_eglCreatePlatformWindowSurfaceEXT)
    TAM_LIBRARY_ENTRY(epoxy_eglDestroyContext)
    TAM_LIBRARY_ENTRY(epoxy_eglDestroySurface)
    TAM_LIBRARY_ENTRY(epoxy_eglGetPlatformDisplayEXT)
    TAM_LIBRARY_ENTRY(epoxy_eglInitialize)
    TAM_LIBRARY_ENTRY(epoxy_eglMakeCurrent)
    TAM_LIBRARY_ENTRY(epoxy_eglReleaseThread)
    TAM_LIBRARY_ENTRY(epoxy_eglSwapBuffers)
    TAM_LIBRARY_ENTRY(epoxy_eglTerminate)
    TAM_LIBRARY_ENTRY(epoxy_glActiveTexture)
    TAM_LIBRARY_ENTRY(epoxy_glAttachShader)
    TAM_LIBRARY_ENTRY(epoxy_glBindAttribLocation)
    TAM_LIBRARY_ENTRY(epoxy_glBindTexture)
    TAM_LIBRARY_ENTRY(epoxy_glClear)
    TAM_LIBRARY_ENTRY(epoxy_glClearColor)
    TAM_LIBRARY_ENTRY(epoxy_glCompileShader)
    TAM_LIBRARY_ENTRY(epoxy_glCreateProgram)
    TAM_LIBRARY_ENTRY(epoxy_glCreateShader)
    TAM_LIBRARY_ENTRY(epoxy_glDeleteProgram)
    TAM_LIBRARY_ENTRY(epoxy_glDeleteShader)
    TAM_LIBRARY_ENTRY(epoxy_glDeleteTextures)
    TAM_LIBRARY_ENTRY(epoxy_glDrawArrays)
    TAM_LIBRARY_ENTRY(epoxy_glEnableVertexAttribArray)
    TAM_LIBRARY_ENTRY(epoxy_glGenTextures)
    TAM_LIBRARY_ENTRY(epoxy_glGetProgramiv)
    TAM_LIBRARY_ENTRY(epoxy_glGetShaderiv)
    TAM_LIBRARY_ENTRY(epoxy_glGetUniformLocation)
    TAM_LIBRARY_ENTRY(epoxy_glLinkProgram)
    TAM_LIBRARY_ENTRY(epoxy_glPixelStorei)
    TAM_LIBRARY_ENTRY(epoxy_glShaderSource)
    TAM_LIBRARY_ENTRY(epoxy_glTexImage2D)
    TAM_LIBRARY_ENTRY(epoxy_glTexParameteri)
    TAM_LIBRARY_ENTRY(epoxy_glUniform1i)
    TAM_LIBRARY_ENTRY(epoxy_glUseProgram)
    TAM_LIBRARY_ENTRY(epoxy_glVertexAttribPointer)
    TAM_LIBRARY_ENTRY(epoxy_glViewport)
    // Asked first: libepoxy ends the process when a function it is asked
    // for has no provider (no EGL vendor, or an EGL without the extension).
    TAM_LIBRARY_ENTRY(epoxy_has_egl_extension)
};

inline const epoxy_api& epoxy() {
    static const epoxy_api api;
    return api;
}

} // namespace graph

// An entry of the table, called through libepoxy's pointer.
#define TAM_GL(name) (*::graph::epoxy().epoxy_gl##name)
#define TAM_EGL(name) (*::graph::epoxy().epoxy_egl##name)
