// Program entry: runs the application object's whole life.
#include "Kordwell/pc/PCApp.h"

int main(int argc, char** argv) { return PCApp::Main(argc, argv); }
