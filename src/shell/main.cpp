// The desktop program: the back end with its window.
#include "app/dispatch.h"
#include "shell/run.h"

int main(int argc, char** argv) { return tarvelo::shell::run(argc, argv, tarvelo::dispatch_command); }
