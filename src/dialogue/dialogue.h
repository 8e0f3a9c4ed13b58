// The program's whole life on the console.
#ifndef TIMESCALE_FIX_DIALOGUE_DIALOGUE_H_
#define TIMESCALE_FIX_DIALOGUE_DIALOGUE_H_

// Shows the banner, then repairs one dragged WAV's .m4a after another until
// a path is rejected. Returns the exit status, 0. A stop (Ctrl+C, a closed
// window, SIGINT, SIGTERM, SIGHUP) ends the program with its own status:
// at once at the prompt, once the file is at a safe end during a repair.
// First each argument is taken as a path typed on a line of its own (files
// dropped onto the program's icon), in Explorer's order, a folder standing
// for its WAVs; "--help" and "--version" are done alone, without the
// banner.
int RunDialogue(int argc, char** argv);

#endif  // TIMESCALE_FIX_DIALOGUE_DIALOGUE_H_
