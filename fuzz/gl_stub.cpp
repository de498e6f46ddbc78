// OpenGL and GLU for the fuzz targets, which run the game's frames without a
// window: every call is accepted and draws nothing, the read-back shows no
// scene (the key colour everywhere), and the matrices stay the identity.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>

extern "C" {

void glBegin(GLenum) {}
void glEnd() {}
void glBindTexture(GLenum, GLuint) {}
void glBlendFunc(GLenum, GLenum) {}
void glClear(GLbitfield) {}
void glClearColor(GLclampf, GLclampf, GLclampf, GLclampf) {}
void glClearDepth(GLclampd) {}
void glColor3ub(GLubyte, GLubyte, GLubyte) {}
void glColor4f(GLfloat, GLfloat, GLfloat, GLfloat) {}
void glDepthFunc(GLenum) {}
void glDisable(GLenum) {}
void glEnable(GLenum) {}
void glDrawPixels(GLsizei, GLsizei, GLenum, GLenum, const GLvoid*) {}
void glHint(GLenum, GLenum) {}
void glLoadIdentity() {}
void glMatrixMode(GLenum) {}
void glNormal3f(GLfloat, GLfloat, GLfloat) {}
void glPixelZoom(GLfloat, GLfloat) {}
void glPushMatrix() {}
void glPopMatrix() {}
void glRotatef(GLfloat, GLfloat, GLfloat, GLfloat) {}
void glScalef(GLfloat, GLfloat, GLfloat) {}
void glShadeModel(GLenum) {}
void glTexCoord2f(GLfloat, GLfloat) {}
void glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*) {}
void glTexParameteri(GLenum, GLenum, GLint) {}
void glTranslatef(GLfloat, GLfloat, GLfloat) {}
void glVertex3f(GLfloat, GLfloat, GLfloat) {}
void glViewport(GLint, GLint, GLsizei, GLsizei) {}

void glGenTextures(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) names[i] = static_cast<GLuint>(i + 1);
}

void glReadPixels(GLint, GLint, GLsizei width, GLsizei height, GLenum, GLenum, GLvoid* pixels) {
    // The game reads back only its 320 x 240 corner, as RGB bytes.
    static GLubyte key[320 * 240 * 3];
    static bool filled = false;
    if (!filled) {
        for (int i = 0; i < 320 * 240; ++i) {
            key[3 * i] = 255;
            key[3 * i + 1] = 0;
            key[3 * i + 2] = 229;
        }
        filled = true;
    }
    if (width > 0 && height > 0 && width * height <= 320 * 240)
        std::memcpy(pixels, key, static_cast<size_t>(width) * height * 3);
}

void glGetIntegerv(GLenum, GLint* values) {
    const GLint viewport[4] = {0, 0, 320, 240};
    std::memcpy(values, viewport, sizeof viewport);
}

void glGetDoublev(GLenum, GLdouble* values) {
    for (int i = 0; i < 16; ++i) values[i] = i % 5 == 0 ? 1.0 : 0.0;
}

void gluPerspective(GLdouble, GLdouble, GLdouble, GLdouble) {}

GLint gluProject(GLdouble x, GLdouble y, GLdouble z, const GLdouble*, const GLdouble*, const GLint* viewport,
                 GLdouble* wx, GLdouble* wy, GLdouble* wz) {
    *wx = viewport[0] + (x + 1) * viewport[2] / 2;
    *wy = viewport[1] + (y + 1) * viewport[3] / 2;
    *wz = (z + 1) / 2;
    return GL_TRUE;
}

}  // extern "C"
