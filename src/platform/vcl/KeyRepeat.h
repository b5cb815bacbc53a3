// How a key held down reaches the program's widgets.
#pragma once

// Asks the window system to deliver a key held down as repeated presses and one release,
// when the key is let go. Once is enough; more calls do nothing. Without a display to ask
// (Qt's offscreen platform), keys are left as they come.
void UseOneReleaseAHeldKey();
