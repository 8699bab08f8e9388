#pragma once
// How the program talks to its chat process, one line at a time on the
// child's standard input: first the page address, then kRaise each time the
// chat is shown again. The end of that input ends the chat. Kept in ui, the
// one room both the program's windows and the chat process build on.

namespace ChatLink {

// Beside the program's own executable.
inline constexpr char kProgram[] = "velmora_chat";
inline constexpr char kRaise[] = "raise";

}  // namespace ChatLink
