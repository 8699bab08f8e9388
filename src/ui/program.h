#pragma once
// How the program ends: one way for every exit ("Salir", Ctrl+Q, the login
// window closed, the last window gone, SIGTERM). Once the end has begun,
// nothing the user did not confirm goes on: every event loop ends, a modal
// window that loses its loop so counts as its cancel, no window, message or
// dialog is shown, and the database refuses every statement.

namespace Program {

// Marks the program as ending, hides every window, then ends every event
// loop, the nested ones (modal windows, message boxes) first.
void beginEnding();

// True from beginEnding() until the program's event loop has returned.
bool ending();

// The program's event loop; returns its status. A program that began to end
// before the loop ran (a SIGTERM while start-up asked or told something)
// returns 0 at once: the loop would otherwise start afresh and never end.
int exec();

}  // namespace Program
