#include "dialogue/dialogue.h"

// Command-line arguments are ignored: the tool is driven from the console.
int main() { return RunDialogue(); }
