// Whether the plug-in's windows take their screen-reader form: the user's
// "ui.adapt_for_sr" setting, and in its automatic mode the desktop's own
// screen-reader flag (the ScreenReaderEnabled property of org.a11y.Status on
// the session bus). Evaluated afresh at every call. Main thread; blocks for
// at most half a second on the bus.
#pragma once

// True for "always"; false for "never"; in "auto" the desktop's flag, false
// when there is no session bus or it does not answer.
bool IsScreenReaderRunning();
