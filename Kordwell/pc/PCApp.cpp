#include "Kordwell/pc/PCApp.h"
int PCApp::Main(int, char**) { return 0; }
