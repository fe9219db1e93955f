#pragma once
class PCApp {
public:
    static int Main(int argc, char** argv);
};
