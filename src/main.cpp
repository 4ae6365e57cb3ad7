// Linkoscope entry point.
#include "app/main/startup.h"

int main(int argc, char** argv) { return app::runApplication(argc, argv); }
