#pragma once

namespace velquin {

// Loads the program's parts in their fixed order: the shared configuration copy first, then the
// core, the event and handler registries, the module kinds and the mode controller's settings;
// every data file is read and checked on the way. Runs once; a failed load can be retried.
void load_program();

}  // namespace velquin
