// The program's whole life on the console.
#ifndef TIMESCALE_FIX_DIALOGUE_DIALOGUE_H_
#define TIMESCALE_FIX_DIALOGUE_DIALOGUE_H_

// Shows the banner, then repairs one dragged WAV's .m4a after another until
// a path is rejected. Returns the exit status, 0. A stop (Ctrl+C, a closed
// window, SIGINT, SIGTERM, SIGHUP) ends the program with its own status:
// at once at the prompt, once the file is at a safe end during a repair.
int RunDialogue();

#endif  // TIMESCALE_FIX_DIALOGUE_DIALOGUE_H_
