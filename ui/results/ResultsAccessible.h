#pragma once

namespace quarrow {

// Makes the results list present itself to assistive technology as a list
// box, whatever view class draws it: role List, one ListItem per row named by
// the row's text (with the full path as its description), no header cells.
// Installed once; later calls do nothing.
void InstallResultsAccessible();

}  // namespace quarrow
