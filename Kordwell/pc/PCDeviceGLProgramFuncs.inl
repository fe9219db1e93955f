// The OpenGL vertex-program entry points (ARB_vertex_program); optional: without them
// the device offers no vertex shaders and draws declarations through OpenGL's own
// fixed-function processing.
GLF(void, glGenProgramsARB, (GLsizei, GLuint*))
GLF(void, glDeleteProgramsARB, (GLsizei, const GLuint*))
GLF(void, glBindProgramARB, (GLenum, GLuint))
GLF(void, glProgramStringARB, (GLenum, GLenum, GLsizei, const void*))
GLF(void, glProgramEnvParameter4fvARB, (GLenum, GLuint, const GLfloat*))
GLF(void, glGetProgramivARB, (GLenum, GLenum, GLint*))
GLF(void, glVertexAttribPointerARB, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))
GLF(void, glEnableVertexAttribArrayARB, (GLuint))
GLF(void, glDisableVertexAttribArrayARB, (GLuint))
