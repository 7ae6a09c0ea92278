#pragma once

#include <vector>

namespace tarvelo::shell {

// Everything in the window is drawn in software. It shows one page of lists and forms, and
// setting up OpenGL for it — in this process and again in the page's, where the machine often
// has only a software rasteriser — costs more start-up time and memory than it ever saves.
// The switches are GDK's and WebKit's own environment settings; one that the environment
// already holds is left as it is. Call before the display is opened, on the main thread.
void use_software_drawing();

// The switches `use_software_drawing` set. Programs started for the user (the default browser
// opening a link) must not inherit them: they are this program's choice, not the desktop's.
const std::vector<const char*>& software_drawing_switches();

}  // namespace tarvelo::shell
