// Placeholder so the object library is never empty; the page dispatchers of
// the empty translation arrive with the dispatcher.
