#pragma once

namespace velquin::e2e {

// Stops the running system the way a driving component does (a stop request from another
// thread, served by the next loop step). Loop steps that fail because the camera has already
// ended with its clip are passed over: the stop request is served by a later one.
void stop_from_another_thread();

}  // namespace velquin::e2e
