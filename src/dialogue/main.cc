#include "dialogue/dialogue.h"

// The arguments are files dropped onto the program (Windows reads them
// again as UTF-16 from the command line).
int main(int argc, char** argv) { return RunDialogue(argc, argv); }
