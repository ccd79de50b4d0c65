// Linked into every suite: a kit frame sent on the user-interface thread (the
// thread that made the link) ends the suite with a failure naming the frame,
// whatever the build.
#include "link/kitframe.h"

namespace {
const bool kInstalled = [] {
    SetUiThreadSendReport(&AbortOnUiThreadSend);
    return true;
}();
} // namespace
