// The shared window layer holds only the objects of the static layer
// libraries linked into it whole; this file gives the target a source.
