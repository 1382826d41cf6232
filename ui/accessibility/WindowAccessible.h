#pragma once

namespace quarrow {

// Makes the main window a frame to assistive technology, as a top-level window
// is; made of a plain widget, it would read as a filler. Installed once; later
// calls do nothing.
void InstallWindowAccessible();

}  // namespace quarrow
