#pragma once

#include <vector>

#include "shell/drawing_policy.h"

namespace tarvelo::shell {

// Where the machine has a GPU the window can use, WebKit keeps its own drawing policy. Elsewhere
// (no GPU, a virtual or remote display, or when the user asks for it) everything is drawn in
// software: setting up OpenGL on a software rasteriser — in this process and again in the
// page's — costs more start-up time, memory and CPU than it ever saves. See drawing_policy.h.
// Call before the display is opened, on the main thread.
DrawingChoice prepare_drawing();

// Sets the switches of software drawing: GDK's and WebKit's own environment settings; one that
// the environment already holds is left as it is. Call before the display is opened, on the
// main thread. The web view's own setting is the shell window's (see shell_window.h).
void use_software_drawing();

// The kind of display GDK will open, asked of the display server: for X11 one connection of its
// own, closed again.
DisplayKind probe_display();

// The switches `use_software_drawing` set. Programs started for the user (the default browser
// opening a link) must not inherit them: they are this program's choice, not the desktop's.
const std::vector<const char*>& software_drawing_switches();

}  // namespace tarvelo::shell
